/*
 * Turns changelog JSON into plain values and back. decode() checks the root, then hands each
 * version to decodeEntry(), which hands each section to decodeSection(); a failure at any depth
 * travels up as nullopt and ends as the one decoding error text, so no partial feed comes out. The
 * toJson() methods write the same keys, so a renamed key must change on both sides.
 */
#include "KilnChangelog/ChangelogFeed.h"

#include <QDate>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <optional>

#include "shell/StrictJson.h"

using namespace Qt::StringLiterals;

namespace {

std::optional<ChangelogFeed::Section> decodeSection(const QJsonValue& value) {
    if (!value.isObject()) return std::nullopt;
    const QJsonObject object = value.toObject();
    const auto name = StrictJson::string(object, "name"_L1);
    const auto type = StrictJson::string(object, "type"_L1);
    const auto items = StrictJson::array(object, "items"_L1);
    if (!name.ok() || !type.ok() || !items.ok()) return std::nullopt;
    // Aggregate initialisation follows the declaration order of Section, so reordering its two
    // text fields would silently swap name and type.
    ChangelogFeed::Section section{name.value, type.value, {}};
    for (const QJsonValue& item : items.value) {
        // One item that is not a string discards the section and, through the callers, the whole
        // document. An empty array is accepted and leaves the section without items.
        if (!item.isString()) return std::nullopt;
        section.items.append(item.toString());
    }
    return section;
}

std::optional<ChangelogFeed::Entry> decodeEntry(const QJsonValue& value) {
    if (!value.isObject()) return std::nullopt;
    const QJsonObject object = value.toObject();
    const auto version = StrictJson::string(object, "version"_L1);
    const auto build = StrictJson::integer(object, "build"_L1);
    const auto date = StrictJson::string(object, "date"_L1);
    const auto sections = StrictJson::array(object, "sections"_L1);
    if (!version.ok() || !build.ok() || !date.ok() || !sections.ok()) return std::nullopt;
    ChangelogFeed::Entry entry{version.value, build.value, date.value, {}};
    for (const QJsonValue& sectionValue : sections.value) {
        std::optional<ChangelogFeed::Section> section = decodeSection(sectionValue);
        if (!section) return std::nullopt;
        entry.sections.append(std::move(*section));
    }
    return entry;
}

// The locale's long date format without the weekday, month abbreviated.
QString shortMonthFormat(const QLocale& locale) {
    QString format = locale.dateFormat(QLocale::LongFormat);
    // Matches a run of exactly three or four d with the comma or dot and the spaces after it, so a
    // day number written d or dd stays. "dddd, MMMM d, yyyy" loses "dddd, " and, after the next
    // replacement, reads "MMM d, yyyy".
    static const QRegularExpression weekday(uR"((?<!d)d{3,4}(?!d)[,.]?\s*)"_s);
    format.remove(weekday);
    format.replace(u"MMMM"_s, u"MMM"_s);
    // Where the weekday stood last, the space before it is left over.
    return format.trimmed();
}

}  // namespace

QJsonObject ChangelogFeed::Section::toJson() const {
    return QJsonObject{{u"name"_s, name}, {u"type"_s, type}, {u"items"_s, QJsonArray::fromStringList(items)}};
}

QJsonObject ChangelogFeed::Entry::toJson() const {
    QJsonArray sectionArray;
    for (const Section& section : sections) sectionArray.append(section.toJson());
    return QJsonObject{
        {u"version"_s, version}, {u"build"_s, build}, {u"date"_s, date}, {u"sections"_s, sectionArray}};
}

QString ChangelogFeed::Entry::displayDate(const QLocale& locale) const {
    // Impossible dates fail here as well as other spellings: "2024-02-30" comes back unchanged.
    const QDate parsed = QDate::fromString(date, u"yyyy-MM-dd"_s);
    if (!parsed.isValid()) return date;
    return locale.toString(parsed, shortMonthFormat(locale));
}

QJsonObject ChangelogFeed::toJson() const {
    QJsonArray entryArray;
    for (const Entry& entry : versions) entryArray.append(entry.toJson());
    return QJsonObject{{u"schema"_s, schema}, {u"app"_s, app}, {u"versions"_s, entryArray}};
}

std::variant<ChangelogFeed, QString> ChangelogFeed::decode(const QByteArray& json) {
    const std::optional<QJsonObject> root = StrictJson::rootObject(json);
    if (!root) return StrictJson::decodingErrorText();
    const QJsonObject& object = *root;
    const auto schema = StrictJson::integer(object, "schema"_L1);
    const auto app = StrictJson::string(object, "app"_L1);
    const auto versions = StrictJson::array(object, "versions"_L1);
    if (!schema.ok() || !app.ok() || !versions.ok()) return StrictJson::decodingErrorText();
    ChangelogFeed feed{schema.value, app.value, {}};
    for (const QJsonValue& value : versions.value) {
        std::optional<Entry> entry = decodeEntry(value);
        if (!entry) return StrictJson::decodingErrorText();
        // The document's order is kept, and it matters: ChangelogViewModel::isLatest() takes the
        // first entry's version as the latest.
        feed.versions.append(std::move(*entry));
    }
    return feed;
}
