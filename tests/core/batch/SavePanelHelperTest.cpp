/*
 * Drives the save dialog helper with a scripted panel and a scripted alert instead of real
 * windows. `save` hands the panel a request and a completion and returns a future; the test then
 * answers with a path or with none, and the file is written, or the alert shown, within that
 * answer. A chosen path ends the future with that path once the file is written, while a cancel or
 * a failed write ends it with no value. The presenters are set through static calls, so the
 * fixture installs them before each test and takes them out afterwards.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <functional>
#include <optional>

#include "CapturedLog.h"
#include "batch/Alert.h"
#include "batch/SavePanelHelper.h"
#include "batch/SavePanelPresenter.h"

using namespace Qt::StringLiterals;

namespace {

const QString category = u"kiln.support.SavePanelHelper"_s;

// Remembers each request; the test answers it.
class ScriptedPanel final : public SavePanelPresenter {
public:
    void present(const SavePanelRequest& request, Completion done) override {
        requests.append(request);
        // Kept rather than called, so the future stays unfinished until the test calls `answer`.
        pending = std::move(done);
    }
    void answer(std::optional<QString> path) {
        Completion done = std::move(pending);
        // Cleared before the call, since `done` can present the next waiting dialog at once and
        // store a new completion here. Clearing it afterwards would lose that one. Call `answer`
        // only while a request is pending.
        pending = nullptr;
        done(std::move(path));
    }
    QList<SavePanelRequest> requests;
    Completion pending;
};

class ScriptedAlert final : public Alert {
public:
    void show(const Content& content, std::function<void()> closed) override {
        shown.append(content);
        // Closes at once, so a failed save is over by the time `answer` returns.
        closed();
    }
    QList<Content> shown;
};

class SavePanelHelperTest : public ::testing::Test {
protected:
    void SetUp() override { SavePanelHelper::setPresenters(&panel, &alert); }
    // Runs before the fixture's members are destroyed, so the helper is not left with pointers to
    // a dead panel or alert.
    void TearDown() override { SavePanelHelper::setPresenters(nullptr, nullptr); }

    static QByteArray read(const QString& path) {
        QFile file(path);
        // A file that cannot be opened reads the same as an empty one.
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    QTemporaryDir dir;
    ScriptedPanel panel;
    ScriptedAlert alert;
    CapturedLog log;
};

TEST_F(SavePanelHelperTest, OpensInTheFolderOfNearWithTheNameAndTheMessage) {
    const QString near = dir.filePath(u"photo.svg"_s);
    auto first = SavePanelHelper::save("<svg/>", u"photo.svg"_s, near);
    // The first dialog has to be answered before the second request reaches the panel.
    panel.answer(std::nullopt);
    auto second = SavePanelHelper::save("<svg/>", u"logo.svg"_s, near, u"Pick a place"_s);
    panel.answer(std::nullopt);
    ASSERT_EQ(panel.requests.size(), 2);
    const SavePanelRequest& request = panel.requests[0];
    EXPECT_EQ(request.title, u"Save Converted SVG"_s);
    EXPECT_EQ(request.prompt, u"Save"_s);
    EXPECT_EQ(request.suggestedName, u"photo.svg"_s);
    // `near` names a file, and the dialog opens in the folder that holds it. The suggested name
    // comes from its own argument: the second request offers logo.svg although `near` still ends
    // in photo.svg.
    EXPECT_EQ(request.directory, dir.path());
    EXPECT_EQ(request.message, u"Choose where to save your converted SVG file"_s);
    EXPECT_EQ(panel.requests[1].message, u"Pick a place"_s);
    EXPECT_EQ(panel.requests[1].suggestedName, u"logo.svg"_s);
}

TEST_F(SavePanelHelperTest, CancelGivesNoResultAndNoAlert) {
    auto future = SavePanelHelper::save("<svg/>", u"photo.svg"_s, dir.filePath(u"photo.svg"_s));
    EXPECT_FALSE(future.isFinished());
    panel.answer(std::nullopt);
    ASSERT_TRUE(future.isFinished());
    // A cancel is an ordinary result without a value; the future finishes and can be read.
    EXPECT_EQ(future.result(), std::nullopt);
    EXPECT_TRUE(alert.shown.isEmpty());
    EXPECT_EQ(log.texts(category), QStringList{u"User cancelled save panel"_s});
}

TEST_F(SavePanelHelperTest, WritesTheChosenFileAndGivesItsPath) {
    const QString target = dir.filePath(u"chosen.svg"_s);
    QFile old(target);
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write("old content");
    old.close();
    auto future = SavePanelHelper::save("<svg>new</svg>", u"photo.svg"_s, target);
    panel.answer(target);
    ASSERT_TRUE(future.isFinished());
    EXPECT_EQ(future.result(), std::optional<QString>(target));
    // The whole content is compared, so the earlier text must be replaced, not added to.
    EXPECT_EQ(read(target), "<svg>new</svg>");
    ASSERT_EQ(log.lines().size(), 1);
    EXPECT_EQ(log.lines()[0].type, QtInfoMsg);
    EXPECT_TRUE(log.lines()[0].text.startsWith(u"Successfully saved file via save panel to: "_s));
}

// A failed write is reported three ways: a critical alert, a critical log line and a finished
// future without a path. A caller that sees only the future cannot tell it from a cancel.
TEST_F(SavePanelHelperTest, AFailedWriteShowsTheAlertAndGivesNoResult) {
    // Below a regular file: no one can write there, root included.
    const QString file = dir.filePath(u"plain"_s);
    QFile plain(file);
    ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
    plain.close();
    auto future = SavePanelHelper::save("<svg/>", u"photo.svg"_s, file);
    panel.answer(file + u"/photo.svg"_s);
    ASSERT_TRUE(future.isFinished());
    EXPECT_EQ(future.result(), std::nullopt);
    ASSERT_EQ(alert.shown.size(), 1);
    const Alert::Content& shown = alert.shown[0];
    EXPECT_EQ(shown.messageText, u"Save Failed"_s);
    EXPECT_TRUE(shown.informativeText.startsWith(u"Unable to save the file: "_s));
    // Longer than the fixed opening, so some reason has to follow it.
    EXPECT_GT(shown.informativeText.size(), u"Unable to save the file: "_s.size());
    EXPECT_EQ(shown.buttonTitle, u"OK"_s);
    EXPECT_EQ(shown.style, Alert::Style::critical);
    ASSERT_EQ(log.lines().size(), 1);
    EXPECT_EQ(log.lines()[0].type, QtCriticalMsg);
    EXPECT_TRUE(log.lines()[0].text.startsWith(u"Failed to save file via save panel: "_s));
    EXPECT_EQ(read(file), QByteArray());
}

TEST_F(SavePanelHelperTest, ShowsOneDialogAtATime) {
    const QString first = dir.filePath(u"first.svg"_s);
    const QString second = dir.filePath(u"second.svg"_s);
    auto one = SavePanelHelper::save("1", u"first.svg"_s, first);
    auto two = SavePanelHelper::save("2", u"second.svg"_s, second);
    ASSERT_EQ(panel.requests.size(), 1);
    panel.answer(first);
    // The answer to the first dialog brings up the second within the same call; until then it was
    // held back and the panel had seen one request.
    ASSERT_EQ(panel.requests.size(), 2);
    EXPECT_EQ(panel.requests[1].suggestedName, u"second.svg"_s);
    EXPECT_TRUE(one.isFinished());
    // Each future follows its own dialog: the first has ended while the second still waits for its
    // answer.
    EXPECT_FALSE(two.isFinished());
    panel.answer(second);
    EXPECT_EQ(two.result(), std::optional<QString>(second));
    EXPECT_EQ(read(first), "1");
    EXPECT_EQ(read(second), "2");
}

}  // namespace
