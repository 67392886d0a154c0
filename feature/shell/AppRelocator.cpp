/*
 * Moves the running Plumet into an Applications folder and starts it from there. relocate picks
 * the destination, copies Plumet's items to a staging folder, checks that the copy starts, trashes
 * an older copy, moves the staging folder into place and then trashes the original; a separate
 * call to reopen starts the new copy and quits this one. Trouble up to the move into place is
 * thrown as Error, while the later steps log theirs. File and process work goes through
 * InstallPlatform.
 */
#include "shell/AppRelocator.h"

#include <QDir>
#include <QFileInfo>
#include <algorithm>
#include <cstring>

#include "shell/AppInfo.h"
#include "shell/AppInstallLocation.h"
#include "shell/InstallPlatform.h"
#include "shell/Log.h"

namespace {

QByteArray privatePath(const QString& path) {
    return Log::privateText(path).toUtf8();
}

// A desktop entry argument with reserved characters is quoted.
QString desktopExec(const QString& program) {
    static const QString reserved = QStringLiteral(" \t\n\"'\\><~|&;$*?#()`");
    bool quote = false;
    for (QChar c : program) quote = quote || reserved.contains(c);
    if (!quote) return program;
    QString escaped;
    for (QChar c : program) {
        // A dollar sign gets two backslashes, because a desktop file's string value is unescaped
        // once before the quoting in Exec is read: a$b is written as a\\$b and reaches the quoting
        // rule as a\$b.
        if (c == u'"' || c == u'`' || c == u'$' || c == u'\\') escaped += QStringLiteral("\\\\");
        escaped += c;
    }
    return u'"' + escaped + u'"';
}

}  // namespace

// what() carries only a fixed text; the wording for the user comes from description(), which reads
// the payload by kind: a folder name for replaceRefused, the whole message for copyFailed, unused
// for the rest.
AppRelocator::Error::Error(Kind kind, QString payload)
    : std::runtime_error("relocation failed"), m_kind(kind), m_payload(std::move(payload)) {}

QString AppRelocator::Error::description() const {
    switch (m_kind) {
        case Kind::replaceRefused:
            return QStringLiteral("There's already a copy of Plumet in ") + m_payload +
                   QStringLiteral(
                       " that the system wouldn't let us replace. Drag that one to the Trash in File "
                       "Manager \u2014 you'll be asked for your password \u2014 then try again.");
        case Kind::copyFailed:
            return m_payload;
        case Kind::sandboxed:
            return QStringLiteral("App Store builds are already installed in Applications.");
        case Kind::alreadyInstalled:
            return QStringLiteral("Plumet is already in your Applications folder.");
        case Kind::noWritableApplicationsFolder:
            return QStringLiteral(
                "Plumet couldn't write to your Applications folder. Move it there in File Manager "
                "instead.");
        case Kind::replaceCancelled:
            return QStringLiteral(
                "The older copy of Plumet was left where it is, so nothing was moved. Try again "
                "when you're ready to replace it.");
    }
    return {};
}

AppRelocator::AppRelocator(InstallPlatform& platform, std::function<void()> releaseInstance,
                           std::function<void()> quit)
    : m_platform(platform), m_releaseInstance(std::move(releaseInstance)), m_quit(std::move(quit)) {}

// The system folder is taken only if it exists and is writable; otherwise ~/Applications is used,
// and created if missing. canRelocate calls this too, so merely asking can create that folder.
std::optional<QString> AppRelocator::destinationFolder() {
    const QString system = m_platform.systemApplicationsFolder();
    if (m_platform.exists(system) && m_platform.isWritable(system)) return system;
    const QString home = m_platform.homePath() + QStringLiteral("/Applications");
    if (!m_platform.exists(home)) {
        QString error;
        if (m_platform.createDirectory(home, &error)) return home;
        qCCritical(Log::appRelocator(), "Couldn't create ~/Applications: %s", privatePath(error).constData());
        return std::nullopt;
    }
    if (m_platform.isWritable(home)) return home;
    return std::nullopt;
}

// Tests what relocate would refuse, plus the bin/plumet and share/plumet layout, which relocate
// doesn't test itself. destinationFolder is asked last, so no folder is created for a copy that is
// refused anyway.
bool AppRelocator::canRelocate() {
    if (m_platform.isSandboxed() || AppInstallLocation::isPackaged(m_platform)) return false;
    const QString bundle = AppInstallLocation::bundlePath(m_platform);
    if (AppInstallLocation::isInsideApplicationsFolder(m_platform, bundle)) return false;
    if (!AppInstallLocation::hasInstalledLayout(m_platform)) return false;
    return destinationFolder().has_value();
}

QString AppRelocator::relocate() {
    using Kind = Error::Kind;
    if (m_platform.isSandboxed()) throw Error(Kind::sandboxed);
    const QString source = AppInstallLocation::bundlePath(m_platform);
    if (AppInstallLocation::isPackaged(m_platform) ||
        AppInstallLocation::isInsideApplicationsFolder(m_platform, source))
        throw Error(Kind::alreadyInstalled);
    const std::optional<QString> destination = destinationFolder();
    if (!destination) throw Error(Kind::noWritableApplicationsFolder);
    const QString target = *destination + QStringLiteral("/Plumet");
    qCInfo(Log::appRelocator(), "Relocating %s to %s", privatePath(source).constData(),
           privatePath(target).constData());

    // The running copy already is the target: never trash the only copy.
    const auto sourceIdentity = m_platform.identity(source);
    // Two missing identities would compare equal, so the source must have one before a match
    // counts.
    if (sourceIdentity && sourceIdentity == m_platform.identity(target)) return target;

    // The copy is made beside the target and must start before anything
    // is trashed: a copy that lacks what it needs leaves everything as it was.
    const QString staging = *destination + QStringLiteral("/.Plumet.partial");
    // Clears the staging folder while building the error, so each throw through it also tidies up.
    const auto copyFailed = [&](const QString& error) {
        m_platform.removeRecursively(staging);
        return Error(Kind::copyFailed, QStringLiteral("Couldn't copy Plumet to ") + *destination +
                                           QStringLiteral(": ") + error);
    };
    // A run that was cut off may have left its staging folder, and copying into it could mix the
    // files of two versions.
    if (m_platform.exists(staging)) m_platform.removeRecursively(staging);
    QString error;
    if (!m_platform.copyItems(source, staging, items, &error)) throw copyFailed(error);
    if (!m_platform.runsVersion(staging + QStringLiteral("/bin/plumet"), &error))
        throw copyFailed(QStringLiteral("the copy doesn't start (%1)").arg(error));
    if (m_platform.exists(target)) {
        // A refusal from trashExisting doesn't pass through copyFailed, so the staging folder is
        // removed here; the bare throw hands the Error on with its kind and payload intact.
        try {
            trashExisting(target, *destination);
        } catch (const Error&) {
            m_platform.removeRecursively(staging);
            throw;
        }
    }
    if (!m_platform.moveItem(staging, target, &error)) throw copyFailed(error);
    clearQuarantine(target);
    addDesktopEntry(target);
    trashOriginal(source);
    return target;
}

void AppRelocator::trashExisting(const QString& target, const QString& destination) {
    QString error;
    if (m_platform.moveToTrash(target, &error)) {
        qCInfo(Log::appRelocator(), "Moved existing copy at destination to the Trash");
        return;
    }
    qCCritical(Log::appRelocator(), "Couldn't trash %s: %s", privatePath(target).constData(),
               privatePath(error).constData());
    throw Error(Error::Kind::replaceRefused, QFileInfo(destination).fileName());
}

void AppRelocator::clearQuarantine(const QString& target) {
    // This is the file isQuarantined checks. The status is logged and not acted on: for a bundle
    // in an Applications folder, detectStatus answers installed before the mark counts.
    const int status = m_platform.removeOriginMark(target + QStringLiteral("/bin/plumet"));
    qCInfo(Log::appRelocator(), "Cleared quarantine flag (status %d)", status);
}

void AppRelocator::addDesktopEntry(const QString& target) {
    const QString program = target + QStringLiteral("/bin/plumet");
    // One arg call fills both places, so a "%2" inside the program path isn't taken for the
    // icon's. %U stays as it is, since arg replaces only numbered markers; the desktop puts the
    // opened URLs there.
    const QByteArray entry =
        QStringLiteral(
            "[Desktop Entry]\nType=Application\nName=Plumet\n"
            "Comment=Turn raster images into clean SVG on your own computer\n"
            "Exec=%1 %U\nIcon=%2\nTerminal=false\nCategories=Graphics;2DGraphics;VectorGraphics;\n"
            "MimeType=image/png;image/jpeg;image/gif;image/webp;image/heic;image/bmp;image/tiff;"
            "image/svg+xml;application/zip;x-scheme-handler/plumet;\n")
            .arg(desktopExec(program), target + QStringLiteral("/share/plumet/icons/AppIcon.png"))
            .toUtf8();
    QString error;
    if (!m_platform.writeFile(
            m_platform.desktopEntryFolder() + u'/' + AppInfo::identifier() + QStringLiteral(".desktop"),
            entry, &error))
        qCCritical(Log::appRelocator(), "Couldn't add the desktop entry: %s", privatePath(error).constData());
}

// Goes by the relative path alone, without looking at the disk. The slash added to an item keeps
// near names out: for an item bin/plumet, bin/plumet-old doesn't match.
bool AppRelocator::isPlumetsOwnFile(const QString& relativePath) {
    for (const QString& item : items)
        if (relativePath == item || relativePath.startsWith(item + u'/')) return true;
    // What an installation adds for the desktop: its entry and its icons.
    const QString id = AppInfo::identifier();
    if (relativePath == QStringLiteral("share/applications/") + id + QStringLiteral(".desktop")) return true;
    // parts[3], the size folder, is the one part left open: share/icons/hicolor/48x48/apps/
    // followed by the identifier and .png passes, while another program's icon in the same folder
    // doesn't.
    const QStringList parts = relativePath.split(u'/');
    return parts.size() == 6 && parts[0] == u"share" && parts[1] == u"icons" && parts[2] == u"hicolor" &&
           parts[4] == u"apps" &&
           (parts[5] == id + QStringLiteral(".png") || parts[5] == id + QStringLiteral(".svg"));
}

bool AppRelocator::holdsOnlyPlumet(const QString& source) const {
    // Never a folder the user keeps other things in, nor one above it, even
    // when it is empty apart from Plumet.
    const QString folder = m_platform.resolved(source);
    // Root needs its own test, since folder plus a slash would be "//" below and match no ordinary
    // absolute path.
    if (folder == u"/") return false;
    QStringList kept{m_platform.homePath(), m_platform.downloadsPath(), m_platform.desktopEntryFolder(),
                     m_platform.systemApplicationsFolder()};
    kept += m_platform.temporaryPaths();
    kept += m_platform.applicationsFolders();
    kept += m_platform.userFolders();
    for (const QString& place : std::as_const(kept)) {
        const QString resolvedPlace = m_platform.resolved(place);
        // The prefix test catches folders above a kept one: with /home/u as home, a source of
        // /home is refused as well as /home/u itself. /home/u/Downloads/Plumet gets past this and
        // is judged by its contents.
        if (folder == resolvedPlace || resolvedPlace.startsWith(folder + u'/')) return false;
    }
    return m_platform.holdsOnly(source, isPlumetsOwnFile);
}

QStringList AppRelocator::ownItemsIn(const QString& source) const {
    QStringList found = items;
    const QString entry =
        QStringLiteral("share/applications/") + AppInfo::identifier() + QStringLiteral(".desktop");
    if (m_platform.exists(source + u'/' + entry)) found.append(entry);
    // The names are taken as relative to share/icons, so that prefix goes back on to give
    // isPlumetsOwnFile the six parts it asks for. The test is needed because other programs may
    // keep icons here too.
    for (const QString& icon : m_platform.filesBelow(source + QStringLiteral("/share/icons"))) {
        const QString relative = QStringLiteral("share/icons/") + icon;
        if (isPlumetsOwnFile(relative)) found.append(relative);
    }
    return found;
}

void AppRelocator::trashOriginal(const QString& source) {
    if (m_platform.isReadOnlyVolume(source)) {
        qCInfo(Log::appRelocator(), "Source is on a read-only volume; leaving it alone");
        return;
    }
    // A folder of Plumet's alone goes as one item, so that it can be put back
    // whole and no empty bin/ or share/ stays behind.
    if (holdsOnlyPlumet(source)) {
        QString error;
        if (m_platform.moveToTrash(source, &error)) {
            qCInfo(Log::appRelocator(), "Moved the original copy to the Trash");
            return;
        }
        qCInfo(Log::appRelocator(), "Couldn't trash %s whole (%s); trashing Plumet's items",
               privatePath(source).constData(), privatePath(error).constData());
    }
    // One by one: the program, its data, its desktop entry and icons.
    QStringList failures;
    QStringList parents;
    for (const QString& item : ownItemsIn(source)) {
        QString error;
        if (!m_platform.moveToTrash(source + u'/' + item, &error)) failures.append(error);
        // Walks up from each item: bin/plumet gives bin, and the walk ends at ".", which
        // QFileInfo::path returns for a bare name, so source itself is never listed. Items must be
        // relative, as an absolute one would never reach ".".
        for (QString parent = QFileInfo(item).path(); parent != u"."; parent = QFileInfo(parent).path())
            if (!parents.contains(parent)) parents.append(parent);
    }
    // Then the folders they leave empty, deepest first; the user's other
    // files and folders stay.
    std::stable_sort(parents.begin(), parents.end(),
                     [](const QString& a, const QString& b) { return a.count(u'/') > b.count(u'/'); });
    // Depth is the number of slashes: share/icons/hicolor (2) comes before share/icons (1) and
    // share (0), because a folder that still holds an empty subfolder isn't empty itself.
    for (const QString& parent : std::as_const(parents)) m_platform.removeEmptyFolder(source + u'/' + parent);
    if (failures.isEmpty())
        qCInfo(Log::appRelocator(), "Moved the original copy to the Trash");
    else
        qCCritical(Log::appRelocator(), "Couldn't remove the original: %s",
                   privatePath(failures.join(u"; ")).constData());
}

// Takes the folder relocate returned. This process quits last, after the attempt to start the new
// one; either callback may be empty, and its step is then left out.
void AppRelocator::reopen(const QString& target) {
    const QString program = target + QStringLiteral("/bin/plumet");
    // The new copy must become the running Plumet, not hand over to us.
    if (m_releaseInstance) m_releaseInstance();
    QString error;
    if (m_platform.startDetached(program, &error))
        qCInfo(Log::appRelocator(), "Reopened from %s", privatePath(target).constData());
    else
        qCCritical(Log::appRelocator(), "Couldn't reopen from %s: %s", privatePath(target).constData(),
                   privatePath(error).constData());
    if (m_quit) m_quit();
}
