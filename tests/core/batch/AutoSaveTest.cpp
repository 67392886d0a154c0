#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "CapturedLog.h"
#include "QueueTestSupport.h"
#include "SaveTestSupport.h"
#include "batch/SecurityScopedBookmarkManager.h"

using namespace Qt::StringLiterals;

namespace {

const QByteArray svg = "<svg xmlns=\"http://www.w3.org/2000/svg\"/>";

enum class Folder { none, custom, brokenCustom, nestedCustom };
enum class Where { nothing, source, custom, nestedCustom, chosen, preserved };

struct SaveCase {
    const char* title;
    bool sandboxed;
    const char* location;
    Folder folder;
    bool preserved;
    std::optional<bool> panelAnswers;  // none: no dialog expected; else whether it picks a file
    Where savedTo;
    std::optional<QString> saveError;
    QStringList logged;  // expected among the queue's lines, in order
};

class AutoSaveTable : public testing::TestWithParam<SaveCase>, public QueueFixture {
protected:
    QString read(const QString& path) const {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }
    QTemporaryDir sourceDir, customDir, otherDir;
    ScriptedSavePanel panel;
    CapturedLog log;
};

QStringList orderedSubset(const QStringList& lines, const QStringList& wanted) {
    QStringList found;
    qsizetype from = 0;
    for (const QString& want : wanted) {
        for (qsizetype i = from; i < lines.size(); ++i) {
            if (lines[i] == want) {
                found.append(want);
                from = i + 1;
                break;
            }
        }
    }
    return found;
}

}  // namespace

TEST_P(AutoSaveTable, SavesOrAsks) {
    const SaveCase& c = GetParam();
    SecurityScopedBookmarkManager bookmarks(&settings.store(), [&] { return c.sandboxed; });
    queue.setBookmarkManager(&bookmarks);
    queue.setSandboxed(c.sandboxed);
    settings.store().setValue(u"saveLocation"_s, QString::fromUtf8(c.location));
    const QString nested = customDir.filePath(u"a/b"_s);
    switch (c.folder) {
        case Folder::none:
            break;
        case Folder::custom:
            bookmarks.createBookmark(customDir.path());
            break;
        case Folder::nestedCustom:
            settings.store().setValue(u"customFolderURL"_s, nested);
            break;
        case Folder::brokenCustom: {
            // A folder below a plain file can never be made.
            QFile file(customDir.filePath(u"file"_s));
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            settings.store().setValue(u"customFolderURL"_s, customDir.filePath(u"file/sub"_s));
            break;
        }
    }
    // The source's folder already holds photo.svg.
    QFile existing(sourceDir.filePath(u"photo.svg"_s));
    ASSERT_TRUE(existing.open(QIODevice::WriteOnly));
    existing.write("old");
    existing.close();

    add(0);
    queue.addTasks({QUrl::fromLocalFile(sourceDir.filePath(u"photo.png"_s))}, ConversionSettings::defaults(),
                   u"Balanced"_s, false);
    const ProcessingTaskPtr task = queue.tasks()[0];
    const QString preserved = otherDir.filePath(u"kept.svg"_s);
    if (c.preserved) {
        QFile old(preserved);
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("old");
        task->setPreservedSavePath(QUrl::fromLocalFile(preserved));
    }
    const QString chosen = otherDir.filePath(u"chosen.svg"_s);
    if (c.panelAnswers) panel.autoAnswer = *c.panelAnswers ? std::optional<QString>(chosen) : std::nullopt;

    QFuture<AsyncImageProcessingQueue::SaveOutcome> saving = queue.autoSave(svg, task, u"Balanced"_s);
    ASSERT_TRUE(settle([&] { return saving.isFinished(); }));
    const AsyncImageProcessingQueue::SaveOutcome outcome = saving.result();

    if (c.panelAnswers) {
        ASSERT_EQ(panel.requests.size(), 1);
        EXPECT_EQ(panel.requests[0].directory, sourceDir.path());
        EXPECT_EQ(panel.requests[0].message, u"Choose where to save the converted file"_s);
    } else {
        EXPECT_TRUE(panel.requests.isEmpty());
    }
    QString expected;
    switch (c.savedTo) {
        case Where::nothing:
            break;
        case Where::source:
            expected = sourceDir.filePath(u"photo (1).svg"_s);
            break;
        case Where::custom:
            expected = customDir.filePath(u"photo.svg"_s);
            break;
        case Where::nestedCustom:
            expected = QDir(nested).filePath(u"photo.svg"_s);
            break;
        case Where::chosen:
            expected = chosen;
            break;
        case Where::preserved:
            expected = preserved;
            break;
    }
    if (expected.isEmpty()) {
        EXPECT_FALSE(outcome.savedPath);
    } else {
        EXPECT_EQ(outcome.savedPath, QUrl::fromLocalFile(expected));
        EXPECT_EQ(read(expected), QString::fromUtf8(svg));
    }
    EXPECT_EQ(outcome.saveError, c.saveError);
    EXPECT_EQ(read(sourceDir.filePath(u"photo.svg"_s)), u"old"_s);
    const QStringList lines = log.texts(u"plumet.queue"_s);
    EXPECT_EQ(orderedSubset(lines, c.logged), c.logged) << lines.join(u'\n').toStdString();
}

const QString cancelled = u"Save cancelled. Use 'Save Now' to save the file."_s;
const QString notSaved = u"File not saved. Use 'Save Now' button when ready."_s;
const QStringList fallbackLines = {u"Error domain: POSIX"_s,
                                   u"All automatic save options failed - showing save panel..."_s};

INSTANTIATE_TEST_SUITE_P(
    Table, AutoSaveTable,
    testing::Values(
        SaveCase{"outsideAlongside",
                 false,
                 "alongside",
                 Folder::none,
                 false,
                 std::nullopt,
                 Where::source,
                 std::nullopt,
                 {u"Auto-saved SVG to: <private>"_s}},
        SaveCase{"outsideCustomSandboxWaysNotTaken",
                 false,
                 "custom",
                 Folder::custom,
                 false,
                 std::nullopt,
                 Where::custom,
                 std::nullopt,
                 {u"Auto-saved SVG to: <private>"_s}},
        SaveCase{"outsideNestedFolderIsCreated",
                 false,
                 "custom",
                 Folder::nestedCustom,
                 false,
                 std::nullopt,
                 Where::nestedCustom,
                 std::nullopt,
                 {}},
        SaveCase{
            "outsideAskCancelled", false, "ask", Folder::none, false, false, Where::nothing, cancelled, {}},
        SaveCase{
            "outsideAskChosen", false, "ask", Folder::none, false, true, Where::chosen, std::nullopt, {}},
        SaveCase{"outsideWriteFails",
                 false,
                 "custom",
                 Folder::brokenCustom,
                 false,
                 false,
                 Where::nothing,
                 notSaved,
                 {u"Error domain: POSIX"_s, u"Error code: 20"_s,
                  u"All automatic save options failed - showing save panel..."_s}},
        SaveCase{"outsideWriteFailsPanelChosen", false, "custom", Folder::brokenCustom, false, true,
                 Where::chosen, std::nullopt, fallbackLines},
        SaveCase{"outsidePreservedPathIsReplaced",
                 false,
                 "ask",
                 Folder::none,
                 true,
                 true,
                 Where::chosen,
                 std::nullopt,
                 {}},
        SaveCase{"preservedPathWrittenOver",
                 false,
                 "alongside",
                 Folder::none,
                 true,
                 std::nullopt,
                 Where::preserved,
                 std::nullopt,
                 {}},
        SaveCase{"sandboxCustomWithoutFolder",
                 true,
                 "custom",
                 Folder::none,
                 false,
                 false,
                 Where::nothing,
                 notSaved,
                 {u"No valid bookmark for custom folder"_s, u"Error domain: POSIX"_s, u"Error code: 13"_s,
                  u"All automatic save options failed - showing save panel..."_s}},
        SaveCase{"sandboxCustom",
                 true,
                 "custom",
                 Folder::custom,
                 false,
                 std::nullopt,
                 Where::custom,
                 std::nullopt,
                 {u"Auto-saved SVG to custom folder: <private>"_s}},
        SaveCase{"sandboxAlongside",
                 true,
                 "alongside",
                 Folder::none,
                 false,
                 std::nullopt,
                 Where::source,
                 std::nullopt,
                 {u"Auto-saved SVG successfully"_s}},
        SaveCase{
            "sandboxAskCancelled", true, "ask", Folder::none, false, false, Where::nothing, cancelled, {}},
        SaveCase{"sandboxPreservedPath",
                 true,
                 "downloads",
                 Folder::none,
                 true,
                 std::nullopt,
                 Where::preserved,
                 std::nullopt,
                 {u"Auto-saved SVG to: <private>"_s}}),
    [](const auto& info) { return std::string(info.param.title); });

TEST_F(AutoSaveTable, TheAskDialogOffersTheChosenName) {
    settings.store().setValue(u"saveLocation"_s, u"ask"_s);
    queue.addTasks({QUrl::fromLocalFile(sourceDir.filePath(u"photo.png"_s))}, ConversionSettings::defaults(),
                   u"Balanced"_s, false);
    QFile existing(sourceDir.filePath(u"photo.svg"_s));
    ASSERT_TRUE(existing.open(QIODevice::WriteOnly));
    panel.autoAnswer = std::optional<QString>();
    auto saving = queue.autoSave(svg, queue.tasks()[0], u"Balanced"_s);
    ASSERT_TRUE(settle([&] { return saving.isFinished(); }));
    ASSERT_EQ(panel.requests.size(), 1);
    EXPECT_EQ(panel.requests[0].suggestedName, u"photo (1).svg"_s);
}

TEST_F(AutoSaveTable, TwoTasksNeedingTheDialogGetOneAfterTheOther) {
    settings.store().setValue(u"saveLocation"_s, u"ask"_s);
    queue.addTasks({QUrl::fromLocalFile(sourceDir.filePath(u"a.png"_s)),
                    QUrl::fromLocalFile(sourceDir.filePath(u"b.png"_s))},
                   ConversionSettings::defaults(), u"Balanced"_s, false);
    auto first = queue.autoSave(svg, queue.tasks()[0], u"Balanced"_s);
    auto second = queue.autoSave(svg, queue.tasks()[1], u"Balanced"_s);
    ASSERT_EQ(panel.requests.size(), 1);
    EXPECT_EQ(panel.requests[0].suggestedName, u"a.svg"_s);
    panel.answer(otherDir.filePath(u"a.svg"_s));
    ASSERT_TRUE(settle([&] { return panel.requests.size() == 2; }));
    EXPECT_EQ(panel.requests[1].suggestedName, u"b.svg"_s);
    panel.answer(std::nullopt);
    ASSERT_TRUE(settle([&] { return first.isFinished() && second.isFinished(); }));
    EXPECT_EQ(first.result().savedPath, QUrl::fromLocalFile(otherDir.filePath(u"a.svg"_s)));
    EXPECT_EQ(second.result().saveError, u"Save cancelled. Use 'Save Now' to save the file."_s);
}
