/*
 * Checks the decoding of the apps feed from JSON, its writing back to JSON, and the reading of
 * colours from hex text. A feed is accepted or rejected as a whole, and optional members that are
 * missing become empty texts or no icon. What toJson() writes must pass the same decoder again,
 * which ties the two directions together.
 */
#include <gtest/gtest.h>

#include <QColor>
#include <QJsonArray>
#include <QJsonDocument>

#include "KilnApps/AppsFeed.h"
#include "KilnApps/ColorFromHex.h"

using namespace Qt::StringLiterals;

namespace {

// Reduces the decoder's answer to a feed or nothing; the error text is dropped because these cases
// ask just whether a document is accepted.
std::optional<AppsFeed> decoded(const char* json) {
    std::variant<AppsFeed, QString> result = AppsFeed::decode(QByteArray(json));
    if (auto* feed = std::get_if<AppsFeed>(&result)) return *feed;
    return std::nullopt;
}

}  // namespace

// Schema must be an integer, but its value is not looked at, so -42 passes and 1.5 or "1" does
// not. Unknown members are ignored and null counts as absent for optional members, whereas a null
// name, a wrong type or an empty icon rejects the document.
TEST(AppsFeed, DecodesTheDocumentOrRejectsItWhole) {
    struct Case {
        const char* name;
        const char* json;
        bool accepted;
    };
    const Case cases[] = {
        {"empty list", R"({"schema":1,"apps":[]})", true},
        {"any integer schema", R"({"schema":-42,"apps":[]})", true},
        {"unknown members",
         R"({"schema":1,"x":[1],"apps":[{"slug":"a","name":"A","url":"https://a.test","y":2}]})", true},
        {"null optionals", R"({"schema":1,"apps":[{"slug":"a","name":"A","url":"https://a.test","icon":null,
          "tagline":null,"description":null,"color":null}]})",
         true},
        {"schema as text", R"({"schema":"1","apps":[]})", false},
        {"schema fractional", R"({"schema":1.5,"apps":[]})", false},
        {"no schema", R"({"apps":[]})", false},
        {"apps null", R"({"schema":1,"apps":null})", false},
        {"missing url", R"({"schema":1,"apps":[{"slug":"a","name":"A"}]})", false},
        {"null name", R"({"schema":1,"apps":[{"slug":"a","name":null,"url":"https://a.test"}]})", false},
        {"tagline as number",
         R"({"schema":1,"apps":[{"slug":"a","name":"A","url":"https://a.test","tagline":5}]})", false},
        {"empty icon", R"({"schema":1,"apps":[{"slug":"a","name":"A","url":"https://a.test","icon":""}]})",
         false},
        {"bad url", R"({"schema":1,"apps":[{"slug":"a","name":"A","url":"https://a b^.test"}]})", false},
        {"entry not an object", R"({"schema":1,"apps":["a"]})", false},
        {"top level array", R"([{"schema":1,"apps":[]}])", false},
        {"garbage", "<html>", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(decoded(c.json).has_value(), c.accepted) << c.name;
    }
}

// The first entry is valid on its own; the empty address of the second still costs the whole feed.
TEST(AppsFeed, OneBadEntryRejectsTheOthersToo) {
    EXPECT_FALSE(decoded(R"({"schema":1,"apps":[{"slug":"a","name":"A","url":"https://a.test"},
                                              {"slug":"b","name":"B","url":""}]})"));
}

// summary() gives the tagline unless it is empty, and the description otherwise. The tagline is
// not trimmed for that test.
TEST(AppsFeed, OptionalMembersDefaultAndSummaryFallsBackToDescription) {
    const auto feed = decoded(R"({"schema":1,"apps":[
        {"slug":"a","name":"A","url":"https://a.test"},
        {"slug":"b","name":"B","url":"https://b.test","tagline":"","description":"Long","icon":"https://b.test/i.png",
         "color":"#112233"},
        {"slug":"c","name":"C","url":"https://c.test","tagline":"  ","description":"Long"}]})");
    ASSERT_TRUE(feed);
    ASSERT_EQ(feed->apps.size(), 3);
    const AppsFeed::Entry& bare = feed->apps[0];
    EXPECT_EQ(bare.tagline, u""_s);
    EXPECT_EQ(bare.description, u""_s);
    EXPECT_EQ(bare.color, u""_s);
    EXPECT_FALSE(bare.icon.has_value());
    EXPECT_EQ(bare.summary(), u""_s);
    EXPECT_EQ(feed->apps[1].summary(), u"Long"_s);
    EXPECT_EQ(feed->apps[1].icon, QUrl(u"https://b.test/i.png"_s));
    // A tagline of spaces is not empty.
    EXPECT_EQ(feed->apps[2].summary(), u"  "_s);
}

TEST(AppsFeed, WritesBackToJsonThatDecodesToTheSameValue) {
    const auto feed = decoded(R"({"schema":3,"apps":[
        {"slug":"a","name":"A","url":"https://a.test/x?y=1","tagline":"T","icon":"https://a.test/i.png"},
        {"slug":"b","name":"B","url":"https://b.test"}]})");
    ASSERT_TRUE(feed);
    const QJsonObject json = feed->toJson();
    // A missing icon must be left out, since an empty text in its place would be rejected on the
    // way back.
    EXPECT_FALSE(json[u"apps"_s].toArray()[1].toObject().contains(u"icon"_s));
    EXPECT_EQ(decoded(QJsonDocument(json).toJson().constData()), feed);
}

// Spaces and tabs around the text and one leading # are allowed, a line break is not. Exactly six
// ASCII hex digits must remain: 1E, 90 and FF give 30, 144 and 255. The full-width digit one is
// refused as well.
TEST(ColorFromHex, ReadsSixHexDigitsOnly) {
    struct Case {
        QString text;
        std::optional<QColor> color;
    };
    const QColor dodger(30, 144, 255);
    const Case cases[] = {
        {u" #1E90FF "_s, dodger},    {u"1e90ff"_s, dodger},         {u"\t#1e90FF\t"_s, dodger},
        {u"#1E90F"_s, std::nullopt}, {u"1E90FF00"_s, std::nullopt}, {u"##1E90FF"_s, std::nullopt},
        {u"1E90FG"_s, std::nullopt}, {u""_s, std::nullopt},         {u"1E90FF\n"_s, std::nullopt},
        {u"#"_s, std::nullopt},      {u"１E90FF"_s, std::nullopt},
    };
    for (const Case& c : cases) {
        const std::optional<QColor> color = colorFromHex(c.text);
        // Has to stop the case on a mismatch, because the expected colour is dereferenced below
        // whenever a colour was read.
        ASSERT_EQ(color.has_value(), c.color.has_value()) << c.text.toStdString();
        if (color) {
            EXPECT_EQ(color->rgba(), c.color->rgba()) << c.text.toStdString();
            // The component is a floating-point value, so it is compared with a tolerance instead
            // of exactly.
            EXPECT_NEAR(color->redF(), 30.0 / 255.0, 1e-6);
        }
    }
}
