/*
 * Tests how the program finds out where it is installed, moves itself to an Applications folder
 * and tells the user about it. Most of the rules run against FakePlatform, an in-memory file
 * system that records each changing operation as a line of text, so tests can compare the exact
 * steps and their order. AppRelocator and AppInstallLocation see only the InstallPlatform
 * interface; the last tests put LinuxInstallPlatform behind it and move real files inside a
 * temporary folder. The notice model sits on top of the relocator and does its move from the event
 * loop.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QSet>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>

#include "core/shell/LogCapture.h"
#include "settingswindow/GeneralTabModel.h"
#include "shell/AppInstallLocation.h"
#include "shell/AppRelocator.h"
#include "shell/InstallLocationNoticeModel.h"
#include "shell/InstallPlatform.h"
#include "shell/LinuxInstallPlatform.h"
#include "support/GuiApplication.h"

using Status = AppInstallLocation::Status;
using Kind = AppRelocator::Error::Kind;

namespace {

// A file system of paths: what exists, what is writable, read-only or
// marked, and what each operation did.
class FakePlatform final : public InstallPlatform {
public:
    // Must agree with the paths in existing; addBundle sets both together.
    QString program = QStringLiteral("/home/u/Downloads/P/bin/plumet");
    QSet<QString> existing;
    QSet<QString> writable;
    QSet<QString> readOnly;  // volume roots
    // Holds program files, not folders: the tests insert platform.program, and relocation unmarks
    // the copied program file.
    QSet<QString> marked;
    // Paths moveToTrash refuses. The match is exact, so a refused folder still lets the items
    // inside it go one by one.
    QSet<QString> untrashable;
    // The third folder lies outside the home, so a test can unpack into its parent /data/Work,
    // which is not a user folder itself but holds one.
    QStringList users{QStringLiteral("/home/u/Desktop"), QStringLiteral("/home/u/Documents"),
                      QStringLiteral("/data/Work/Documents")};
    bool sandboxed = false;
    // Made this way the object holds no variables of its own, so the variables of the machine that
    // runs the tests cannot be taken for a package's. A test inserts the ones it needs.
    QProcessEnvironment env{QProcessEnvironment::InheritFromParent};
    std::optional<QString> copyError;
    // Programs whose --version fails (a copy that lacks its libraries).
    QSet<QString> broken;
    // Paths that are another path's file (hard link, bind mount).
    QHash<QString, QString> sameFile;
    // One line per operation in call order, starting with a verb such as copy, trash or rmdir, on
    // which the tests filter. Failed operations are recorded too, because the line is added before
    // the outcome is decided. The const queries leave no line.
    QStringList calls;

    // Registers the prefix, the program and share/plumet, the three paths that make an installed
    // layout. The bin and share folders are not entered, and paths already in existing stay, so
    // call it once per platform unless both bundles are wanted.
    void addBundle(const QString& prefix) {
        program = prefix + QStringLiteral("/bin/plumet");
        existing += {prefix, program, prefix + QStringLiteral("/share/plumet")};
    }

    QString programPath() const override { return program; }
    bool isBuildTreeRun() const override { return false; }
    bool isSandboxed() const override { return sandboxed; }
    QProcessEnvironment environment() const override { return env; }
    QString homePath() const override { return QStringLiteral("/home/u"); }
    QString downloadsPath() const override { return QStringLiteral("/home/u/Downloads"); }
    QStringList temporaryPaths() const override { return {QStringLiteral("/tmp")}; }
    QStringList userFolders() const override { return users; }
    QString desktopEntryFolder() const override {
        return QStringLiteral("/home/u/.local/share/applications");
    }
    QStringList applicationsFolders() const override {
        return {QStringLiteral("/home/u/Applications"), QStringLiteral("/home/u/.local"),
                QStringLiteral("/opt"), QStringLiteral("/usr")};
    }
    QString systemApplicationsFolder() const override { return QStringLiteral("/opt"); }
    // Only tidies the text of the path, such as a double slash or "..". Links are not modelled
    // here; sameFile serves that purpose through identity.
    QString resolved(const QString& path) const override { return QDir::cleanPath(path); }
    bool exists(const QString& path) const override { return existing.contains(path); }
    bool isWritable(const QString& path) const override { return writable.contains(path); }
    // A root covers itself and all below it. The added slash keeps /media/u/P from also covering a
    // sibling such as /media/u/P2.
    bool isReadOnlyVolume(const QString& path) const override {
        for (const QString& root : readOnly)
            if (path == root || path.startsWith(root + u'/')) return true;
        return false;
    }
    bool hasOriginMark(const QString& path) const override { return marked.contains(path); }
    // Returns 0 only when the mark was there and is now gone; a file without a mark gives a
    // nonzero code.
    int removeOriginMark(const QString& path) override {
        calls.append(QStringLiteral("unmark ") + path);
        return marked.remove(path) ? 0 : 61;
    }
    // Two paths are the same file when their pairs are equal. The second number is the hash of the
    // path, or of the path that sameFile maps it to, so a mapped path and its target give the same
    // pair. A path that is not in existing has no identity, even if it is mapped.
    std::optional<std::pair<quint64, quint64>> identity(const QString& path) const override {
        if (!existing.contains(path)) return std::nullopt;
        return std::make_pair(quint64(1), quint64(qHash(sameFile.value(path, path))));
    }
    bool createDirectory(const QString& path, QString* error) override {
        calls.append(QStringLiteral("mkdir ") + path);
        // Only the direct parent counts. With /home/u writable, /home/u/Applications can be made
        // and becomes writable itself, so a copy into it can follow.
        if (!writable.contains(QFileInfo(path).path())) {
            if (error) *error = QStringLiteral("Permission denied");
            return false;
        }
        existing.insert(path);
        writable.insert(path);
        return true;
    }
    bool copyItems(const QString& source, const QString& target, const QStringList& items,
                   QString* error) override {
        calls.append(QStringLiteral("copy ") + source + QStringLiteral(" -> ") + target + u' ' +
                     items.join(u','));
        // The error comes after the call was recorded and before anything is registered, so a
        // failed copy leaves existing as it was.
        if (copyError) {
            if (error) *error = *copyError;
            return false;
        }
        existing.insert(target);
        // Items are relative to the target: bin/plumet copied to
        // /home/u/Applications/.Plumet.partial is entered as
        // /home/u/Applications/.Plumet.partial/bin/plumet.
        for (const QString& item : items) existing.insert(target + u'/' + item);
        return true;
    }
    bool moveToTrash(const QString& path, QString* error) override {
        calls.append(QStringLiteral("trash ") + path);
        if (untrashable.contains(path)) {
            if (error) *error = QStringLiteral("Operation not permitted");
            return false;
        }
        // Only this very path leaves the set. Entries below a trashed folder stay in existing, so
        // tests judge a move by calls and not by what still exists.
        existing.remove(path);
        return true;
    }
    // Changes nothing in existing; that cleanup took place is seen from the recorded line alone.
    bool removeRecursively(const QString& path) override {
        calls.append(QStringLiteral("remove ") + path);
        return true;
    }
    // Hands the files below the folder to accepts, by their path relative to it, and stops at the
    // first one refused. For /home/u/Downloads/P the entry /home/u/Downloads/P/bin/plumet arrives
    // as "bin/plumet". A folder with nothing below it gives true.
    bool holdsOnly(const QString& folder, const std::function<bool(const QString&)>& accepts) const override {
        for (const QString& path : existing) {
            if (!path.startsWith(folder + u'/')) continue;
            // The set does not tell files from folders, so a path counts as a folder when another
            // entry lies below it. A folder entered without content is therefore treated as a
            // file.
            const bool isFolder =
                std::any_of(existing.cbegin(), existing.cend(),
                            [&path](const QString& other) { return other.startsWith(path + u'/'); });
            if (!isFolder && !accepts(path.mid(folder.size() + 1))) return false;
        }
        return true;
    }
    QStringList filesBelow(const QString& folder) const override {
        QStringList files;
        // Uses holdsOnly as a walk: the callback accepts each file, so the walk never stops early
        // and its result can be dropped.
        holdsOnly(folder, [&files](const QString& relative) {
            files.append(relative);
            return true;
        });
        // A QSet has no fixed order; sorting makes the list the same in each run.
        files.sort();
        return files;
    }
    bool removeEmptyFolder(const QString& path) override {
        calls.append(QStringLiteral("rmdir ") + path);
        return true;
    }
    bool writeFile(const QString& path, const QByteArray&, QString*) override {
        calls.append(QStringLiteral("write ") + path);
        return true;
    }
    bool moveItem(const QString& from, const QString& to, QString*) override {
        calls.append(QStringLiteral("move ") + from + QStringLiteral(" -> ") + to);
        // Registers the destination path only. The source stays in existing, and the items below
        // it are not entered under the new name.
        existing.insert(to);
        return true;
    }
    // The parameter hides the member of the same name: what is looked up in broken is the path
    // handed in, which during a move is the new copy and not the running program.
    bool runsVersion(const QString& program, QString* error) override {
        calls.append(QStringLiteral("run ") + program + QStringLiteral(" --version"));
        if (!broken.contains(program)) return true;
        if (error) *error = QStringLiteral("it ended with status 127");
        return false;
    }
    bool startDetached(const QString& path, QString*) override {
        calls.append(QStringLiteral("start ") + path);
        return true;
    }
};

}  // namespace

// Each row gives one prefix with its conditions. The rows in which two conditions hold at once fix
// the order of the checks, for example a marked program in an Applications folder, which counts as
// installed.
TEST(InstallLocation, StatusFollowsTheDetectionOrder) {
    struct Case {
        QString prefix;
        bool readOnly;
        bool marked;
        Status status;
        const char* environment = nullptr;  // NAME=value
    };
    // Reading the order from the rows: AppTranslocation in the path, with this exact spelling,
    // wins even inside ~/Applications. A known system prefix or a package wins over a read-only
    // volume, so /opt/P is installed. A read-only volume wins over the origin mark, so /media/u/P
    // is a disk image although it is marked. The mark alone makes /srv/P unmoved, and without it
    // the same path is installed.
    const QList<Case> cases{
        {QStringLiteral("/home/u/Applications/AppTranslocation/P"), false, false, Status::translocated},
        {QStringLiteral("/home/u/Applications/apptranslocation/P"), false, false, Status::installed},
        // Prefixes that are themselves a system or user prefix.
        {QStringLiteral("/usr"), false, false, Status::installed},
        {QStringLiteral("/usr"), true, false, Status::installed},
        {QStringLiteral("/usr/local"), false, false, Status::installed},
        {QStringLiteral("/home/u/.local"), false, false, Status::installed},
        {QStringLiteral("/opt/Plumet"), false, false, Status::installed},
        {QStringLiteral("/opt/P"), true, false, Status::installed},
        {QStringLiteral("/home/u/Applications/Plumet"), false, true, Status::installed},
        // Packages manage their own place, read-only and temporary alike.
        {QStringLiteral("/app"), true, false, Status::installed, "FLATPAK_ID=com.harrowmark.plumet"},
        {QStringLiteral("/snap/plumet/12/usr"), true, false, Status::installed, "SNAP=/snap/plumet/12"},
        {QStringLiteral("/tmp/.mount_PlumetX/usr"), true, false, Status::installed,
         "APPIMAGE=/home/u/Downloads/Plumet.AppImage"},
        {QStringLiteral("/tmp/.mount_PlumetX/usr"), true, false, Status::diskImage},
        // Read-only system prefixes (an image-based system, a package store).
        {QStringLiteral("/nix/store/abc-plumet"), true, false, Status::installed},
        {QStringLiteral("/media/u/P"), true, true, Status::diskImage},
        {QStringLiteral("/run/media/u/P"), true, false, Status::diskImage},
        {QStringLiteral("/home/u/Downloads/P"), false, false, Status::unmoved},
        {QStringLiteral("/tmp/P"), false, false, Status::unmoved},
        {QStringLiteral("/srv/P"), false, true, Status::unmoved},
        {QStringLiteral("/srv/P"), false, false, Status::installed},
        // A sibling whose name only begins like an Applications folder.
        {QStringLiteral("/optional/P"), false, true, Status::unmoved},
        {QStringLiteral("/home/u/ApplicationsOld/P"), true, false, Status::diskImage},
    };
    for (const Case& c : cases) {
        // A new platform per row, so no mark, root or variable carries over to the next one.
        FakePlatform platform;
        platform.addBundle(c.prefix);
        if (c.readOnly) platform.readOnly.insert(c.prefix);
        if (c.marked) platform.marked.insert(platform.program);
        if (c.environment) {
            // "SNAP=/snap/plumet/12" is split into the name SNAP and the value /snap/plumet/12. A
            // value with another equals sign would lose its tail, because only the first two parts
            // are used.
            const QStringList pair = QString::fromUtf8(c.environment).split(u'=');
            platform.env.insert(pair[0], pair[1]);
        }
        EXPECT_EQ(AppInstallLocation::detectStatus(platform), c.status)
            << c.prefix.toStdString() << ' ' << (c.environment ? c.environment : "");
    }
}

TEST(InstallLocation, APackageIsNeverOfferedAMove) {
    for (const char* name : {"FLATPAK_ID", "SNAP", "APPIMAGE"}) {
        FakePlatform platform;
        platform.addBundle(QStringLiteral("/home/u/Downloads/P"));
        platform.existing += {QStringLiteral("/opt"), QStringLiteral("/home/u/Applications")};
        platform.writable += {QStringLiteral("/home/u/Applications")};
        AppRelocator relocator(platform);
        // Shows first that this setup can be moved, so that the refusal below can only come from
        // the variable.
        ASSERT_TRUE(relocator.canRelocate());
        // Inserted after the relocator was built: it asks the platform again on each call and
        // keeps no earlier answer. Any value will do, here just "x".
        platform.env.insert(QString::fromLatin1(name), QStringLiteral("x"));
        EXPECT_FALSE(relocator.canRelocate()) << name;
        try {
            relocator.relocate();
            ADD_FAILURE() << "relocated under " << name;
        } catch (const AppRelocator::Error& error) {
            EXPECT_EQ(error.kind(), Kind::alreadyInstalled);
        }
        EXPECT_TRUE(platform.calls.filter(QStringLiteral("copy")).isEmpty());
    }
}

TEST(InstallLocation, TheBundleIsThePrefixWithPlumetsLayoutElseTheProgramsFolder) {
    FakePlatform platform;
    platform.addBundle(QStringLiteral("/srv/P"));
    EXPECT_EQ(AppInstallLocation::bundlePath(platform), QStringLiteral("/srv/P"));
    EXPECT_TRUE(AppInstallLocation::hasInstalledLayout(platform));
    // One missing part of the layout is enough. The bundle is then no longer /srv/P but the folder
    // the program lies in, so a lone program does not claim its parent folder as its own.
    platform.existing.remove(QStringLiteral("/srv/P/share/plumet"));
    EXPECT_EQ(AppInstallLocation::bundlePath(platform), QStringLiteral("/srv/P/bin"));
    EXPECT_FALSE(AppInstallLocation::hasInstalledLayout(platform));
}

TEST(Relocation, DestinationIsOptWhenWritableElseThePersonalFolder) {
    FakePlatform platform;
    platform.addBundle(QStringLiteral("/home/u/Downloads/P"));
    platform.existing += {QStringLiteral("/opt"), QStringLiteral("/home/u")};
    platform.writable += {QStringLiteral("/home/u")};
    AppRelocator relocator(platform);
    // /opt exists but is not writable, and ~/Applications does not exist yet. Asking for the
    // destination creates it, so this getter has an effect on disk, which the recorded mkdir
    // confirms.
    EXPECT_EQ(relocator.destinationFolder(), QStringLiteral("/home/u/Applications"));
    EXPECT_TRUE(platform.calls.contains(QStringLiteral("mkdir /home/u/Applications")));
    // The same relocator now answers /opt: the choice is made anew on each call, and /opt comes
    // before the personal folder.
    platform.writable.insert(QStringLiteral("/opt"));
    EXPECT_EQ(relocator.destinationFolder(), QStringLiteral("/opt"));
}

TEST(Relocation, NoWritableDestinationOffersNoMove) {
    FakePlatform platform;
    platform.addBundle(QStringLiteral("/home/u/Downloads/P"));
    // Both folders exist and neither is in writable. Nothing can be created either, as the parent
    // /home/u is not writable.
    platform.existing += {QStringLiteral("/opt"), QStringLiteral("/home/u/Applications")};
    AppRelocator relocator(platform);
    EXPECT_FALSE(relocator.canRelocate());
    try {
        relocator.relocate();
        FAIL() << "relocated";
    } catch (const AppRelocator::Error& error) {
        EXPECT_EQ(error.kind(), Kind::noWritableApplicationsFolder);
        EXPECT_EQ(
            error.description(),
            QStringLiteral(
                "Plumet couldn't write to your Applications folder. Move it there in File Manager instead."));
    }
    // The folders are still not writable, yet the sandbox is the reason expected now, so it has to
    // be looked at before the destination.
    platform.sandboxed = true;
    try {
        relocator.relocate();
    } catch (const AppRelocator::Error& error) {
        EXPECT_EQ(error.kind(), Kind::sandboxed);
    }
}

namespace {

// The record of the step that gives the finished copy its final name. Its absence from calls
// proves that whatever stood at the final path was not replaced.
const QString kPutInPlace =
    QStringLiteral("move /home/u/Applications/.Plumet.partial -> /home/u/Applications/Plumet");

// Starts each test with a marked download in /home/u/Downloads/P and ~/Applications as the only
// writable folder, so the destination is always /home/u/Applications/Plumet. Tests then change
// single conditions on platform before they call the relocator, which works on this same object.
class RelocationTest : public ::testing::Test {
protected:
    void SetUp() override {
        platform.addBundle(QStringLiteral("/home/u/Downloads/P"));
        platform.marked.insert(platform.program);
        platform.existing += {QStringLiteral("/opt"), QStringLiteral("/home/u/Applications")};
        platform.writable += {QStringLiteral("/home/u/Applications")};
    }
    // Runs a move that is expected to fail, returns the kind of the error and leaves its text in
    // description. If the move succeeds the test is marked as failed; the kind returned then is
    // just a filler, one that no caller here expects.
    Kind failure(AppRelocator& relocator) {
        try {
            relocator.relocate();
        } catch (const AppRelocator::Error& error) {
            description = error.description();
            return error.kind();
        }
        ADD_FAILURE() << "relocated";
        return Kind::replaceCancelled;
    }

    FakePlatform platform;
    QString description;
};

}  // namespace

// The order is the point of this test. The copy is made under a hidden partial name, tried there,
// and only then given its final name; the mark and the desktop entry follow. The original goes
// last, so a failure at an earlier step still leaves a program that runs. No mkdir appears because
// ~/Applications already exists.
TEST_F(RelocationTest, CopiesOnlyPlumetsItemsUnmarksAndTrashesTheOriginals) {
    AppRelocator relocator(platform);
    EXPECT_TRUE(relocator.canRelocate());
    EXPECT_EQ(relocator.relocate(), QStringLiteral("/home/u/Applications/Plumet"));
    EXPECT_EQ(
        platform.calls,
        (QStringList{
            QStringLiteral(
                "copy /home/u/Downloads/P -> /home/u/Applications/.Plumet.partial bin/plumet,share/plumet"),
            QStringLiteral("run /home/u/Applications/.Plumet.partial/bin/plumet --version"),
            QStringLiteral("move /home/u/Applications/.Plumet.partial -> /home/u/Applications/Plumet"),
            QStringLiteral("unmark /home/u/Applications/Plumet/bin/plumet"),
            QStringLiteral("write /home/u/.local/share/applications/com.harrowmark.plumet.desktop"),
            QStringLiteral("trash /home/u/Downloads/P")}));
}

// The old copy's folder goes as one item only when it holds nothing but
// Plumet and is no folder of the user's; else its items go, and the
// folders they leave empty.
TEST(Relocation, TheOldFolderIsTrashedWholeOnlyWhenItHoldsNothingButPlumet) {
    const QString installed = QStringLiteral("/share/applications/com.harrowmark.plumet.desktop");
    const QString icon = QStringLiteral("/share/icons/hicolor/64x64/apps/com.harrowmark.plumet.png");
    // The two flags pick the expected outcome: whole means one trash call for the prefix,
    // folderUntrashable means that call is tried, refused and followed by the single items. With
    // neither set, the folder itself must not be tried at all.
    struct Case {
        const char* name;
        QString prefix;
        QStringList extra;  // below the prefix
        bool folderUntrashable;
        bool whole;
    };
    // The desktop entry and icons named after the program's id count as Plumet's own, while
    // other.png in the same icon folder does not. The last five rows hold nothing foreign that a
    // row adds, but their prefix is the home, Downloads, a temporary folder, the Desktop or the
    // parent of a user folder.
    const Case cases[] = {
        {"plumet alone", QStringLiteral("/home/u/Downloads/P"), {}, false, true},
        {"with its entry and icons", QStringLiteral("/home/u/Downloads/P"), {installed, icon}, false, true},
        {"with the user's file",
         QStringLiteral("/home/u/Downloads/P"),
         {QStringLiteral("/notes.txt")},
         false,
         false},
        {"another program's icon",
         QStringLiteral("/home/u/Downloads/P"),
         {QStringLiteral("/share/icons/hicolor/64x64/apps/other.png")},
         false,
         false},
        {"the folder cannot go", QStringLiteral("/home/u/Downloads/P"), {}, true, false},
        {"unpacked into the home", QStringLiteral("/home/u"), {}, false, false},
        {"unpacked into Downloads", QStringLiteral("/home/u/Downloads"), {}, false, false},
        {"unpacked into a temporary folder", QStringLiteral("/tmp"), {}, false, false},
        {"unpacked onto the Desktop", QStringLiteral("/home/u/Desktop"), {}, false, false},
        {"unpacked into a folder that holds Documents", QStringLiteral("/data/Work"), {}, false, false},
    };
    for (const Case& c : cases) {
        FakePlatform platform;
        platform.addBundle(c.prefix);
        platform.marked.insert(platform.program);
        for (const QString& extra : c.extra) platform.existing.insert(c.prefix + extra);
        if (c.folderUntrashable) platform.untrashable.insert(c.prefix);
        platform.existing += {QStringLiteral("/opt"), QStringLiteral("/home/u/Applications")};
        platform.writable += {QStringLiteral("/home/u/Applications")};
        AppRelocator relocator(platform);
        relocator.relocate();
        // Leaves only the cleanup of the old copy, in call order; the copy, the trial run and the
        // desktop entry are of no interest here.
        const QStringList trashed =
            platform.calls.filter(QRegularExpression(QStringLiteral("^(trash|rmdir) ")));
        // The two items go to the trash first and the folders after them, since bin and share are
        // empty only once their content is gone.
        const QStringList itemByItem{QStringLiteral("trash ") + c.prefix + QStringLiteral("/bin/plumet"),
                                     QStringLiteral("trash ") + c.prefix + QStringLiteral("/share/plumet"),
                                     QStringLiteral("rmdir ") + c.prefix + QStringLiteral("/bin"),
                                     QStringLiteral("rmdir ") + c.prefix + QStringLiteral("/share")};
        if (c.whole)
            EXPECT_EQ(trashed, QStringList{QStringLiteral("trash ") + c.prefix}) << c.name;
        else if (c.folderUntrashable)
            EXPECT_EQ(trashed, QStringList{QStringLiteral("trash ") + c.prefix} + itemByItem) << c.name;
        else
            EXPECT_EQ(trashed, itemByItem) << c.name;
    }
}

TEST_F(RelocationTest, AReadOnlySourceIsLeftAlone) {
    // Makes the source a volume root. Copying from it still works; only the trashing at the end is
    // left out, and the log says why.
    platform.readOnly.insert(QStringLiteral("/home/u/Downloads/P"));
    AppRelocator relocator(platform);
    // Has to exist before relocate runs, as it can only count messages written while it is
    // listening.
    LogCapture log;
    relocator.relocate();
    EXPECT_FALSE(platform.calls.join(u'\n').contains(QStringLiteral("trash")));
    EXPECT_EQ(log.count(QStringLiteral("Source is on a read-only volume; leaving it alone")), 1);
}

TEST_F(RelocationTest, ACopyFailureNamesTheFolderAndLeavesNoHalfCopy) {
    platform.copyError = QStringLiteral("No space left on device");
    AppRelocator relocator(platform);
    EXPECT_EQ(failure(relocator), Kind::copyFailed);
    EXPECT_EQ(description,
              QStringLiteral("Couldn't copy Plumet to /home/u/Applications: No space left on device"));
    // The copy went to the partial name, so cleaning up means removing that path; neither the
    // final path nor the download is involved.
    EXPECT_TRUE(platform.calls.contains(QStringLiteral("remove /home/u/Applications/.Plumet.partial")));
    EXPECT_FALSE(platform.calls.join(u'\n').contains(QStringLiteral("trash /home/u/Downloads")));
}

TEST_F(RelocationTest, ACopyThatDoesNotStartTrashesNothingAndLeavesNoEntry) {
    // An older copy at the destination makes the failure matter more: it must still be there,
    // untouched, when the new one turns out not to start.
    platform.existing.insert(QStringLiteral("/home/u/Applications/Plumet"));
    // The trial takes place under the partial name, so this is the path that has to be broken, not
    // the final one.
    platform.broken.insert(QStringLiteral("/home/u/Applications/.Plumet.partial/bin/plumet"));
    AppRelocator relocator(platform);
    EXPECT_EQ(failure(relocator), Kind::copyFailed);
    EXPECT_EQ(description, QStringLiteral("Couldn't copy Plumet to /home/u/Applications: the copy doesn't "
                                          "start (it ended with status 127)"));
    const QString calls = platform.calls.join(u'\n');
    EXPECT_FALSE(calls.contains(QStringLiteral("trash"))) << calls.toStdString();
    EXPECT_FALSE(calls.contains(QStringLiteral("write"))) << "no desktop entry";
    EXPECT_FALSE(platform.calls.contains(kPutInPlace)) << "the older copy stays in place";
    // Being the last call shows that the move stops here: after the partial copy is removed
    // nothing else is done.
    EXPECT_EQ(platform.calls.last(), QStringLiteral("remove /home/u/Applications/.Plumet.partial"));
}

TEST_F(RelocationTest, AnOlderCopyThatCannotBeTrashedRefusesTheMove) {
    platform.existing.insert(QStringLiteral("/home/u/Applications/Plumet"));
    // The new copy is made and tried before the older one is to be trashed, so this refusal comes
    // late and the partial copy has to be removed again.
    platform.untrashable.insert(QStringLiteral("/home/u/Applications/Plumet"));
    AppRelocator relocator(platform);
    EXPECT_EQ(failure(relocator), Kind::replaceRefused);
    EXPECT_EQ(
        description,
        QStringLiteral(
            "There's already a copy of Plumet in Applications that the system wouldn't let us replace. "
            "Drag that one to the Trash in File Manager \u2014 you'll be asked for your password \u2014 "
            "then try again."));
    EXPECT_FALSE(platform.calls.contains(kPutInPlace));
    EXPECT_EQ(platform.calls.last(), QStringLiteral("remove /home/u/Applications/.Plumet.partial"));
}

TEST_F(RelocationTest, AnOlderCopyIsTrashedOnceTheNewOneStarts) {
    platform.existing.insert(QStringLiteral("/home/u/Applications/Plumet"));
    AppRelocator relocator(platform);
    relocator.relocate();
    // Counted from 0: the copy is call 0, the trial run call 1 and trashing the older copy call 2.
    // Trashing it any earlier could leave the user without a working program.
    EXPECT_EQ(platform.calls.indexOf(QStringLiteral("trash /home/u/Applications/Plumet")), 2);
    EXPECT_TRUE(platform.calls[1].startsWith(QStringLiteral("run ")));
}

TEST_F(RelocationTest, TheOnlyCopyIsNeverTrashed) {
    // The target is the running copy itself, reached by another path.
    platform.existing.insert(QStringLiteral("/home/u/Applications/Plumet"));
    // Gives the target and the running bundle the same identity, although the paths differ. The
    // target also has to be in existing, or it would have no identity to compare.
    platform.sameFile.insert(QStringLiteral("/home/u/Applications/Plumet"),
                             QStringLiteral("/home/u/Downloads/P"));
    AppRelocator relocator(platform);
    EXPECT_EQ(relocator.relocate(), QStringLiteral("/home/u/Applications/Plumet"));
    // Finding that both are one file ends the move at once with the target as result. Trashing
    // either path would remove the only copy, and copying would read from the place it writes to.
    EXPECT_TRUE(platform.calls.isEmpty()) << platform.calls.join(u'\n').toStdString();
}

TEST_F(RelocationTest, ReopeningReleasesTheInstanceFirstAndAlwaysQuits) {
    QStringList order;
    // Both callbacks write to one list, which is what lets the test check that the instance is
    // released before the program quits. The start goes through the platform and is recorded in
    // calls.
    AppRelocator relocator(
        platform, [&order] { order.append(QStringLiteral("release")); },
        [&order] { order.append(QStringLiteral("quit")); });
    relocator.reopen(QStringLiteral("/home/u/Applications/Plumet"));
    EXPECT_EQ(order, (QStringList{QStringLiteral("release"), QStringLiteral("quit")}));
    EXPECT_EQ(platform.calls, QStringList{QStringLiteral("start /home/u/Applications/Plumet/bin/plumet")});
}

TEST_F(RelocationTest, NoticeOffersTheMoveAndReportsAFailure) {
    plumet::test::ensureGuiApplication();
    // Counts over all three blocks. Only running from here with the box ticked may raise it, so it
    // must still be 1 at the end, after a failed and a successful move.
    int suppressed = 0;
    AppRelocator relocator(platform);
    {
        InstallLocationNoticeModel notice(Status::unmoved, relocator, [&suppressed] { ++suppressed; });
        EXPECT_EQ(notice.box(), InstallLocationNoticeModel::Box::move);
        EXPECT_EQ(notice.moveRows().first(),
                  QStringLiteral(
                      "Plumet moves itself to your personal Applications folder and reopens from there"));
        // An unmoved copy has no text of its own: it shows the same explanation as the installed
        // status.
        EXPECT_EQ(notice.explanation(), InstallLocationNoticeModel::explanation(Status::installed));
        QSignalSpy closed(&notice, &InstallLocationNoticeModel::closeRequested);
        notice.setStopReminding(true);
        notice.runFromHere();
        EXPECT_EQ(suppressed, 1);
        EXPECT_EQ(closed.count(), 1);
    }
    {
        platform.copyError = QStringLiteral("Disk full");
        InstallLocationNoticeModel notice(Status::unmoved, relocator, [&suppressed] { ++suppressed; });
        notice.setStopReminding(true);
        notice.moveAndReopen();
        // The call returns before the move is made, which gives the window a chance to show that
        // it is busy. The move itself runs with the next processed events.
        EXPECT_TRUE(notice.isMoving());
        QCoreApplication::processEvents();
        EXPECT_FALSE(notice.isMoving());
        // A failure keeps the notice open and swaps its box, with the relocator's own text as the
        // message.
        EXPECT_EQ(notice.box(), InstallLocationNoticeModel::Box::failure);
        EXPECT_EQ(notice.failure(),
                  QStringLiteral("Couldn't copy Plumet to /home/u/Applications: Disk full"));
    }
    {
        platform.copyError.reset();
        QStringList order;
        // Needs its own relocator, because a successful move goes on to reopen and quit; here
        // quitting only adds a line to order.
        AppRelocator moving(platform, {}, [&order] { order.append(QStringLiteral("quit")); });
        InstallLocationNoticeModel notice(Status::unmoved, moving, [&suppressed] { ++suppressed; });
        QSignalSpy closed(&notice, &InstallLocationNoticeModel::closeRequested);
        notice.setStopReminding(true);
        notice.moveAndReopen();
        QCoreApplication::processEvents();
        EXPECT_EQ(closed.count(), 1);
        EXPECT_EQ(order, QStringList{QStringLiteral("quit")});
        EXPECT_EQ(suppressed, 1) << "ticked and moved: not suppressed";
    }
}

TEST(InstallLocationNotice, WithoutADestinationTheStepsShowAndAppsIsNamed) {
    plumet::test::ensureGuiApplication();
    FakePlatform platform;
    platform.addBundle(QStringLiteral("/media/u/P"));
    platform.existing += {QStringLiteral("/opt"), QStringLiteral("/home/u/Applications")};
    AppRelocator relocator(platform);
    // The status is handed in and not detected, so the platform needs no read-only root. What
    // decides between the move and the steps is that no folder is writable.
    InstallLocationNoticeModel notice(Status::diskImage, relocator, {});
    EXPECT_FALSE(notice.canRelocate());
    EXPECT_EQ(notice.box(), InstallLocationNoticeModel::Box::steps);
    EXPECT_EQ(notice.destinationDescription(), QStringLiteral("Applications"));
    // Without a destination the request is ignored, and the notice never enters its moving state.
    notice.moveAndReopen();
    EXPECT_FALSE(notice.isMoving());
    EXPECT_TRUE(InstallLocationNoticeModel::explanation(Status::translocated)
                    .startsWith(QStringLiteral("The system ")));
    EXPECT_EQ(
        InstallLocationNoticeModel::explanation(Status::diskImage),
        QStringLiteral("Plumet is running straight from the read-only location you downloaded rather than "
                       "from your Applications folder. Nothing here outlives ejecting it \u2014 including "
                       "permission to use your folders, and the app itself."));
}

TEST(InstallLocationNotice, TheSettingsFooterSpeaksOfAReadOnlyLocation) {
    const auto& sections = GeneralTabModel::sections();
    const auto install = std::find_if(
        sections.begin(), sections.end(),
        [](const GeneralTabModel::Section& s) { return s.header == QStringLiteral("Install Location"); });
    // Stops the test if the section was renamed or dropped, since the end iterator must not be
    // dereferenced below.
    ASSERT_NE(install, sections.end());
    EXPECT_TRUE(
        install->footer.startsWith(QStringLiteral("Run from a read-only location or straight out of "
                                                  "Downloads, Plumet is given a new temporary home")))
        << install->footer.toStdString();
}

namespace {

// What an installation puts below its prefix, desktop entry and icons
// included.
const QStringList kInstalledFiles{
    QStringLiteral("bin/plumet"), QStringLiteral("share/plumet/sounds/upload.wav"),
    QStringLiteral("share/applications/com.harrowmark.plumet.desktop"),
    QStringLiteral("share/icons/hicolor/64x64/apps/com.harrowmark.plumet.png"),
    QStringLiteral("share/icons/hicolor/scalable/apps/com.harrowmark.plumet.svg")};

// Writes kInstalledFiles below `prefix`, the program one that starts.
bool unpackInstallation(const QString& prefix) {
    for (const QString& name : kInstalledFiles) {
        // Makes the folders above each file first, as opening a file for writing does not create
        // them. The first folder or file that fails ends the work with false, which the callers
        // assert on.
        if (!QDir().mkpath(QFileInfo(prefix + u'/' + name).path())) return false;
        QFile file(prefix + u'/' + name);
        if (!file.open(QIODevice::WriteOnly)) return false;
        // The relocator runs the copy with --version before it trusts it, so this one file has to
        // be a script that ends with 0 and may be executed. The other files stay empty; only their
        // names matter.
        if (name == u"bin/plumet") {
            file.write("#!/bin/sh\nexit 0\n");
            file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        }
    }
    return true;
}

// Every root of the probe inside `root`, for the program below `prefix`;
// no writable /opt stand-in, so the copy goes to ~/Applications.
LinuxInstallPlatform::Roots rootsInside(const QTemporaryDir& root, const QString& prefix) {
    const QString home = root.filePath(QStringLiteral("home"));
    LinuxInstallPlatform::Roots roots;
    roots.program = prefix + QStringLiteral("/bin/plumet");
    roots.home = home;
    roots.downloads = home + QStringLiteral("/Downloads");
    roots.dataHome = home + QStringLiteral("/.local/share");
    roots.configHome = root.filePath(QStringLiteral("config"));
    // Nothing creates this folder, so the system destination is out of the question and the
    // personal one is used.
    roots.systemApplications = root.filePath(QStringLiteral("opt-readonly-missing"));
    roots.applications = {home + QStringLiteral("/Applications")};
    // A subfolder and not the root itself: if the whole root counted as temporary, every path in
    // these tests would lie in a temporary place.
    roots.temporary = {root.filePath(QStringLiteral("tmp"))};
    roots.buildTreeRun = false;
    roots.sandboxed = false;
    return roots;
}

}  // namespace

// A real move inside a temporary folder: every root the probe looks at
// lies in it, the real /opt and home are never touched.
TEST(Relocation, MovesARealInstallationAndStartsTheCopy) {
    plumet::test::ensureGuiApplication();
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    const QString home = root.filePath(QStringLiteral("home"));
    const QString source = home + QStringLiteral("/Downloads/P");
    // Lies beside the home and not in it, so it is neither moved nor trashed with the
    // installation.
    const QString marker = root.filePath(QStringLiteral("started"));
    QDir().mkpath(source + QStringLiteral("/bin"));
    QDir().mkpath(source + QStringLiteral("/share/plumet/sounds"));
    QDir().mkpath(root.filePath(QStringLiteral("opt")));
    QFile program(source + QStringLiteral("/bin/plumet"));
    ASSERT_TRUE(program.open(QIODevice::WriteOnly));
    // The script does two jobs. With --version it ends with 0 and writes nothing, so the
    // relocator's trial leaves no marker; started without it, it writes its own path to the
    // marker, which tells which copy was started.
    program.write(QStringLiteral("#!/bin/sh\n[ \"$1\" = --version ] && exit 0\necho \"$0\" > '%1'\n")
                      .arg(marker)
                      .toUtf8());
    // Writes the buffered text to disk; the relocator copies and runs this file further down.
    program.close();
    program.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QFile sound(source + QStringLiteral("/share/plumet/sounds/upload.wav"));
    ASSERT_TRUE(sound.open(QIODevice::WriteOnly));
    sound.write("RIFF");
    sound.close();
    // A file that is not Plumet's. It keeps the old folder from going to the trash whole, so this
    // test covers the path item by item.
    QFile other(source + QStringLiteral("/notes.txt"));
    ASSERT_TRUE(other.open(QIODevice::WriteOnly));
    other.close();

    // Trash and desktop entries go below the temporary home.
    LinuxInstallPlatform::Roots roots = rootsInside(root, source);
    // A second folder that counts as a place for applications and does exist, while
    // systemApplications still names the missing path. The move is expected to go to
    // ~/Applications all the same.
    roots.applications.append(root.filePath(QStringLiteral("opt")));
    LinuxInstallPlatform platform(roots);
    EXPECT_EQ(AppInstallLocation::detectStatus(platform), Status::unmoved);

    int quits = 0;
    // Quitting is replaced by a counter, so reopen can run to its end without ending the test
    // program.
    AppRelocator relocator(platform, {}, [&quits] { ++quits; });
    ASSERT_TRUE(relocator.canRelocate());
    const QString target = relocator.relocate();
    EXPECT_EQ(target, home + QStringLiteral("/Applications/Plumet"));
    EXPECT_TRUE(QFileInfo(target + QStringLiteral("/bin/plumet")).isExecutable());
    EXPECT_TRUE(QFileInfo::exists(target + QStringLiteral("/share/plumet/sounds/upload.wav")));
    EXPECT_FALSE(QFileInfo::exists(target + QStringLiteral("/notes.txt"))) << "only Plumet's items";
    EXPECT_FALSE(QFileInfo::exists(source + QStringLiteral("/bin/plumet")));
    EXPECT_FALSE(QFileInfo::exists(source + QStringLiteral("/share/plumet")));
    EXPECT_TRUE(QFileInfo::exists(source + QStringLiteral("/notes.txt"))) << "the folder itself stays";
    EXPECT_FALSE(QFileInfo::exists(source + QStringLiteral("/bin"))) << "no empty skeleton";
    EXPECT_FALSE(QFileInfo::exists(source + QStringLiteral("/share")));
    const QString trash = home + QStringLiteral("/.local/share/Trash");
    EXPECT_TRUE(QFileInfo(trash + QStringLiteral("/files/plumet")).isFile());
    // bin/plumet and share/plumet share their last name. The program is trashed first and keeps
    // it; the folder that follows has to take the free name plumet.2.
    EXPECT_TRUE(QFileInfo(trash + QStringLiteral("/files/plumet.2")).isDir()) << "share/plumet, renamed";
    QFile trashInfo(trash + QStringLiteral("/info/plumet.trashinfo"));
    ASSERT_TRUE(trashInfo.open(QIODevice::ReadOnly));
    // The info file holds the original path, which a file manager needs to put the item back.
    EXPECT_TRUE(trashInfo.readAll().contains(
        QFile::encodeName(QStringLiteral("Path=") + source + QStringLiteral("/bin/plumet"))));
    const QString entry = home + QStringLiteral("/.local/share/applications/com.harrowmark.plumet.desktop");
    QFile desktop(entry);
    ASSERT_TRUE(desktop.open(QIODevice::ReadOnly));
    // The entry has to name the new copy; one that still pointed to the download would fail once
    // that is in the trash.
    EXPECT_TRUE(desktop.readAll().contains(
        (QStringLiteral("Exec=") + target + QStringLiteral("/bin/plumet %U")).toUtf8()));

    relocator.reopen(target);
    EXPECT_EQ(quits, 1);
    // Written by the started copy; its start cannot be awaited otherwise.
    EXPECT_TRUE(QTest::qWaitFor([&marker] { return QFileInfo(marker).size() > 0; }, 20000));
    QFile started(marker);
    ASSERT_TRUE(started.open(QIODevice::ReadOnly)) << "the copy was not started";
    // Removes the newline that echo adds. What is left is the path the script was started by,
    // which must be the one below the target.
    EXPECT_EQ(started.readAll().trimmed(), (target + QStringLiteral("/bin/plumet")).toUtf8());
}

// An unpacked installation, desktop entry and icons included: after the
// move its folder is in the trash as one item, nothing is left behind.
TEST(Relocation, AnUnpackedInstallationGoesToTheTrashAsOneFolder) {
    plumet::test::ensureGuiApplication();
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    const QString home = root.filePath(QStringLiteral("home"));
    const QString source = home + QStringLiteral("/Downloads/Plumet-1.0");
    ASSERT_TRUE(unpackInstallation(source));
    // The folder bears a version in its name and lies in Downloads without being Downloads, so it
    // is no user folder and may go whole.
    LinuxInstallPlatform platform(rootsInside(root, source));

    AppRelocator relocator(platform);
    ASSERT_TRUE(relocator.canRelocate());
    const QString target = relocator.relocate();
    EXPECT_TRUE(QFileInfo(target + QStringLiteral("/bin/plumet")).isExecutable());
    EXPECT_FALSE(QFileInfo::exists(source)) << "nothing left behind";
    const QString trash = home + QStringLiteral("/.local/share/Trash");
    // Exactly one entry: item by item there would be several, and none of them named after the
    // folder.
    EXPECT_EQ(QDir(trash + QStringLiteral("/files")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
              QStringList{QStringLiteral("Plumet-1.0")});
    for (const QString& name : kInstalledFiles)
        EXPECT_TRUE(QFileInfo::exists(trash + QStringLiteral("/files/Plumet-1.0/") + name))
            << name.toStdString();
    QFile trashInfo(trash + QStringLiteral("/info/Plumet-1.0.trashinfo"));
    ASSERT_TRUE(trashInfo.open(QIODevice::ReadOnly));
    // The newline closes the path, so the recorded origin is the folder itself and not something
    // below it.
    EXPECT_TRUE(trashInfo.readAll().contains(QFile::encodeName(QStringLiteral("Path=") + source + u'\n')));
}

TEST(InstallLocation, UserFoldersAreReadAsXdgUserDirsReadsThem) {
    // Four of the seven entries are kept. Blanks around the name and the equals sign are allowed,
    // a slash at the end is dropped, escaped quotes are resolved, and "$HOME/" alone gives the
    // home. Left out are the relative path, the name without the XDG_ prefix and the value without
    // quotes.
    const QByteArray file =
        "# written by xdg-user-dirs-update\n"
        "XDG_DESKTOP_DIR=\"$HOME/Schreibtisch\"\n"
        "  XDG_DOCUMENTS_DIR = \"/srv/docs/\"\n"
        "XDG_MUSIC_DIR=\"$HOME/My \\\"Music\\\"\"\n"
        "XDG_VIDEOS_DIR=\"relative/Videos\"\n"
        "XDG_PUBLICSHARE_DIR=\"$HOME/\"\n"
        "OTHER_DIR=\"$HOME/Other\"\n"
        "XDG_TEMPLATES_DIR=$HOME/Unquoted\n";
    EXPECT_EQ(LinuxInstallPlatform::parseUserDirs(file, QStringLiteral("/home/u")),
              (QStringList{QStringLiteral("/home/u/Schreibtisch"), QStringLiteral("/srv/docs"),
                           QStringLiteral("/home/u/My \"Music\""), QStringLiteral("/home/u")}));
}

// Plumet unpacked onto the Desktop, with nothing else there but empty
// folders: the move takes Plumet's files one by one (desktop entry and icons
// too) and leaves the Desktop, and the user's empty folders, in place. Once
// by its usual name, once by the name user-dirs.dirs gives it.
TEST(Relocation, AMoveFromTheDesktopLeavesTheDesktopInPlace) {
    plumet::test::ensureGuiApplication();
    const QString id = QStringLiteral("com.harrowmark.plumet");
    struct Case {
        QString desktop;
        QByteArray userDirs;  // config/user-dirs.dirs, none when empty
    };
    for (const Case& c : {Case{QStringLiteral("Desktop"), {}},
                          Case{QStringLiteral("Schreibtisch"), "XDG_DESKTOP_DIR=\"$HOME/Schreibtisch\"\n"}}) {
        SCOPED_TRACE(c.desktop.toStdString());
        QTemporaryDir root;
        ASSERT_TRUE(root.isValid());
        const QString home = root.filePath(QStringLiteral("home"));
        const QString desktop = home + u'/' + c.desktop;
        ASSERT_TRUE(unpackInstallation(desktop));
        // Folders without files add nothing foreign to the Desktop, so a look at its files alone
        // would find only Plumet's. What has to save it is that it is a user folder.
        ASSERT_TRUE(QDir().mkpath(desktop + QStringLiteral("/Projects/2024")));
        ASSERT_TRUE(QDir().mkpath(desktop + QStringLiteral("/Old")));
        const LinuxInstallPlatform::Roots roots = rootsInside(root, desktop);
        ASSERT_TRUE(QDir().mkpath(roots.configHome));
        // The first case has no such file, so the Desktop must be known by its usual name. The
        // second is known only through this file, which is written before the platform is built;
        // the QFile closes at the end of the block.
        if (!c.userDirs.isEmpty()) {
            QFile userDirs(roots.configHome + QStringLiteral("/user-dirs.dirs"));
            ASSERT_TRUE(userDirs.open(QIODevice::WriteOnly));
            userDirs.write(c.userDirs);
        }
        LinuxInstallPlatform platform(roots);

        AppRelocator relocator(platform);
        ASSERT_TRUE(relocator.canRelocate());
        const QString target = relocator.relocate();
        EXPECT_TRUE(QFileInfo(target + QStringLiteral("/bin/plumet")).isExecutable());
        EXPECT_TRUE(QFileInfo(desktop).isDir()) << "the Desktop stays";
        // Hidden entries are listed as well, so a leftover with a leading dot would be noticed.
        // The expected names are in the sorted order entryList returns by default.
        EXPECT_EQ(QDir(desktop).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                  (QStringList{QStringLiteral("Old"), QStringLiteral("Projects")}))
            << "nothing of Plumet's stays, the user's folders do";
        EXPECT_TRUE(QFileInfo(desktop + QStringLiteral("/Projects/2024")).isDir());
        const QString trash = home + QStringLiteral("/.local/share/Trash/files");
        const QStringList trashed = QDir(trash).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
        EXPECT_FALSE(trashed.contains(c.desktop));
        // kInstalledFiles has five names, so five separate entries are expected; the Desktop
        // trashed whole would have given one.
        EXPECT_EQ(trashed.size(), kInstalledFiles.size()) << trashed.join(u' ').toStdString();
        EXPECT_TRUE(QFileInfo::exists(trash + u'/' + id + QStringLiteral(".desktop")));
        EXPECT_TRUE(QFileInfo::exists(trash + u'/' + id + QStringLiteral(".svg")));
    }
}
