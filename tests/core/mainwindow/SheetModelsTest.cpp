/*
 * Checks the models behind the suitability warning sheet and the save permission sheet, with plain
 * callbacks and scripted folder panels in place of real dialogs. The callbacks append a word to a
 * list, so the tests compare both which ones ran and in what order. Onboarding tests build a model
 * from a location name, a stored path and a sandbox flag, then drive it through grant(),
 * askEachTime() and disappeared(). The model, the bookmarks and the test share one settings store,
 * which is how an answer given in the sheet becomes visible elsewhere.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>

#include "core/mainwindow/ActionsTestSupport.h"
#include "mainwindow/ResultsFooterModel.h"
#include "mainwindow/SavePermissionOnboardingModel.h"
#include "mainwindow/SuitabilityWarningSheetModel.h"

using namespace Qt::StringLiterals;

namespace {

using Answer = SuitabilityWarningSheetModel::Answer;

// The wording is singular for exactly one image; zero takes the plural text. The list height is 8
// plus 56 per row and stops growing at five rows: 3 gives 8 + 3 * 56 = 176, while 5, 6 and 40 give
// 288.
TEST(SuitabilityWarningSheetModel, TitleAndListHeightFollowTheCount) {
    EXPECT_EQ(SuitabilityWarningSheetModel::title(1), u"This image won't trace well"_s);
    EXPECT_EQ(SuitabilityWarningSheetModel::title(2), u"Some of these images won't trace well"_s);
    EXPECT_EQ(SuitabilityWarningSheetModel::title(0), u"Some of these images won't trace well"_s);
    const std::pair<int, int> heights[] = {{0, 8}, {1, 64}, {3, 176}, {5, 288}, {6, 288}, {40, 288}};
    for (const auto& [count, height] : heights)
        EXPECT_EQ(SuitabilityWarningSheetModel::listMaxHeight(count), height) << count;
}

TEST(SuitabilityWarningSheetModel, ButtonsCallSuppressCloseAndTheAnswerInOrder) {
    struct Case {
        bool ticked;
        Answer answer;
        QStringList calls;
    };
    // A ticked box puts "suppress" first, then "close" comes before the answer's own callback. The
    // sheet is thus told to close before skipping or converting begins, and both answers honour
    // the tick.
    const Case cases[] = {
        {false, Answer::skip, {u"close"_s, u"skip"_s}},
        {true, Answer::convertAnyway, {u"suppress"_s, u"close"_s, u"convert"_s}},
        {true, Answer::skip, {u"suppress"_s, u"close"_s, u"skip"_s}},
        {false, Answer::convertAnyway, {u"close"_s, u"convert"_s}},
    };
    for (const Case& c : cases) {
        QStringList calls;
        // The order of these lambdas is convert, skip, suppress, close, which differs from the
        // order in which the model calls them.
        SuitabilityWarningSheetModel model(
            {}, {[&] { calls << u"convert"_s; }, [&] { calls << u"skip"_s; }, [&] { calls << u"suppress"_s; },
                 [&] { calls << u"close"_s; }});
        model.setStopWarning(c.ticked);
        model.answer(c.answer);
        // A second way out (the dialog closing after the button) adds nothing.
        model.answer(Answer::skip);
        EXPECT_EQ(calls, c.calls) << c.ticked;
    }
}

// The second task is never given a suitability, so reason() has to cope with a missing grade and
// return an empty string.
TEST(SuitabilityWarningSheetModel, ReasonIsEmptyWithoutAGrade) {
    QueueFixture fx;
    fx.add(2);
    const auto tasks = fx.queue.tasks();
    Suitability poor;
    poor.grade = Suitability::Grade::poor;
    poor.reason = u"Looks like a photograph"_s;
    tasks[0]->setSuitability(poor);
    EXPECT_EQ(SuitabilityWarningSheetModel::reason(*tasks[0]), u"Looks like a photograph"_s);
    EXPECT_EQ(SuitabilityWarningSheetModel::reason(*tasks[1]), QString());
}

class OnboardingTest : public ::testing::Test {
protected:
    // Every model made here writes to the same calls list and uses the same store and bookmarks. A
    // test that makes a second model must clear calls first if it wants to compare that model's
    // calls alone.
    std::unique_ptr<SavePermissionOnboardingModel> make(const QString& location, const QString& path,
                                                        bool sandboxed) {
        return std::make_unique<SavePermissionOnboardingModel>(
            location, path, sandboxed, store(), bookmarks,
            SavePermissionOnboardingModel::Callbacks{
                [this] { calls << u"allow"_s; }, [this] { calls << u"cancel"_s; },
                [this] { calls << u"close"_s; }, [this] { calls << u"dismiss"_s; }});
    }
    SettingsStore& store() { return settings.store(); }

    // Must stay declared before bookmarks, whose initializer takes the store from it; members are
    // initialized in declaration order.
    IsolatedSettings settings;
    ScriptedBookmarks bookmarks{settings.store()};
    QStringList calls;
    QTemporaryDir temp;
};

TEST_F(OnboardingTest, TextsFollowTheSaveLocation) {
    using S = SavePermissionOnboardingModel::Symbol;
    // With "custom" and no stored path the text is generic and the button asks for a folder. Once
    // a path is stored, that path itself is shown.
    const auto custom = make(u"custom"_s, QString(), true);
    EXPECT_EQ(custom->header(),
              u"Plumet is sandboxed, so it needs your permission before it can save files."_s);
    EXPECT_EQ(custom->locationText(), u"A custom folder"_s);
    EXPECT_EQ(custom->locationSymbol(), S::folderPerson);
    EXPECT_EQ(custom->primaryTitle(), u"Choose Folder\u2026"_s);
    EXPECT_EQ(custom->rows(),
              (QList<SavePermissionOnboardingModel::Row>{
                  {S::folderPlus, u"You'll be asked to choose a folder Plumet may write to"_s},
                  {S::checkmarkCircle, u"This permission is remembered for future saves"_s}}));
    EXPECT_EQ(make(u"custom"_s, u"/data/Exports"_s, true)->locationText(), u"/data/Exports"_s);

    const auto alongside = make(u"alongside"_s, u"/x"_s, true);
    EXPECT_EQ(alongside->locationText(), u"Alongside original files"_s);
    EXPECT_EQ(alongside->primaryTitle(), u"Got It"_s);
    ASSERT_EQ(alongside->rows().size(), 3);
    EXPECT_EQ(alongside->rows().first().text, u"Converted SVGs land next to the originals when possible"_s);
    EXPECT_EQ(alongside->rows().last().text,
              u"If saving alongside fails, you'll be asked where to put the file"_s);

    // A location name that is neither "custom" nor "alongside" falls to the generic texts. The
    // path "/x" is not shown for it, unlike for "custom".
    const auto other = make(u"downloads"_s, u"/x"_s, true);
    EXPECT_EQ(other->locationText(), u"Custom folder"_s);
    EXPECT_EQ(other->primaryTitle(), u"Continue"_s);
    EXPECT_EQ(other->rows().size(), 1);

    EXPECT_EQ(make(u"custom"_s, QString(), false)->header(),
              u"Plumet needs a folder it can write to before it can save files."_s);
}

TEST_F(OnboardingTest, CustomFolderThatResolvesGrantsWithoutAPanel) {
    // The bookmarks already resolve to a folder, so grant() finishes at once. The test does not
    // create this path: in the sandboxed case a resolved folder is enough, whereas the unsandboxed
    // case also needs it to be usable.
    bookmarks.folder = u"/somewhere"_s;
    const auto model = make(u"custom"_s, QString(), true);
    model->grant();
    EXPECT_EQ(bookmarks.panelsShown, 0);
    EXPECT_EQ(calls, (QStringList{u"allow"_s, u"close"_s}));
    // The sheet going away after a grant must not be taken for a dismissal, which would add
    // "dismiss" as a third call.
    model->disappeared();
    EXPECT_EQ(calls.size(), 2);
}

TEST_F(OnboardingTest, CancelledPanelKeepsTheSheetOpen) {
    const auto model = make(u"custom"_s, QString(), true);
    // The spy is attached before grant() so that it catches both changes: one when granting begins
    // and one when the panel is cancelled. The ignored second grant() in between adds none, hence
    // a count of 2.
    QSignalSpy granting(model.get(), &SavePermissionOnboardingModel::grantingChanged);
    model->grant();
    EXPECT_TRUE(model->isGrantingPermission());
    model->grant();  // the button is off while granting
    EXPECT_EQ(bookmarks.panelsShown, 1);
    // An empty choice stands for a cancelled panel. It ends the granting state without calling
    // back, so the user can try again.
    bookmarks.choose(std::nullopt);
    EXPECT_FALSE(model->isGrantingPermission());
    EXPECT_EQ(granting.count(), 2);
    EXPECT_TRUE(calls.isEmpty());
}

TEST_F(OnboardingTest, AlongsideIsAcknowledgedOnce) {
    const auto model = make(u"alongside"_s, QString(), true);
    model->grant();
    // Granting for "alongside" records in the settings that the explanation was seen; no folder is
    // involved.
    EXPECT_TRUE(store().boolValue(u"hasSeenAlongsideExplanation"_s));
    EXPECT_EQ(calls, (QStringList{u"allow"_s, u"close"_s}));
    model->disappeared();
    EXPECT_EQ(calls, (QStringList{u"allow"_s, u"close"_s}));
}

TEST_F(OnboardingTest, OtherLocationsContinue) {
    const auto model = make(u"downloads"_s, QString(), true);
    model->grant();
    EXPECT_EQ(calls, (QStringList{u"allow"_s, u"close"_s}));
}

// Escape or the window's close only dismisses; "Use Ask Each Time" is an
// answer of its own. Either is told once.
TEST_F(OnboardingTest, GoingAwayWithoutAGrantDismissesOnceAndAskingEachTimeIsItsOwnAnswer) {
    const auto dismissed = make(u"alongside"_s, QString(), true);
    dismissed->disappeared();
    dismissed->disappeared();
    EXPECT_EQ(calls, QStringList{u"dismiss"_s});
    // A dismissal must leave the flag unset, since the explanation was not acknowledged.
    EXPECT_FALSE(store().contains(u"hasSeenAlongsideExplanation"_s));

    calls.clear();
    const auto asked = make(u"custom"_s, QString(), false);
    asked->askEachTime();
    // After askEachTime() the sheet has its answer, so its disappearance adds no "dismiss" to the
    // "cancel".
    asked->disappeared();
    EXPECT_EQ(calls, QStringList{u"cancel"_s});
}

TEST_F(OnboardingTest, UnsandboxedNeedsAUsableFolder) {
    // A stored folder that is gone does not count; the panel opens.
    bookmarks.folder = temp.filePath(u"gone"_s);
    auto model = make(u"custom"_s, QString(), false);
    model->grant();
    EXPECT_EQ(bookmarks.panelsShown, 1);
    // Ends the open panel with no choice before the model that asked for it is replaced below.
    bookmarks.choose(std::nullopt);

    // A writable one does.
    bookmarks.folder = temp.path();
    calls.clear();
    model = make(u"custom"_s, QString(), false);
    model->grant();
    // The count carries over from the first model because the bookmarks are shared; staying at 1
    // shows that no second panel opened.
    EXPECT_EQ(bookmarks.panelsShown, 1);
    EXPECT_EQ(calls, (QStringList{u"allow"_s, u"close"_s}));

    EXPECT_TRUE(SavePermissionOnboardingModel::isUsableFolder(temp.path()));
    EXPECT_FALSE(SavePermissionOnboardingModel::isUsableFolder(QString()));
    const QString file = temp.filePath(u"file.txt"_s);
    // Opening for writing creates an empty file, giving a path that exists but is not a directory.
    QFile(file).open(QIODevice::WriteOnly);
    EXPECT_FALSE(SavePermissionOnboardingModel::isUsableFolder(file));
    const QString readOnly = temp.filePath(u"ro"_s);
    QDir().mkpath(readOnly);
    QFile::setPermissions(readOnly, QFile::ReadOwner | QFile::ExeOwner);
    // Root may write whatever the permission bits say, so the read-only check means nothing when
    // the tests run as root.
    if (::geteuid() != 0) {
        EXPECT_FALSE(SavePermissionOnboardingModel::isUsableFolder(readOnly));
    }
    // Gives the write permission back before the temporary directory is cleaned up.
    QFile::setPermissions(readOnly, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

// The footer and the sheet have separate bookmarks over one store, so the footer can learn of the
// chosen folder through the settings alone. Its label goes from the generic "Custom folder" to the
// folder's last path component, "Posters".
TEST_F(OnboardingTest, FreshSettingsUnsandboxedChosenFolderNamesTheFooter) {
    QueueFixture fx;
    ScriptedBookmarks footerBookmarks{fx.settings.store()};
    ResultsFooterModel footer{fx.queue, fx.settings.store(), footerBookmarks};
    ScriptedBookmarks sheetBookmarks{fx.settings.store()};
    QStringList seen;
    SavePermissionOnboardingModel model(
        u"custom"_s, QString(), false, fx.settings.store(), sheetBookmarks,
        {[&] { seen << u"allow"_s; }, [&] { seen << u"cancel"_s; }, [&] { seen << u"close"_s; }, {}});
    EXPECT_EQ(model.header(), u"Plumet needs a folder it can write to before it can save files."_s);
    EXPECT_EQ(model.locationText(), u"A custom folder"_s);
    EXPECT_EQ(model.primaryTitle(), u"Choose Folder\u2026"_s);
    EXPECT_EQ(footer.locationItems().first().label, u"Custom folder"_s);

    model.grant();
    // The panel opened by grant() is answered here; "allow" and "close" follow the choice, not the
    // click.
    sheetBookmarks.choose(temp.filePath(u"Posters"_s));

    EXPECT_EQ(seen, (QStringList{u"allow"_s, u"close"_s}));
    EXPECT_EQ(footer.locationItems().first().label, u"Posters"_s);
}

}  // namespace
