/*
 * Runs label cleaning on small maps drawn as text and compares the labels that come out with a
 * second drawing. Table cases and two further tests go through the whole cleaning call, while the
 * rest call the thin-pixel vote and the area and perimeter counts directly. Maps are built by
 * label_map and turned back into rows by label_rows, so a failure prints as a picture. Cleaning
 * edits the map in place, so a test that needs the earlier state keeps its own copy.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "clean/label.h"
#include "label_fixture.h"

using namespace shapewell;
using clean::CleanLabelSettings;
using fixture::label_map;
using fixture::label_rows;
using Rows = std::vector<std::string>;

namespace {

struct CleanCase {
    const char* name;
    Rows input;
    Rows expected;
    CleanLabelSettings settings;
};

CleanLabelSettings defaults() {
    return CleanLabelSettings{};
}

// Switches the thin votes off and asks for one smoothing round, so the test using it sees the
// outcome of a single vote.
CleanLabelSettings one_round_no_thin() {
    CleanLabelSettings s;
    s.thin_passes = 0;
    s.smooth_rounds = 1;
    s.compactness = 0.0;  // nothing counts as thin
    return s;
}

class CleanLabels : public ::testing::TestWithParam<CleanCase> {};

TEST_P(CleanLabels, GivesExpectedMap) {
    const CleanCase& c = GetParam();
    mosaic::LabelMap m = label_map(c.input);
    // Copied first because a label can lose its last pixel, as b does in
    // LonePixelJoinsItsSurrounding, yet its paint must stay listed so that the other labels still
    // index the right paints.
    const std::vector<Paint> paints = m.paints;
    clean::label::clean_labels(m, c.settings);
    EXPECT_EQ(label_rows(m), c.expected);
    EXPECT_EQ(m.paints, paints);
}

// The name field becomes part of the test name, so it must be unique and hold only letters and
// digits. LongBandIsProtected has 10 b's, past the limit of 8 that ShortBandIsWornAway just meets,
// and keeps even its ends.
INSTANTIATE_TEST_SUITE_P(
    Cases, CleanLabels,
    ::testing::Values(
        CleanCase{"TwoRowsUnchanged", {"aaaaa", "aabaa"}, {"aaaaa", "aabaa"}, defaults()},
        CleanCase{"NarrowUnchanged", {"ab", "ba", "ab", "ba"}, {"ab", "ba", "ab", "ba"}, defaults()},
        CleanCase{"SingleRegionUnchanged", {"a.a", "aaa", ".a."}, {"a.a", "aaa", ".a."}, defaults()},
        CleanCase{"LonePixelJoinsItsSurrounding",
                  {"aaaaa", "aaaaa", "aabaa", "aaaaa", "aaaaa"},
                  {"aaaaa", "aaaaa", "aaaaa", "aaaaa", "aaaaa"},
                  defaults()},
        // A band of 8 is not longer than 4k = 8: worn down from both ends.
        CleanCase{"ShortBandIsWornAway",
                  {"aaaaaaaaaaaaaa", "aaabbbbbbbbaaa", "aaaaaaaaaaaaaa"},
                  {"aaaaaaaaaaaaaa", "aaaaaaaaaaaaaa", "aaaaaaaaaaaaaa"},
                  defaults()},
        CleanCase{"LongBandIsProtected",
                  {"aaaaaaaaaaaaaa", "aabbbbbbbbbbaa", "aaaaaaaaaaaaaa"},
                  {"aaaaaaaaaaaaaa", "aabbbbbbbbbbaa", "aaaaaaaaaaaaaa"},
                  defaults()}),
    [](const ::testing::TestParamInfo<CleanCase>& info) { return std::string(info.param.name); });

// Smoothing window of 25 labelled pixels around the centre (2, 2): 14 of
// another label take it (0.55 x 25 = 13.75), 13 do not.
TEST(CleanLabels, SmoothingNeedsMoreThanTheMajorityShare) {
    struct Case {
        Rows rows;
        // Label index expected at the centre: 0 for a, 1 for b.
        uint32_t centre;
    };
    const Case cases[] = {
        {{"bbbbb", "bbbbb", "aaaaa", "bbbba", "aaaaa"}, 1},
        {{"bbbbb", "bbbbb", "aaaaa", "bbbaa", "aaaaa"}, 0},
    };
    for (const Case& c : cases) {
        mosaic::LabelMap m = label_map(c.rows);
        clean::label::clean_labels(m, one_round_no_thin());
        // Row 3 is the only row in which the two cases differ, so it identifies the failing one.
        EXPECT_EQ(m.at(2, 2), c.centre) << c.rows[3];
    }
}

TEST(CleanLabels, WithoutSmoothingOnlyThinVotesRun) {
    // The thin votes skip the corners of a 3 x 3 block and its other pixels
    // are not thin, so they keep it; a smoothing round hands the middles of
    // its sides to a, and the next thin vote takes the corners.
    CleanLabelSettings s;
    s.smooth_rounds = 0;
    s.compactness = 0.0;
    const Rows rows{"aaaaaaa", "aaaaaaa", "aabbbaa", "aabbbaa", "aabbbaa", "aaaaaaa", "aaaaaaa"};
    mosaic::LabelMap m = label_map(rows);
    clean::label::clean_labels(m, s);
    EXPECT_EQ(label_rows(m), rows);
    // The first call left the map equal to rows, so this one starts from the same block and
    // differs only in the smoothing round.
    s.smooth_rounds = 1;
    clean::label::clean_labels(m, s);
    EXPECT_EQ(label_rows(m),
              (Rows{"aaaaaaa", "aaaaaaa", "aaaaaaa", "aaabaaa", "aaaaaaa", "aaaaaaa", "aaaaaaa"}));
}

TEST(ThinPixelVote, BandInteriorKeepsItsLabelAndEndsGiveWay) {
    const mosaic::LabelMap m = label_map({"aaaaaaa", "abbbbba", "aaaaaaa"});
    // One flag per pixel; a nonzero flag makes the vote leave that pixel alone.
    const std::vector<uint8_t> unprotected(m.labels.size(), 0);
    std::vector<uint32_t> out;
    clean::label::relabel_thin_pixels(m.labels, m.width, m.height, unprotected, out);
    // The vote returns bare labels, so a copy of the map lends them its size for printing.
    mosaic::LabelMap result = m;
    result.labels = out;
    EXPECT_EQ(label_rows(result), (Rows{"aaaaaaa", "aabbbaa", "aaaaaaa"}));

    std::vector<uint8_t> all_protected(m.labels.size(), 1);
    // out still holds the worn band from the first call, so this also checks that old contents are
    // overwritten.
    clean::label::relabel_thin_pixels(m.labels, m.width, m.height, all_protected, out);
    EXPECT_EQ(out, m.labels);
}

TEST(LabelStats, AreaAndPerimeterCountBorderNoneAndOtherLabels) {
    // The b pixels at (2,0), (2,1) and (3,1) have 3, 2 and 3 sides facing the border, no region or
    // another label, which gives 8. No pixel carries the fourth label, so its counts are zero.
    const mosaic::LabelMap m = label_map({"aab.", "aabb", "cccc"}, 5);
    const clean::label::LabelStats s = clean::label::label_stats(m.labels, m.width, m.height, 4);
    EXPECT_EQ(s.area, (std::vector<uint64_t>{4, 3, 4, 0}));
    EXPECT_EQ(s.perimeter, (std::vector<uint64_t>{8, 8, 10, 0}));
}

TEST(LabelStats, FifteenSquareIsThinSixteenIsNot) {
    for (uint32_t side : {15u, 16u}) {
        Rows rows(side + 2, std::string(side + 2, 'a'));
        for (uint32_t y = 1; y <= side; ++y) rows[y].replace(1, side, std::string(side, 'b'));
        const mosaic::LabelMap m = label_map(rows);
        const clean::label::LabelStats s = clean::label::label_stats(m.labels, m.width, m.height, 2);
        EXPECT_EQ(s.area[1], uint64_t{side} * side);
        EXPECT_EQ(s.perimeter[1], 4u * side);
        // Side 15 gives 4 x 60 = 240 against an area of 225, so it is thin. Side 16 gives 4 x 64 =
        // 256 against 256, and equality does not count.
        EXPECT_EQ(4.0 * double(s.perimeter[1]) > double(s.area[1]), side == 15);
    }
}

}  // namespace
