/*
 * Checks how proxy scaling changes the three fitting settings of a conversion. A table drives
 * scales between 0 and 1 through rounding and limits, and a second test covers scales that must
 * leave the settings alone. Both build their input with one helper, so everything else holds its
 * default.
 */
#include <gtest/gtest.h>

#include "settings/ConversionSettings.h"
#include "trace/input/ProxyScaling.h"

namespace {

ConversionSettings withFitting(qint64 filterSpeckle, double segmentLength, double simplifyTolerance) {
    ConversionSettings s = ConversionSettings::defaults();
    s.filterSpeckle = filterSpeckle;
    s.segmentLength = segmentLength;
    s.simplifyTolerance = simplifyTolerance;
    return s;
}

}  // namespace

TEST(ProxyScaling, ScalesWithinTheRanges) {
    struct Case {
        double s;
        qint64 speckle;
        double segment;
        double simplify;
        qint64 expectSpeckle;
        double expectSegment;
        double expectSimplify;
    };
    // The last row's speckle comes to 256,000,000,000, beyond 32 bits, before the limit makes it
    // 16. The tolerance is only multiplied: 2.0 * 0.5 = 1.0.
    const Case cases[] = {
        {0.5, 5, 5.0, 2.0, 3, 3.5, 1.0},      // 2.5 rounds up; 2.5 raised to 3.5
        {0.5, 40, 30.0, 2.0, 16, 10.0, 1.0},  // limited above
        {0.5, 9, 7.2, 0.0, 5, 3.6, 0.0},      // 4.5 rounds up; 3.6 stays
        {0.25, 0, 14.0, 1.0, 0, 3.5, 0.25},   // 3.5 exactly stays 3.5
        {0.256, 1'000'000'000'000, 4.0, 1.0, 16, 3.5, 0.256},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "s=" << c.s << " speckle=" << c.speckle);
        const ConversionSettings scaled =
            ProxyScaling::scaled(withFitting(c.speckle, c.segment, c.simplify), c.s);
        EXPECT_EQ(scaled.filterSpeckle, c.expectSpeckle);
        EXPECT_DOUBLE_EQ(scaled.segmentLength, c.expectSegment);
        EXPECT_DOUBLE_EQ(scaled.simplifyTolerance, c.expectSimplify);
        // Nothing else changes.
        ConversionSettings rest = scaled;
        // With the three inputs put back, whole-struct equality exposes a change to another
        // compared field.
        rest.filterSpeckle = c.speckle;
        rest.segmentLength = c.segment;
        rest.simplifyTolerance = c.simplify;
        EXPECT_EQ(rest, withFitting(c.speckle, c.segment, c.simplify));
    }
}

TEST(ProxyScaling, ScaleOutsideTheOpenUnitIntervalChangesNothing) {
    // 40 and 30.0 exceed the limits of 16 and 10.0 seen above, so limiting without scaling would
    // fail too.
    const ConversionSettings s = withFitting(40, 30.0, 2.0);
    for (double scale : {1.0, 2.0, 0.0, -0.5}) EXPECT_EQ(ProxyScaling::scaled(s, scale), s) << scale;
}
