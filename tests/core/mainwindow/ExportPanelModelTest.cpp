/*
 * Checks the model behind the export panel: its texts, the profile it starts with, whom it
 * notifies of a change, what it stores and which file name it proposes. The text and name
 * functions are static and are called with plain values. The tests that need state build a model
 * over a settings store, change its profile and read the exportProfile key back. Choosing a
 * profile notifies listeners at once, but the key is written only by a finish that was accepted
 * with a folder.
 */
#include <gtest/gtest.h>

#include <QSignalSpy>

#include "core/IsolatedSettings.h"
#include "mainwindow/ExportPanelModel.h"

using namespace Qt::StringLiterals;

namespace {

TEST(ExportPanelModel, FolderMessageNamesTheCountExceptForOne) {
    EXPECT_EQ(ExportPanelModel::folderMessage(1), u"Choose a folder for the exported SVG"_s);
    EXPECT_EQ(ExportPanelModel::folderMessage(2), u"Choose a folder for the 2 exported SVGs"_s);
    // Only a count of exactly 1 drops the number; zero takes the plural with its figure, as 2
    // does.
    EXPECT_EQ(ExportPanelModel::folderMessage(0), u"Choose a folder for the 0 exported SVGs"_s);
    // No group separator is put into the number: 1234 stays 1234.
    EXPECT_EQ(ExportPanelModel::folderMessage(1234), u"Choose a folder for the 1234 exported SVGs"_s);
}

TEST(ExportPanelModel, StartsAtTheGivenElseTheStoredProfile) {
    IsolatedSettings settings;
    struct Case {
        std::optional<QString> stored;
        std::optional<ExportProfile> given;
        ExportProfile expected;
    };
    // Stored names must match in exact case: "cutFile" is found, while "CutFile", an unknown name
    // and an empty one all fall back to standard. In the last row the given outline wins over the
    // stored layered.
    const Case cases[] = {
        {std::nullopt, std::nullopt, ExportProfile::standard},
        {u"cutFile"_s, std::nullopt, ExportProfile::cutFile},
        {u"CutFile"_s, std::nullopt, ExportProfile::standard},
        {u"pdf"_s, std::nullopt, ExportProfile::standard},
        {u""_s, std::nullopt, ExportProfile::standard},
        {u"layered"_s, ExportProfile::outline, ExportProfile::outline},
    };
    for (const Case& c : cases) {
        // The store outlives each pass of the loop, so an absent key has to be removed, or the
        // value of the row before would still be read.
        if (c.stored)
            settings.store().setValue(u"exportProfile"_s, *c.stored);
        else
            settings.store().remove(u"exportProfile"_s);
        const ExportPanelModel model(c.given, settings.store());
        EXPECT_EQ(model.profile(), c.expected) << c.stored.value_or(u"(absent)"_s).toStdString();
    }
}

TEST(ExportPanelModel, TheSameProfileNotifiesNobody) {
    IsolatedSettings settings;
    ExportPanelModel model(ExportProfile::outline, settings.store());
    QList<ExportProfile> changes;
    // The callback and the Qt signal are separate ways to hear of a change, so both are recorded
    // and both must stay silent when the value is the same.
    model.onChange = [&](ExportProfile p) { changes.append(p); };
    QSignalSpy spy(&model, &ExportPanelModel::profileChanged);

    model.setProfile(ExportProfile::outline);
    EXPECT_EQ(spy.count(), 0);
    EXPECT_TRUE(changes.isEmpty());

    model.setProfile(ExportProfile::layered);
    EXPECT_EQ(spy.count(), 1);
    EXPECT_EQ(changes, QList<ExportProfile>{ExportProfile::layered});
    EXPECT_EQ(model.description(),
              u"One group per color, gradients kept, for editing in Illustrator or Affinity"_s);
}

TEST(ExportPanelModel, OnlyAConfirmedChoiceStoresTheProfile) {
    IsolatedSettings settings;
    settings.store().setValue(u"exportProfile"_s, u"outline"_s);
    ExportPanelModel model(std::nullopt, settings.store());
    // Choosing a profile must not write by itself; the key still reads outline after both
    // cancelled finishes below.
    model.setProfile(ExportProfile::cutFile);

    EXPECT_EQ(model.finish(settings.store(), false, u"/tmp/out"_s), ExportPanelOutcome::cancelled());
    // Acceptance alone is not enough: with an empty folder the finish counts as cancelled and
    // stores nothing.
    EXPECT_EQ(model.finish(settings.store(), true, QString()), ExportPanelOutcome::cancelled());
    EXPECT_EQ(settings.store().stringValue(u"exportProfile"_s), u"outline"_s);

    EXPECT_EQ(model.finish(settings.store(), true, u"/tmp/out"_s),
              ExportPanelOutcome::chosen(u"/tmp/out"_s, ExportProfile::cutFile));
    EXPECT_EQ(settings.store().stringValue(u"exportProfile"_s), u"cutFile"_s);
}

TEST(ExportPanelModel, NameFieldFollowsTheProfileUntilTheUserTypesAnotherName) {
    struct Case {
        const char16_t* suggested;
        ExportProfile profile;
        const char16_t* start;
    };
    // The base loses both the extension and a profile suffix, so "logo-cut.svg" becomes "logo" and
    // not "logo-cut"; standard then adds no suffix, giving "logo.svg". A suggestion without an
    // extension still ends in .svg.
    const Case starts[] = {
        {u"logo.svg", ExportProfile::layered, u"logo-layered.svg"},
        {u"logo-cut.svg", ExportProfile::standard, u"logo.svg"},
        {u"logo", ExportProfile::outline, u"logo-outline.svg"},
    };
    for (const Case& c : starts) {
        const QString base = ExportPanelModel::baseFileName(QString::fromUtf16(c.suggested));
        EXPECT_EQ(ExportPanelModel::fileNameFor(base, c.profile), QString::fromUtf16(c.start));
    }

    const QString base = ExportPanelModel::baseFileName(u"logo.svg"_s);
    EXPECT_EQ(ExportPanelModel::renamedFileName(u"logo-layered.svg"_s, base, ExportProfile::outline),
              u"logo-outline.svg"_s);
    EXPECT_EQ(ExportPanelModel::renamedFileName(u"logo-outline.svg"_s, base, ExportProfile::standard),
              u"logo.svg"_s);
    // "poster.svg" does not reduce to the base "logo", so it counts as the user's own name, and
    // nullopt says that there is no new name to set.
    EXPECT_EQ(ExportPanelModel::renamedFileName(u"poster.svg"_s, base, ExportProfile::cutFile), std::nullopt);
    // A typed name whose stripped form is the base still follows.
    EXPECT_EQ(ExportPanelModel::renamedFileName(u"logo-layered.svg"_s, base, ExportProfile::cutFile),
              u"logo-cut.svg"_s);
}

TEST(ExportPanelModel, ProgressTitlesAndCounts) {
    EXPECT_EQ(ExportPanelModel::exportProgressTitle(ExportProfile::standard, 12),
              u"Exporting 12 files\u2026"_s);
    // A single file drops the count and the standard profile drops its name, so with both only the
    // bare verb is left.
    EXPECT_EQ(ExportPanelModel::exportProgressTitle(ExportProfile::standard, 1), u"Exporting\u2026"_s);
    EXPECT_EQ(ExportPanelModel::exportProgressTitle(ExportProfile::cutFile, 1),
              u"Exporting as Cut file\u2026"_s);
    EXPECT_EQ(ExportPanelModel::exportProgressTitle(ExportProfile::outline, 7),
              u"Exporting 7 files as Outline\u2026"_s);
    EXPECT_EQ(ExportPanelModel::exportProgressTitle(ExportProfile::layered, 1234),
              u"Exporting 1234 files as Layered\u2026"_s);

    // The first argument counts finished files while the text names the current one: 0 done reads
    // "1 of 5". It is capped at the total, so 5 done reads "5 of 5" and not "6 of 5".
    EXPECT_EQ(ExportPanelModel::progressCountText(0, 5), u"1 of 5"_s);
    EXPECT_EQ(ExportPanelModel::progressCountText(4, 5), u"5 of 5"_s);
    EXPECT_EQ(ExportPanelModel::progressCountText(5, 5), u"5 of 5"_s);
}

}  // namespace
