/*
 * Pins down how a stored preview state is read from JSON, written back and moved to and from the
 * live models. Decoding starts from the defaults and lets present keys override them, or fails as
 * a whole. Mode names stay plain text in the state and become enum values only when asked for.
 * applyTo pushes the state into a transform and a divider, and snapshot builds a new state from
 * those two.
 */
#include <gtest/gtest.h>

#include "preview/PreviewState.h"
#include "preview/PreviewTransform.h"

namespace {

// QByteArray(json) stops at the terminating zero, so the literals here need no length.
std::optional<PreviewState> decode(const char* json) {
    return PreviewState::fromJsonBytes(QByteArray(json));
}

TEST(PreviewState, AnEmptyObjectDecodesToTheDefaults) {
    const auto s = decode("{}");
    ASSERT_TRUE(s);
    // The comparison covers the whole struct; the lines below it pin the default values
    // themselves, which a changed default would otherwise slip past.
    EXPECT_EQ(*s, PreviewState());
    EXPECT_EQ(s->previewMode, QStringLiteral("comparison"));
    EXPECT_EQ(s->zoomLevel, 1);
    EXPECT_TRUE(s->isFitMode);
    EXPECT_EQ(s->comparisonLayoutMode, QStringLiteral("movable"));
}

struct StateHandleCase {
    const char* json;
    QPointF top;
    QPointF bottom;
};

// The defaults are (0.5, 0) for the top handle and (0.5, 1) for the bottom one, so a case that
// names one handle also checks that the other stays put.
class PreviewStateHandles : public testing::TestWithParam<StateHandleCase> {};

// A handle's x comes from its X key, else from its Position key, else from the default. Y counts
// only when the X key is there: {"angledTopHandleY": 0.4} alone leaves (0.5, 0).
TEST_P(PreviewStateHandles, ReadsYOnlyWithXAndFallsBackToThePositionKeys) {
    const auto s = decode(GetParam().json);
    ASSERT_TRUE(s);
    EXPECT_EQ(QPointF(s->angledTopHandleX, s->angledTopHandleY), GetParam().top);
    EXPECT_EQ(QPointF(s->angledBottomHandleX, s->angledBottomHandleY), GetParam().bottom);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PreviewStateHandles,
    testing::Values(StateHandleCase{R"({"angledTopHandlePosition": 0.3})", {0.3, 0}, {0.5, 1}},
                    StateHandleCase{R"({"angledBottomHandlePosition": 0.7})", {0.5, 0}, {0.7, 1}},
                    StateHandleCase{R"({"angledTopHandleX": 0.2})", {0.2, 0}, {0.5, 1}},
                    StateHandleCase{R"({"angledBottomHandleX": 0.6})", {0.5, 0}, {0.6, 1}},
                    StateHandleCase{R"({"angledTopHandleY": 0.4})", {0.5, 0}, {0.5, 1}},
                    // The x key wins over the fallback, and its y is read with it.
                    StateHandleCase{R"({"angledTopHandleX": 0.1, "angledTopHandleY": 0.9,
                                   "angledTopHandlePosition": 0.8})",
                                    {0.1, 0.9},
                                    {0.5, 1}},
                    // A y the decode does not read is not checked either.
                    StateHandleCase{R"({"angledBottomHandlePosition": 0.4, "angledBottomHandleY": "x"})",
                                    {0.5, 0},
                                    {0.4, 1}}));

TEST(PreviewState, NullsKeepTheDefaultsAndUnknownKeysAreIgnored) {
    // A null is treated like an absent key, not like a value of the wrong type, which would fail
    // the decode.
    const auto s = decode(R"({"isFitMode": null, "isFlipped": null, "somethingElse": [1, 2]})");
    ASSERT_TRUE(s);
    EXPECT_TRUE(s->isFitMode);
    EXPECT_FALSE(s->isFlipped);
}

TEST(PreviewState, AReadKeyOfTheWrongTypeFailsTheWholeDecode) {
    QString error;
    // The valid isFlipped beside the bad zoomLevel does not rescue the decode: no partly filled
    // state comes back, and the error text names the offending key.
    EXPECT_EQ(PreviewState::fromJsonBytes(R"({"zoomLevel": "2", "isFlipped": true})", &error), std::nullopt);
    EXPECT_TRUE(error.contains(QStringLiteral("zoomLevel")));
    // Numbers are not converted to booleans, so 1 is not true.
    EXPECT_EQ(decode(R"({"isFlipped": 1})"), std::nullopt);
    EXPECT_EQ(decode(R"({"previewMode": 3})"), std::nullopt);
    // Valid JSON is not enough: the root has to be an object.
    EXPECT_EQ(decode("[]"), std::nullopt);
    EXPECT_EQ(decode("not json"), std::nullopt);
}

TEST(PreviewState, EncodesAllFourteenKeysAndDecodesBackTheSameState) {
    PreviewState s;
    s.previewMode = QStringLiteral("sideBySide");
    s.zoomLevel = 2.5;
    s.offsetWidth = -12.25;
    s.angledTopHandleX = 0.25;
    s.angledTopHandleY = 0.1;
    s.isFlipped = true;
    const QJsonObject json = s.toJson();
    EXPECT_EQ(json.size(), 14);
    EXPECT_EQ(json.value(QStringLiteral("angledTopHandleX")).toDouble(), 0.25);
    EXPECT_EQ(json.value(QStringLiteral("angledTopHandleY")).toDouble(), 0.1);
    // The Position keys repeat the x values, 0.25 for the top as set above and the default 0.5 for
    // the bottom, so a reader that knows just those keys still finds the handles.
    EXPECT_EQ(json.value(QStringLiteral("angledTopHandlePosition")).toDouble(), 0.25);
    EXPECT_EQ(json.value(QStringLiteral("angledBottomHandlePosition")).toDouble(), 0.5);
    EXPECT_EQ(PreviewState::fromJsonBytes(s.toJsonBytes()), s);
}

TEST(PreviewState, ModeTextsFallBackWhenApplied) {
    PreviewState s;
    // Matching is case-sensitive: "SideBySide" is unknown and gives comparison, while "sideBySide"
    // is found. The stored text itself can therefore hold anything without failing.
    for (const auto& [text, mode] :
         {std::pair{"", PreviewMode::comparison}, std::pair{"SideBySide", PreviewMode::comparison},
          std::pair{"sideBySide", PreviewMode::sideBySide}, std::pair{"svg", PreviewMode::svg}}) {
        s.previewMode = QString::fromUtf8(text);
        EXPECT_EQ(s.mode(), mode) << text;
    }
    s.comparisonLayoutMode = QStringLiteral("ANGLED");
    EXPECT_EQ(s.dividerMode(), ComparisonDividerMode::movable);
    EXPECT_FALSE(PreviewModes::isTwoSided(PreviewMode::original));
    EXPECT_FALSE(PreviewModes::isTwoSided(PreviewMode::svg));
}

TEST(PreviewState, AppliesZoomPanAndANormalizedDividerAndSnapshotsThemBack) {
    PreviewState s;
    // isFitMode keeps its default true here, yet the zoom of 16 is applied all the same. The
    // snapshot below works the flag out afresh from the transform and gets false.
    s.zoomLevel = 16;
    s.offsetWidth = 30;
    s.comparisonLayoutMode = QStringLiteral("angled");
    s.angledTopHandleX = 0.3;
    s.angledTopHandleY = 0.2;  // snapped onto the top edge
    s.angledBottomHandleX = 0.9;
    PreviewTransform transform;
    CompareDividerModel divider;
    s.applyTo(transform, divider);
    EXPECT_EQ(transform.zoom(), 16);
    // offsetHeight was not set, so its default 0 becomes the vertical pan.
    EXPECT_EQ(transform.pan(), QSizeF(30, 0));
    EXPECT_EQ(divider.mode(), ComparisonDividerMode::angled);
    EXPECT_EQ(divider.topHandle(), QPointF(0.3, 0));

    const PreviewState back = PreviewState::snapshot(PreviewMode::svg, transform, divider, true);
    EXPECT_EQ(back.previewMode, QStringLiteral("svg"));
    EXPECT_EQ(back.zoomLevel, 16);
    EXPECT_FALSE(back.isFitMode);
    EXPECT_EQ(back.comparisonLayoutMode, QStringLiteral("angled"));
    // The snapshot reads the divider, so it holds the normalized 0 and not the 0.2 that was put
    // in.
    EXPECT_EQ(back.angledTopHandleY, 0);
    EXPECT_EQ(back.angledBottomHandleX, 0.9);
    EXPECT_TRUE(back.isFlipped);
}

}  // namespace
