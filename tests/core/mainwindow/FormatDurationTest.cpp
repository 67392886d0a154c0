/*
 * Pins the text made from a number of seconds around each change of format, and its independence
 * from the default locale.
 */
#include <gtest/gtest.h>

#include <QLocale>

#include "mainwindow/FormatDuration.h"

using namespace Qt::StringLiterals;

namespace {

struct DurationCase {
    double seconds;
    const char16_t* text;
};

TEST(FormatDuration, SwitchesFormatAtOneSecondAndOneMinute) {
    // Below a minute values round, so 59.6 gives "60s"; from a minute on the fraction is dropped,
    // so 119.9 gives "1m 59s".
    const DurationCase cases[] = {
        {0.0, u"0.0s"}, {0.44, u"0.4s"},  {0.96, u"1.0s"},    {1.0, u"1s"},      {59.4, u"59s"},
        {59.6, u"60s"}, {60.0, u"1m 0s"}, {119.9, u"1m 59s"}, {125.7, u"2m 5s"}, {3600.0, u"60m 0s"},
    };
    for (const DurationCase& c : cases)
        EXPECT_EQ(formatDuration(c.seconds), QString::fromUtf16(c.text)) << c.seconds;
}

TEST(FormatDuration, KeepsThePointUnderADecimalCommaLocale) {
    const QLocale previous;
    // The default locale is shared by the whole process, so it is put back for later tests.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    EXPECT_EQ(formatDuration(0.42), u"0.4s"_s);
    QLocale::setDefault(previous);
}

}  // namespace
