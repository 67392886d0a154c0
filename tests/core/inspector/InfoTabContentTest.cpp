/*
 * Checks the rows and texts that InfoTabContent::make builds from a TraceInfo: which rows appear,
 * how numbers are formatted and when a previous value is shown beside the current one. Each test
 * changes a field or two of one sample and looks rows up by label in the source or vector section.
 * Numbers follow the current locale, so tests that compare them set it through a LocaleScope
 * first.
 */
#include <gtest/gtest.h>

#include <QLocale>

#include "batch/ByteCountText.h"
#include "batch/SizeChange.h"
#include "inspector/InfoTabContent.h"
#include "support/LocaleScope.h"

using namespace Qt::StringLiterals;

namespace {

using Row = InfoTabContent::Row;

const QLocale english(QLocale::English, QLocale::UnitedStates);
const QLocale german(QLocale::German, QLocale::Germany);

// The numbers are chosen for the tests: 4032 is long enough to need a group separator, 980 against
// 1000 bytes is exactly 2% smaller, and the file name contains markup.
TraceInfo sample() {
    TraceInfo info;
    info.sourceName = u"<b>a</b>.png"_s;
    info.sourcePixelSize = QSizeF(4032.0, 3024.0);
    info.sourceFileSize = 1000;
    info.vectorName = u"a.svg"_s;
    info.vectorFileSize = 980;
    info.pathCount = 12;
    info.nodeCount = 4032;
    info.colorCount = 3;
    info.preset = u"Logo"_s;
    info.traceDuration = 0.42;
    return info;
}

// Returns a pointer into the section's own rows, so the content must outlive it; on a temporary it
// is valid only within the same full expression. It is null when no row has the label, which
// callers that dereference it rule out by their choice of sample.
const Row* row(const InfoTabContent::Section& section, const QString& label) {
    for (const Row& candidate : section.rows) {
        if (candidate.label == label) return &candidate;
    }
    return nullptr;
}

// Keeps the order of the rows, so comparing the list checks both which rows exist and their
// sequence.
QStringList labels(const InfoTabContent::Section& section) {
    QStringList result;
    for (const Row& entry : section.rows) result << entry.label;
    return result;
}

TEST(InfoTabContent, CountsFollowTheUsersLocale) {
    const std::tuple<QLocale, QString, QString> cases[] = {
        {english, u"4,032 × 3,024"_s, u"4,032"_s},
        {german, u"4.032 × 3.024"_s, u"4.032"_s},
    };
    for (const auto& [locale, dimensions, nodes] : cases) {
        // Has to be in place before make runs, as the texts are formatted there. It ends with each
        // pass of the loop, before the next locale is set.
        LocaleScope scope(locale);
        const InfoTabContent content = InfoTabContent::make(sample(), false);
        EXPECT_EQ(row(content.source, u"Dimensions"_s)->current, dimensions);
        EXPECT_EQ(row(content.vector, u"Nodes"_s)->current, nodes);
        EXPECT_EQ(row(content.source, u"Size"_s)->current, ByteCountText::file(1000));
        // Durations are not localised.
        EXPECT_EQ(row(content.vector, u"Traced in"_s)->current, u"0.4s"_s);
    }
    LocaleScope scope(english);
    TraceInfo info = sample();
    // Fractions are cut off, not rounded: 99.7 is shown as 99, not 100.
    info.sourcePixelSize = QSizeF(99.7, 10.2);
    EXPECT_EQ(row(InfoTabContent::make(info, false).source, u"Dimensions"_s)->current, u"99 × 10"_s);
}

TEST(InfoTabContent, RowsShowWhatIsKnownVerbatim) {
    LocaleScope scope(english);
    const InfoTabContent full = InfoTabContent::make(sample(), false);
    EXPECT_EQ(labels(full.source), (QStringList{u"File"_s, u"Dimensions"_s, u"Size"_s}));
    EXPECT_EQ(labels(full.vector), (QStringList{u"File"_s, u"Size"_s, u"Change"_s, u"Paths"_s, u"Nodes"_s,
                                                u"Colors"_s, u"Preset"_s, u"Traced in"_s}));
    // The markup in the name stays plain text, neither escaped nor stripped.
    EXPECT_EQ(row(full.source, u"File"_s)->current, u"<b>a</b>.png"_s);

    // An unknown value drops its row instead of showing a zero. Change goes as well, although the
    // vector size is known, because it needs the source size to compare with. Preset is the
    // exception: its row stays and shows a dash.
    TraceInfo sparse = sample();
    sparse.sourcePixelSize.reset();
    sparse.sourceFileSize.reset();
    sparse.pathCount.reset();
    sparse.nodeCount.reset();
    sparse.colorCount.reset();
    sparse.traceDuration.reset();
    sparse.preset.clear();
    const InfoTabContent content = InfoTabContent::make(sparse, false);
    EXPECT_EQ(labels(content.source), QStringList{u"File"_s});
    EXPECT_EQ(labels(content.vector), (QStringList{u"File"_s, u"Size"_s, u"Preset"_s}));
    EXPECT_EQ(row(content.vector, u"Preset"_s)->current, u"—"_s);
}

TEST(InfoTabContent, ColorsNameTheirGradients) {
    LocaleScope scope(english);
    // Zero gradients and an unknown number read the same, without brackets, and exactly one takes
    // the singular.
    const std::pair<std::optional<qint64>, QString> cases[] = {
        {1, u"3 (1 gradient)"_s}, {2, u"3 (2 gradients)"_s}, {0, u"3"_s}, {std::nullopt, u"3"_s}};
    for (const auto& [gradients, text] : cases) {
        TraceInfo info = sample();
        info.gradientCount = gradients;
        EXPECT_EQ(row(InfoTabContent::make(info, false).vector, u"Colors"_s)->current, text);
    }
}

TEST(InfoTabContent, ComparisonCellsShowThePreviousTextOnlyWhenItDiffers) {
    LocaleScope scope(english);
    TraceInfo info = sample();
    info.colorCount = 12;
    info.gradientCount = 3;
    info.vectorFileSize = 2'400'000;
    EXPECT_FALSE(row(InfoTabContent::make(info, false).vector, u"Colors"_s)->previous);

    // The last value is the previous file size, 400 bytes more than the current one, which is too
    // little to change the formatted text.
    info.previous = TraceInfo::Previous{std::nullopt, 4032, 12, 2'400'400};
    const InfoTabContent content = InfoTabContent::make(info, false);
    // 12 against "12 (3 gradients)": the texts differ.
    EXPECT_EQ(row(content.vector, u"Colors"_s)->previous, u"12"_s);
    EXPECT_EQ(row(content.vector, u"Colors"_s)->current, u"12 (3 gradients)"_s);
    // No previous path count: the current value alone.
    EXPECT_FALSE(row(content.vector, u"Paths"_s)->previous);
    // Equal counts and equal formatted sizes show no arrow.
    EXPECT_FALSE(row(content.vector, u"Nodes"_s)->previous);
    // Stops the test if the formatter ever tells the two sizes apart, since the check below would
    // then fail for another reason.
    ASSERT_EQ(ByteCountText::file(2'400'400), ByteCountText::file(2'400'000)) << "sizes that format alike";
    EXPECT_FALSE(row(content.vector, u"Size"_s)->previous);

    info.previous->fileSize = 1'200'000;
    EXPECT_EQ(row(InfoTabContent::make(info, false).vector, u"Size"_s)->previous,
              ByteCountText::file(1'200'000));
}

TEST(InfoTabContent, ChangeRowComparesWithTheSource) {
    LocaleScope scope(english);
    struct Case {
        qint64 vector;
        QString text;
        Row::Style style;
        bool hint;
    };
    // Measured against the sample's 1000 source bytes: 980 is 2% less and 1020 is 2% more, while
    // 1019 is 1.9% more and still counts as the same size. So the change is not rounded up to 2%
    // first. The photo hint comes only with the larger result.
    const Case cases[] = {
        {980, u"2% smaller"_s, Row::Style::accent, false},
        {1020, u"2% larger"_s, Row::Style::secondary, true},
        {1019, u"about the same size"_s, Row::Style::secondary, false},
    };
    for (const Case& c : cases) {
        TraceInfo info = sample();
        info.vectorFileSize = c.vector;
        const InfoTabContent content = InfoTabContent::make(info, false);  // outlives the row
        const Row& change = *row(content.vector, u"Change"_s);
        EXPECT_EQ(change.current, c.text);
        EXPECT_EQ(change.style, c.style);
        EXPECT_EQ(change.helpText, c.hint ? SizeChange::photoHint() : QString());
    }
}

// The second argument of make marks the numbers as provisional and replaces the vector section's
// footer.
TEST(InfoTabContent, FootersAndButtons) {
    const InfoTabContent settled = InfoTabContent::make(sample(), false);
    EXPECT_EQ(settled.vector.footer,
              u"Nodes are drawing commands across every path. Colors count flat fills and fitted gradients "
              u"together."_s);
    EXPECT_EQ(InfoTabContent::make(sample(), true).vector.footer,
              u"These are the proxy's numbers. The full trace replaces them in a moment."_s);
    EXPECT_EQ(settled.copyTitle, u"Copy SVG Code"_s);
    EXPECT_EQ(settled.copyHelp, u"Copy the whole SVG to the clipboard (Ctrl+Alt+C)"_s);
    EXPECT_EQ(settled.openTitle, u"Open in Default App"_s);
    EXPECT_EQ(settled.openHelp, u"Open this SVG in whichever app opens SVGs on this computer"_s);
    EXPECT_EQ(settled.buttonsFooter,
              u"There is no source viewer: a traced photograph runs to tens of thousands of paths."_s);
}

}  // namespace
