/*
 * Checks how the chosen save folder is stored, found again and forgotten, inside and outside a
 * sandbox. Outside it, the plain path in the settings is all that counts, and it is returned
 * without a look at the disk. Inside it, the encoded bookmark decides: it is decoded and checked
 * against the folder on disk, then accepted, replaced when stale, or removed together with the
 * path when it cannot be resolved. The tests choose a folder through a scripted panel or write the
 * keys directly, then read the settings store and the captured log to see which way was taken.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include "CapturedLog.h"
#include "batch/FolderPanelPresenter.h"
#include "batch/SecurityScopedBookmarkManager.h"
#include "core/IsolatedSettings.h"
#include "shell/Log.h"

using namespace Qt::StringLiterals;

namespace {

// This category and the keys below must match what the manager uses. With a key that differs, the
// checks that a key is absent would pass without testing anything.
const QString bookmarkCategory = u"kiln.support.SecurityScopedBookmarkManager"_s;
const QString bookmarkKey = u"customFolderBookmark"_s;
const QString pathKey = u"customFolderURL"_s;
const QString downloadsKey = u"downloadsFolderBookmark"_s;

class ScriptedFolderPanel final : public FolderPanelPresenter {
public:
    void present(const FolderPanelRequest& request, Completion done) override {
        requests.append(request);
        // Answers within the call, so `selectCustomFolder` has run its callback by the time it
        // returns.
        done(answer);
    }
    // Left unset, it stands for a cancelled panel.
    std::optional<QString> answer;
    QList<FolderPanelRequest> requests;
};

// A manager whose folder access can be refused, as a sandbox could.
class Manager final : public SecurityScopedBookmarkManager {
public:
    Manager(SettingsStore* store, bool sandboxed)
        : SecurityScopedBookmarkManager(store, [sandboxed] { return sandboxed; }) {}
    bool refuseAccess = false;

protected:
    // Can only take access away: unless refused, the real check still decides.
    bool canWriteFolder(const QString& folder) const override {
        return !refuseAccess && SecurityScopedBookmarkManager::canWriteFolder(folder);
    }
};

class BookmarkTest : public ::testing::Test {
protected:
    SettingsStore& store() { return settings.store(); }
    // Gives the path of a folder that exists, as creating a bookmark in the sandbox needs one.
    QString makeFolder(const QString& name) {
        const QString path = dir.filePath(name);
        QDir().mkpath(path);
        return path;
    }

    IsolatedSettings settings;
    QTemporaryDir dir;
    CapturedLog log;
};

TEST_F(BookmarkTest, OutsideTheSandboxOnlyThePathIsKeptAndNeverChecked) {
    Manager manager(&store(), false);
    ScriptedFolderPanel panel;
    manager.setFolderPanel(&panel);
    const QString folder = makeFolder(u"out"_s);
    panel.answer = folder;
    std::optional<bool> chosen;
    manager.selectCustomFolder([&](bool ok) { chosen = ok; });
    EXPECT_EQ(chosen, true);
    ASSERT_EQ(panel.requests.size(), 1);
    EXPECT_EQ(panel.requests[0].title, u"Select Save Location"_s);
    EXPECT_EQ(panel.requests[0].prompt, u"Choose"_s);
    EXPECT_EQ(panel.requests[0].message, u"Choose a folder where converted files will be saved"_s);
    EXPECT_FALSE(store().contains(bookmarkKey));
    EXPECT_EQ(store().stringValue(pathKey), folder);

    // With the folder gone, the three calls below still give its path, and access is reported as
    // started.
    ASSERT_TRUE(QDir(folder).removeRecursively());
    EXPECT_EQ(manager.resolveCustomFolder(), std::optional<QString>(folder));
    EXPECT_EQ(manager.startAccessingCustomFolder(), std::make_pair(std::optional<QString>(folder), true));
    EXPECT_EQ(manager.customFolderPath(), std::optional<QString>(folder));
    EXPECT_TRUE(log.texts(bookmarkCategory).isEmpty());

    // An empty path counts as no folder, so there is nothing to resolve and no access.
    store().setValue(pathKey, QString());
    EXPECT_EQ(manager.resolveCustomFolder(), std::nullopt);
    EXPECT_EQ(manager.startAccessingCustomFolder(), std::make_pair(std::optional<QString>(), false));
}

TEST_F(BookmarkTest, ACancelledPanelStoresNothing) {
    // Both modes share one store. It stays empty after the first round, so the second starts from
    // the same state.
    for (bool sandboxed : {false, true}) {
        Manager manager(&store(), sandboxed);
        ScriptedFolderPanel panel;
        manager.setFolderPanel(&panel);
        std::optional<bool> chosen;
        manager.selectCustomFolder([&](bool ok) { chosen = ok; });
        EXPECT_EQ(chosen, false);
        EXPECT_FALSE(store().contains(bookmarkKey));
        EXPECT_FALSE(store().contains(pathKey));
    }
}

TEST_F(BookmarkTest, SandboxedTheBookmarkResolvesToTheFolder) {
    Manager manager(&store(), true);
    ScriptedFolderPanel panel;
    manager.setFolderPanel(&panel);
    const QString folder = makeFolder(u"in"_s);
    panel.answer = folder;
    manager.selectCustomFolder([](bool) {});
    ASSERT_TRUE(store().contains(bookmarkKey));
    EXPECT_EQ(store().stringValue(pathKey), folder);
    // The log does not carry the bare path; the expected line is built with the same
    // `Log::privateText`.
    EXPECT_EQ(log.texts(bookmarkCategory),
              QStringList{u"Created bookmark for: "_s + Log::privateText(folder)});

    EXPECT_EQ(manager.resolveCustomFolder(), std::optional<QString>(folder));
    EXPECT_EQ(manager.startAccessingCustomFolder(), std::make_pair(std::optional<QString>(folder), true));
    manager.stopAccessing(folder);

    manager.refuseAccess = true;
    // The folder is still returned when access is refused, so a caller has to look at the flag and
    // not at whether a path came back.
    EXPECT_EQ(manager.startAccessingCustomFolder(), std::make_pair(std::optional<QString>(folder), false));
    EXPECT_EQ(log.texts(bookmarkCategory).last(), u"Failed to start accessing security-scoped resource"_s);
}

// In the sandbox a path without a bookmark grants nothing. Unlike a bookmark that fails to
// resolve, it is left in the store, since there was no bookmark to clear.
TEST_F(BookmarkTest, SandboxedAPathAloneIsNoFolder) {
    Manager manager(&store(), true);
    store().setValue(pathKey, makeFolder(u"left"_s));
    EXPECT_EQ(manager.resolveCustomFolder(), std::nullopt);
    EXPECT_EQ(log.texts(bookmarkCategory), QStringList{u"No custom folder bookmark found"_s});
    EXPECT_TRUE(store().contains(pathKey));
}

// Each case plants a bookmark that fails at a different point: the data does not decode, the path
// does not exist, or the path is not a folder. All of them must end the same way, with both keys
// removed and two log lines.
TEST_F(BookmarkTest, SandboxedAnUnresolvableBookmarkIsForgotten) {
    struct Case {
        const char* name;
        std::function<QByteArray(const QString& folder)> data;
    };
    const Case cases[] = {
        {"undecodable data", [](const QString&) { return QByteArray("not a bookmark"); }},
        {"the folder deleted",
         [](const QString& folder) {
             // A well-formed record for a path that was never made, so decoding succeeds and the
             // look at the disk has to fail.
             const auto record = SecurityScopedBookmarkManager::BookmarkRecord{folder + u"/gone"_s, 1, 2};
             return SecurityScopedBookmarkManager::encodeBookmark(record);
         }},
        {"a file where the folder was",
         [](const QString& folder) {
             // Opening for writing creates the file, so the recorded path exists but is not a
             // directory.
             QFile file(folder + u"/file"_s);
             (void)file.open(QIODevice::WriteOnly);
             return SecurityScopedBookmarkManager::encodeBookmark({file.fileName(), 1, 2});
         }},
    };
    Manager manager(&store(), true);
    const QString folder = makeFolder(u"base"_s);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        store().setValue(bookmarkKey, c.data(folder));
        // Set so that its removal can be seen; with no path stored, the check below would hold
        // anyway.
        store().setValue(pathKey, folder);
        // A new capture for each case, so the count of two does not include lines from the case
        // before.
        CapturedLog lines;
        EXPECT_EQ(manager.resolveCustomFolder(), std::nullopt);
        EXPECT_FALSE(store().contains(bookmarkKey));
        EXPECT_FALSE(store().contains(pathKey));
        const QStringList texts = lines.texts(bookmarkCategory);
        ASSERT_EQ(texts.size(), 2);
        EXPECT_TRUE(texts[0].startsWith(u"Failed to resolve bookmark: "_s));
        EXPECT_EQ(texts[1], u"Cleared custom folder bookmark"_s);
        // The second call finds no bookmark at all and logs that instead of failing to resolve
        // again.
        EXPECT_EQ(manager.resolveCustomFolder(), std::nullopt);
        EXPECT_EQ(lines.texts(bookmarkCategory).last(), u"No custom folder bookmark found"_s);
    }
}

TEST_F(BookmarkTest, SandboxedADeletedFolderIsForgotten) {
    Manager manager(&store(), true);
    const QString folder = makeFolder(u"deleted"_s);
    // Unlike the records built by hand above, this bookmark is made from a real folder and was
    // valid until the folder was removed.
    manager.createBookmark(folder);
    ASSERT_TRUE(QDir(folder).removeRecursively());
    EXPECT_EQ(manager.resolveCustomFolder(), std::nullopt);
    EXPECT_FALSE(store().contains(bookmarkKey));
    EXPECT_FALSE(store().contains(pathKey));
    EXPECT_EQ(manager.resolveCustomFolder(), std::nullopt);
    EXPECT_EQ(log.texts(bookmarkCategory).last(), u"No custom folder bookmark found"_s);
}

TEST_F(BookmarkTest, SandboxedAFolderMadeAgainIsAStaleBookmarkReplaced) {
    Manager manager(&store(), true);
    const QString folder = makeFolder(u"moved"_s);
    manager.createBookmark(folder);
    const QByteArray before = store().dataValue(bookmarkKey);
    // Renamed away, and a new folder made under the old name.
    ASSERT_TRUE(QDir().rename(folder, dir.filePath(u"elsewhere"_s)));
    // The first folder lives on under its new name, so this is a different directory at the same
    // path. The path alone would not show that the bookmark is stale.
    makeFolder(u"moved"_s);
    // A wrong path on purpose: renewing the bookmark must also write the right one back.
    store().setValue(pathKey, u"/somewhere/else"_s);

    CapturedLog lines;
    EXPECT_EQ(manager.resolveCustomFolder(), std::optional<QString>(folder));
    const QByteArray after = store().dataValue(bookmarkKey);
    EXPECT_NE(after, before);
    EXPECT_EQ(store().stringValue(pathKey), folder);
    const auto record = SecurityScopedBookmarkManager::decodeBookmark(after);
    ASSERT_TRUE(record);
    // The path is the same as before, so what sets the new bookmark apart from the old one lies in
    // the rest of the record.
    EXPECT_EQ(record->path, folder);
    EXPECT_EQ(lines.texts(bookmarkCategory),
              (QStringList{u"Bookmark is stale, recreating..."_s,
                           u"Created bookmark for: "_s + Log::privateText(folder)}));

    // Fresh again: resolves without a word.
    CapturedLog quiet;
    EXPECT_EQ(manager.resolveCustomFolder(), std::optional<QString>(folder));
    EXPECT_TRUE(quiet.texts(bookmarkCategory).isEmpty());
}

TEST_F(BookmarkTest, SandboxedAFailedCreationKeepsTheOldKeysButStillCompletes) {
    Manager manager(&store(), true);
    ScriptedFolderPanel panel;
    manager.setFolderPanel(&panel);
    const QString folder = makeFolder(u"kept"_s);
    manager.createBookmark(folder);
    const QByteArray before = store().dataValue(bookmarkKey);
    // Never created, so no bookmark can be made for it.
    panel.answer = dir.filePath(u"missing"_s);
    std::optional<bool> chosen;
    manager.selectCustomFolder([&](bool ok) { chosen = ok; });
    // True means that a folder was picked, not that it was stored: the bookmark and the path still
    // belong to the earlier folder, and only the log tells of the failure.
    EXPECT_EQ(chosen, true);
    EXPECT_EQ(store().dataValue(bookmarkKey), before);
    EXPECT_EQ(store().stringValue(pathKey), folder);
    EXPECT_TRUE(log.texts(bookmarkCategory).last().startsWith(u"Failed to create bookmark: "_s));
}

TEST_F(BookmarkTest, ClearingRemovesTheKeysAndAlwaysLogs) {
    Manager manager(&store(), false);
    manager.clearAllBookmarks();
    // Logged even though the store held none of the keys.
    EXPECT_EQ(log.texts(bookmarkCategory), QStringList{u"Cleared all security-scoped bookmarks"_s});

    for (const QString& key : {bookmarkKey, pathKey, downloadsKey}) store().setValue(key, u"x"_s);
    // Removes the custom folder's bookmark and path but leaves the downloads bookmark, which only
    // `clearAllBookmarks` takes out.
    manager.clearCustomFolder();
    EXPECT_FALSE(store().contains(bookmarkKey));
    EXPECT_FALSE(store().contains(pathKey));
    EXPECT_TRUE(store().contains(downloadsKey));
    manager.clearAllBookmarks();
    EXPECT_FALSE(store().contains(downloadsKey));
    EXPECT_EQ(log.texts(bookmarkCategory),
              (QStringList{u"Cleared all security-scoped bookmarks"_s, u"Cleared custom folder bookmark"_s,
                           u"Cleared all security-scoped bookmarks"_s}));
}

// The path key belongs to the custom folder alone. A bookmark made under another key must not
// touch it, or the downloads folder would become the custom save folder.
TEST_F(BookmarkTest, AnotherKeyStoresOnlyTheBookmark) {
    Manager manager(&store(), true);
    const QString folder = makeFolder(u"downloads"_s);
    manager.createBookmark(folder, downloadsKey);
    EXPECT_TRUE(store().contains(downloadsKey));
    EXPECT_FALSE(store().contains(pathKey));
    Manager outside(&store(), false);
    // Outside the sandbox the path is what gets stored for the custom folder, so this mode too
    // must leave it alone for another key.
    outside.createBookmark(folder, downloadsKey);
    EXPECT_FALSE(store().contains(pathKey));
}

}  // namespace
