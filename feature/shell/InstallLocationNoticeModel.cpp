/*
 * Supplies the texts and choices of the notice about where Plumet runs from, and carries out the
 * move. Whether and where it can move is asked once, at construction; box() picks what to show
 * from that answer and the last failure. A move starts on a later turn of the event loop and ends
 * either in a failure text or in a close request followed by the reopening.
 */
#include "shell/InstallLocationNoticeModel.h"

#include <QTimer>

#include "shell/AppRelocator.h"

InstallLocationNoticeModel::InstallLocationNoticeModel(AppInstallLocation::Status status,
                                                       AppRelocator& relocator,
                                                       std::function<void()> onSuppress, QObject* parent)
    : QObject(parent), m_status(status), m_relocator(relocator), m_onSuppress(std::move(onSuppress)) {
    m_canRelocate = m_relocator.canRelocate();
    const std::optional<QString> destination = m_relocator.destinationFolder();
    // Having no destination shares the plain wording with /opt; any other folder is described as
    // the personal one.
    m_destinationDescription = !destination || *destination == u"/opt"
                                   ? QStringLiteral("Applications")
                                   : QStringLiteral("your personal Applications folder");
}

QString InstallLocationNoticeModel::explanation(AppInstallLocation::Status status) {
    using Status = AppInstallLocation::Status;
    switch (status) {
        case Status::translocated:
            return QStringLiteral(
                "The system is running Plumet from a temporary read-only copy, which gets a new location "
                "every time "
                "you open it. Permissions you grant can't be remembered, so you'll be asked to allow the "
                "same folders "
                "again and again.");
        case Status::diskImage:
            return QStringLiteral(
                "Plumet is running straight from the read-only location you downloaded rather than from "
                "your "
                "Applications "
                "folder. Nothing here outlives ejecting it \u2014 including permission to use your folders, "
                "and the "
                "app itself.");
        case Status::unmoved:
        case Status::installed:
            break;
    }
    return QStringLiteral(
        "Plumet is running from outside your Applications folder and is still marked as downloaded. The "
        "system may "
        "move it to a temporary location each time you open it, which means permissions you grant won't be "
        "remembered.");
}

QStringList InstallLocationNoticeModel::moveRows() const {
    return {QStringLiteral("Plumet moves itself to ") + m_destinationDescription +
                QStringLiteral(" and reopens from there"),
            QStringLiteral("Folder permissions are remembered from then on")};
}

QStringList InstallLocationNoticeModel::steps() {
    return {QStringLiteral("Quit Plumet"), QStringLiteral("Drag Plumet into your Applications folder"),
            QStringLiteral("Open it from Applications from now on")};
}

InstallLocationNoticeModel::Box InstallLocationNoticeModel::box() const {
    // A failure outranks the other boxes even though moving is still possible; moveAndReopen()
    // clears it when the user tries again.
    if (m_failure) return Box::failure;
    return m_canRelocate ? Box::move : Box::steps;
}

void InstallLocationNoticeModel::setStopReminding(bool on) {
    if (on == m_stopReminding) return;
    m_stopReminding = on;
    emit changed();
}

void InstallLocationNoticeModel::runFromHere() {
    if (m_moving) return;
    // The choice to stop reminding is passed on only here, so ticking it and then moving stores
    // nothing through this callback.
    if (m_stopReminding && m_onSuppress) m_onSuppress();
    emit closeRequested();
}

void InstallLocationNoticeModel::moveAndReopen() {
    if (m_moving || !m_canRelocate) return;
    m_moving = true;
    m_failure.reset();
    emit changed();
    // relocate() blocks the GUI thread, so the event loop gets a turn first and views can react to
    // the moving state. If the model is destroyed before the timer fires, no move takes place.
    QTimer::singleShot(0, this, [this] {
        QString target;
        try {
            target = m_relocator.relocate();
        } catch (const AppRelocator::Error& error) {
            m_moving = false;
            m_failure = error.description();
            emit changed();
            return;
        }
        // m_moving stays true after success, so neither button acts again while the process is on
        // its way out. The notice is asked to close before reopen(), which quits.
        emit closeRequested();
        m_relocator.reopen(target);
    });
}
