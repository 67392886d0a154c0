/*
 * Turns catalogue bytes into entries and entries back into JSON. decode() checks the root object,
 * then its two members, and passes each array element to decodeAppEntry(); the first element that
 * gives nothing ends the decode with the error text, so a caller never gets a partial list.
 * toJson() writes the member names that decodeAppEntry() reads, so the two have to change
 * together.
 */
#include "KilnApps/AppsFeed.h"

#include <QJsonArray>
#include <QJsonDocument>

#include "shell/StrictJson.h"

using namespace Qt::StringLiterals;

namespace {

std::optional<QUrl> parseUrl(const QString& text) {
    if (text.isEmpty()) return std::nullopt;
    // In StrictMode a "%" without two hex digits after it makes the URL invalid; the default mode
    // would repair it instead.
    QUrl url(text, QUrl::StrictMode);
    if (!url.isValid()) return std::nullopt;
    return url;
}

// An optional text member: absent or null gives "", another type fails.
bool optionalText(const QJsonObject& object, QLatin1StringView key, QString& out) {
    const auto read = StrictJson::string(object, key);
    // Written only on success, so an absent member leaves the caller's value alone, here the empty
    // string of a fresh Entry.
    if (read.ok()) out = read.value;
    return read.ok() || read.absent();
}

std::optional<AppsFeed::Entry> decodeAppEntry(const QJsonValue& value) {
    if (!value.isObject()) return std::nullopt;
    const QJsonObject object = value.toObject();
    const auto slug = StrictJson::string(object, "slug"_L1);
    const auto name = StrictJson::string(object, "name"_L1);
    const auto url = StrictJson::string(object, "url"_L1);
    if (!slug.ok() || !name.ok() || !url.ok()) return std::nullopt;
    AppsFeed::Entry entry;
    entry.slug = slug.value;
    entry.name = name.value;
    const std::optional<QUrl> page = parseUrl(url.value);
    if (!page) return std::nullopt;
    entry.url = *page;
    if (!optionalText(object, "tagline"_L1, entry.tagline) ||
        !optionalText(object, "description"_L1, entry.description) ||
        !optionalText(object, "color"_L1, entry.color)) {
        return std::nullopt;
    }
    // Read apart from the optional texts: an absent icon has to stay nullopt, while one that is
    // present must also pass parseUrl().
    const auto icon = StrictJson::string(object, "icon"_L1);
    if (icon.ok()) {
        entry.icon = parseUrl(icon.value);
        if (!entry.icon) return std::nullopt;
    } else if (!icon.absent()) {
        return std::nullopt;
    }
    return entry;
}

}  // namespace

QJsonObject AppsFeed::Entry::toJson() const {
    QJsonObject object{{u"slug"_s, slug},
                       {u"name"_s, name},
                       {u"tagline"_s, tagline},
                       {u"description"_s, description},
                       {u"url"_s, url.toString(QUrl::FullyEncoded)},
                       {u"color"_s, color}};
    // Left out when unset, because decodeAppEntry() would reject an empty icon, whereas an empty
    // tagline or color reads back as the same value.
    if (icon) object.insert(u"icon"_s, icon->toString(QUrl::FullyEncoded));
    return object;
}

QJsonObject AppsFeed::toJson() const {
    QJsonArray entries;
    for (const Entry& entry : apps) entries.append(entry.toJson());
    return QJsonObject{{u"schema"_s, schema}, {u"apps"_s, entries}};
}

std::variant<AppsFeed, QString> AppsFeed::decode(const QByteArray& json) {
    const std::optional<QJsonObject> root = StrictJson::rootObject(json);
    if (!root) return StrictJson::decodingErrorText();
    const QJsonObject& object = *root;
    const auto schema = StrictJson::integer(object, "schema"_L1);
    const auto apps = StrictJson::array(object, "apps"_L1);
    if (!schema.ok() || !apps.ok()) return StrictJson::decodingErrorText();
    AppsFeed feed;
    // The number is stored and not compared with anything, so it does not decide whether a
    // document is accepted.
    feed.schema = schema.value;
    for (const QJsonValue& value : apps.value) {
        std::optional<Entry> entry = decodeAppEntry(value);
        if (!entry) return StrictJson::decodingErrorText();
        feed.apps.append(std::move(*entry));
    }
    return feed;
}
