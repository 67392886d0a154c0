#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

#include "shell/AppInstallLocation.h"

class AppRelocator;

// The install-location notice: what it says and what its buttons do.
// Whether the move can be offered and where it goes are decided once, when
// the notice is made (deciding may create ~/Applications).
//
// Threading: GUI thread only.
class InstallLocationNoticeModel final : public QObject {
    Q_OBJECT

public:
    enum class Box { failure, move, steps };

    InstallLocationNoticeModel(AppInstallLocation::Status status, AppRelocator& relocator,
                               std::function<void()> onSuppress, QObject* parent = nullptr);

    static QString title() { return QStringLiteral("Move Plumet to Applications"); }
    static QString explanation(AppInstallLocation::Status status);
    QString explanation() const { return explanation(m_status); }
    bool canRelocate() const { return m_canRelocate; }
    // "Applications" for the system-wide folder (or none), else "your
    // personal Applications folder".
    QString destinationDescription() const { return m_destinationDescription; }
    QStringList moveRows() const;
    static QStringList steps();

    Box box() const;
    bool isMoving() const { return m_moving; }
    bool stopReminding() const { return m_stopReminding; }
    void setStopReminding(bool on);
    std::optional<QString> failure() const { return m_failure; }

    // Closes; calls onSuppress first when the box is ticked.
    void runFromHere();
    // Relocates (queued, on this thread); success closes and reopens from
    // the copy, failure shows the error and enables the controls again.
    void moveAndReopen();

signals:
    void changed();
    void closeRequested();

private:
    AppInstallLocation::Status m_status;
    AppRelocator& m_relocator;
    std::function<void()> m_onSuppress;
    bool m_canRelocate = false;
    QString m_destinationDescription;
    bool m_moving = false;
    bool m_stopReminding = false;
    std::optional<QString> m_failure;
};
