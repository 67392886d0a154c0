#include <gtest/gtest.h>

#include "mainwindow/RefusalNotice.h"

using namespace Qt::StringLiterals;

namespace {

TEST(RefusalNotice, NamesEachItemWithItsReasonOnItsOwnLine) {
    const QUrl newline = QUrl::fromLocalFile(u"/w/two\nlines.png"_s);
    const RefusalNotice::Text one = RefusalNotice::make({{newline, u"The file could not be found."_s}});
    EXPECT_EQ(one.message, u"An item could not be added."_s);
    // The name shows whole, on one line.
    EXPECT_EQ(one.details, u"\u201Ctwo\\nlines.png\u201D: The file could not be found."_s);

    const RefusalNotice::Text two = RefusalNotice::make(
        {{QUrl(u"https://example.com/a.png"_s), u"Only files on this computer can be added."_s},
         {QUrl::fromLocalFile(u"/w/bomb.zip"_s),
          u"Nothing from this archive was added. It unpacks to more than 2.15 GB."_s}});
    EXPECT_EQ(two.message, u"2 items could not be added."_s);
    EXPECT_EQ(
        two.details,
        u"\u201Chttps://example.com/a.png\u201D: Only files on this computer can be added.\n"
        u"\u201Cbomb.zip\u201D: Nothing from this archive was added. It unpacks to more than 2.15 GB."_s);
}

TEST(RefusalNotice, ALongListIsSummedUp) {
    QList<URLExpander::Refusal> many;
    for (int i = 0; i < 25; ++i)
        many.append({QUrl::fromLocalFile(u"/w/%1.png"_s.arg(i)), u"The file could not be found."_s});
    const RefusalNotice::Text text = RefusalNotice::make(many);
    const QStringList lines = text.details.split(u'\n');
    ASSERT_EQ(lines.size(), RefusalNotice::kMaxListed + 1);
    EXPECT_EQ(lines.last(), u"And 5 more."_s);
}

}  // namespace
