#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>
#include <random>

#include "KilnChangelog/ChangelogFeed.h"
#include "KilnChangelog/ChangelogLoader.h"
#include "KilnChangelog/ChangelogViewModel.h"
#include "KilnChangelog/InlineMarkdown.h"
#include "shell/StrictJson.h"
#include "support/GuiApplication.h"
#include "support/LocalHttpServer.h"

using namespace Qt::StringLiterals;
using plumet::test::LocalHttpServer;

namespace {

const char* kFeed = R"({"schema":1,"app":"Plumet","extra":true,"versions":[
  {"version":"1.3","build":130,"date":"2024-03-07","x":null,"sections":[
    {"name":"New","type":"new","items":["**Bold** start","Plain"],"y":1},
    {"name":"Odd","type":"Fixed","items":[]}]},
  {"version":"1.2","build":120,"date":"07/03/2024","sections":[]}]})";

bool accepts(const QByteArray& json) {
    return std::holds_alternative<ChangelogFeed>(ChangelogFeed::decode(json));
}

QByteArray withRelease(const char* release) {
    return QByteArray(R"({"schema":1,"app":"A","versions":[{"version":"1","build":1,"date":"2024-01-01",)"
                      R"("sections":[]},)") +
           release + "]}";
}

}  // namespace

TEST(ChangelogFeed, DecodesTheWholeDocument) {
    const auto result = ChangelogFeed::decode(kFeed);
    ASSERT_TRUE(std::holds_alternative<ChangelogFeed>(result));
    const ChangelogFeed& feed = std::get<ChangelogFeed>(result);
    EXPECT_EQ(feed.schema, 1);
    EXPECT_EQ(feed.app, u"Plumet"_s);
    ASSERT_EQ(feed.versions.size(), 2);
    EXPECT_EQ(feed.versions[0].id(), u"1.3"_s);
    EXPECT_EQ(feed.versions[0].build, 130);
    ASSERT_EQ(feed.versions[0].sections.size(), 2);
    EXPECT_EQ(feed.versions[0].sections[0].items, (QStringList{u"**Bold** start"_s, u"Plain"_s}));
    // Written back, it decodes to the same value.
    EXPECT_EQ(ChangelogFeed::decode(QJsonDocument(feed.toJson()).toJson()), result);
}

TEST(ChangelogFeed, AnyFaultAnywhereFailsTheWholeDocument) {
    struct Case {
        const char* name;
        QByteArray json;
        bool accepted;
    };
    const Case cases[] = {
        {"no releases", R"({"schema":1,"app":"A","versions":[]})", true},
        {"any schema", R"({"schema":-7,"app":"","versions":[]})", true},
        {"huge schema", R"({"schema":9007199254740993,"app":"A","versions":[]})", true},
        {"schema as text", R"({"schema":"1","app":"A","versions":[]})", false},
        {"app null", R"({"schema":1,"app":null,"versions":[]})", false},
        {"no app", R"({"schema":1,"versions":[]})", false},
        {"release without build", withRelease(R"({"version":"2","date":"2024-01-02","sections":[]})"), false},
        {"build as text", withRelease(R"({"version":"2","build":"3","date":"2024-01-02","sections":[]})"),
         false},
        {"build fractional", withRelease(R"({"version":"2","build":3.5,"date":"2024-01-02","sections":[]})"),
         false},
        {"item a number",
         withRelease(
             R"({"version":"2","build":3,"date":"d","sections":[{"name":"n","type":"t","items":[5]}]})"),
         false},
        {"item null",
         withRelease(
             R"({"version":"2","build":3,"date":"d","sections":[{"name":"n","type":"t","items":[null]}]})"),
         false},
        {"item an object",
         withRelease(
             R"({"version":"2","build":3,"date":"d","sections":[{"name":"n","type":"t","items":[{}]}]})"),
         false},
        {"section without type",
         withRelease(R"({"version":"2","build":3,"date":"d","sections":[{"name":"n","items":[]}]})"), false},
        {"Name with another case", R"({"schema":1,"App":"A","versions":[]})", false},
        {"html page", "<!DOCTYPE html><html><body>404 Not Found</body></html>", false},
        {"top level array", "[]", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(accepts(c.json), c.accepted) << c.name;
    }
}

TEST(ChangelogFeed, DisplayDateFollowsTheLocaleOrShowsTheTextAsWritten) {
    ChangelogFeed::Entry entry{u"1"_s, 1, u"2024-03-07"_s, {}};
    EXPECT_EQ(entry.displayDate(QLocale(QLocale::English, QLocale::UnitedStates)), u"Mar 7, 2024"_s);
    const QString german = entry.displayDate(QLocale(QLocale::German, QLocale::Germany));
    EXPECT_TRUE(german.startsWith(u"7. M"_s)) << german.toStdString();
    EXPECT_TRUE(german.endsWith(u" 2024"_s)) << german.toStdString();
    EXPECT_FALSE(german.contains(u"Donnerstag"_s));
    for (const QString& written : {u"07/03/2024"_s, u""_s, u"2024-13-40"_s, u"soon"_s}) {
        entry.date = written;
        EXPECT_EQ(entry.displayDate(QLocale(QLocale::English, QLocale::UnitedStates)), written);
    }
}

TEST(InlineMarkdown, FormatsInlineSyntaxAndEscapesEverythingElse) {
    struct Case {
        QString markdown;
        QString html;
    };
    const Case cases[] = {
        {u"**a**"_s, u"<b>a</b>"_s},
        {u"__a__ and *b* and _c_"_s, u"<b>a</b> and <i>b</i> and <i>c</i>"_s},
        {u"`x < y` ~~gone~~"_s, u"<code>x &lt; y</code> <s>gone</s>"_s},
        {u"<b>x</b>"_s, u"&lt;b&gt;x&lt;/b&gt;"_s},
        {u"# h"_s, u"# h"_s},
        {u"- item\n  two  spaces"_s, u"- item<br/>  two  spaces"_s},
        {u"[site](https://harrowmark.test/a?b=1&c=2)"_s,
         u"<a href=\"https://harrowmark.test/a?b=1&amp;c=2\">site</a>"_s},
        {u"[bad](javascript:alert(1))"_s, u"bad)"_s},
        {u"[file](file:///etc/passwd)"_s, u"file"_s},
        {u"![img](https://harrowmark.test/i.png)"_s, u"img"_s},
        {u"snake_case_name"_s, u"snake_case_name"_s},
        {u"\\*not em\\*"_s, u"*not em*"_s},
        {u"** not bold**"_s, u"** not bold**"_s},
        {u"`unclosed"_s, u"`unclosed"_s},
        {u"\"quote\" & co"_s, u"&quot;quote&quot; &amp; co"_s},
    };
    const QString prefix = u"<span style=\"white-space: pre-wrap;\">"_s;
    const QString suffix = u"</span>"_s;
    for (const Case& c : cases) {
        EXPECT_EQ(InlineMarkdown::toHtml(c.markdown), prefix + c.html + suffix) << c.markdown.toStdString();
    }
}

// A feed's item cannot make the renderer recurse or rescan without bound.
TEST(InlineMarkdown, NestingAndLengthAreBounded) {
    const QString link = u"](https://harrowmark.test/a)"_s;
    // Twenty nested links: the outer eight levels and the ninth are links,
    // the rest is literal text.
    const QString nested = QString(20, u'[') + u"x"_s + link.repeated(20);
    const QString html = InlineMarkdown::toHtml(nested);
    EXPECT_EQ(html.count(u"<a href="_s), 9) << html.toStdString();
    EXPECT_TRUE(html.contains(QString(11, u'[') + u"x"_s + link.repeated(11))) << html.toStdString();

    // Too long to format: shown as written, escaped.
    const QString longItem = u"**bold** <b>"_s + QString(2000, u'.');
    const QString plain = InlineMarkdown::toHtml(longItem);
    EXPECT_FALSE(plain.contains(u"<b>"_s));
    EXPECT_TRUE(plain.contains(u"**bold** &lt;b&gt;"_s));
    const QString atLimit = u"**bold**"_s + QString(1992, u'.');
    EXPECT_TRUE(InlineMarkdown::toHtml(atLimit).contains(u"<b>bold</b>"_s));

    // Deep enough to overflow the stack when every level recursed.
    const QString deep = QString(300'000, u'[') + u"x"_s + link.repeated(300'000);
    EXPECT_TRUE(InlineMarkdown::toHtml(deep).contains(u"[[x](https://harrowmark.test/a)]"_s));
}

namespace {

class ChangelogLoadTest : public ::testing::Test {
protected:
    void SetUp() override {
        plumet::test::ensureGuiApplication();
        ASSERT_TRUE(server.start());
    }
    LocalHttpServer server;
};

}  // namespace

TEST_F(ChangelogLoadTest, AnErrorPageFailsInTheDecoder) {
    server.serve(u"/plumet/changelog.json"_s, 404, "<html><body>Not Found</body></html>", "text/html");
    std::optional<ChangelogLoader::Result> answer;
    ChangelogLoader::load(server.url(u"/plumet/changelog.json"_s), nullptr,
                          [&](const ChangelogLoader::Result& result) { answer = result; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return answer.has_value(); }, 10'000));
    ASSERT_TRUE(std::holds_alternative<QString>(*answer));
    EXPECT_EQ(std::get<QString>(*answer), StrictJson::decodingErrorText());
}

TEST_F(ChangelogLoadTest, ViewModelLoadsOnEachAppearanceAndTryAgainShowsBusyAtOnce) {
    server.serve(u"/c.json"_s, 200, kFeed);
    ChangelogViewModel model(server.url(u"/c.json"_s));
    EXPECT_EQ(model.state(), ChangelogViewModel::State::Loading);
    QSignalSpy changed(&model, &ChangelogViewModel::stateChanged);
    model.appeared();
    ASSERT_TRUE(changed.wait(10'000));
    ASSERT_EQ(model.state(), ChangelogViewModel::State::Loaded);
    EXPECT_TRUE(model.isLatest(model.feed().versions[0]));
    EXPECT_FALSE(model.isLatest(model.feed().versions[1]));

    // A later appearance keeps the list until its own load ends.
    server.serve(u"/c.json"_s, 500, "down");
    model.appeared();
    EXPECT_EQ(model.state(), ChangelogViewModel::State::Loaded);
    ASSERT_TRUE(changed.wait(10'000));
    EXPECT_EQ(model.state(), ChangelogViewModel::State::Failed);
    EXPECT_EQ(model.errorText(), StrictJson::decodingErrorText());

    server.stall(u"/c.json"_s);
    model.tryAgain();
    EXPECT_EQ(model.state(), ChangelogViewModel::State::Loading);
    EXPECT_TRUE(QTest::qWaitFor([&] { return server.hits(u"/c.json"_s) == 3; }, 10'000));
    EXPECT_EQ(model.state(), ChangelogViewModel::State::Loading);
}

TEST(ChangelogViewModel, BadgeTonesMatchTheTypeExactly) {
    EXPECT_EQ(ChangelogViewModel::toneOf(u"new"_s), ChangelogViewModel::Tone::New);
    EXPECT_EQ(ChangelogViewModel::toneOf(u"improved"_s), ChangelogViewModel::Tone::Improved);
    EXPECT_EQ(ChangelogViewModel::toneOf(u"fixed"_s), ChangelogViewModel::Tone::Fixed);
    EXPECT_EQ(ChangelogViewModel::toneOf(u"Fixed"_s), ChangelogViewModel::Tone::Neutral);
    EXPECT_EQ(ChangelogViewModel::toneOf(u"security"_s), ChangelogViewModel::Tone::Neutral);
}

// Whatever an item holds, the only markup in its HTML is our own.
TEST(InlineMarkdown, NoItemCanBringItsOwnMarkup) {
    const QString alphabet = u"*_`~[]()!\\<>&\"' ab\nhttps://h.test/x"_s;
    const QRegularExpression ours(
        uR"(</?(b|i|s|code)>|<br/>|<a href="https://[^"<>]*">|</a>|<span style="white-space: pre-wrap;">|</span>)"_s);
    std::mt19937 random(20261215);
    for (int round = 0; round < 3000; ++round) {
        QString item;
        const int length = int(random() % 40);
        for (int i = 0; i < length; ++i) item += alphabet[int(random() % alphabet.size())];
        QString html = InlineMarkdown::toHtml(item);
        html.remove(ours);
        EXPECT_FALSE(html.contains(u'<') || html.contains(u'>')) << item.toStdString();
    }
}
