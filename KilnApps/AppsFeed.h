#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QUrl>
#include <optional>
#include <variant>

// The maker's catalogue of applications, as published on its web site:
// {"schema": 1, "apps": [{"slug", "name", "tagline"?, "description"?, "url",
// "icon"?, "color"?}]}.
//
// Decoding is all or nothing: a missing or null required member, a value of
// the wrong JSON type, or a `url`/`icon` that is empty or no valid URL rejects
// the whole document. Null optional members count as absent; unknown members
// are ignored.
//
// Threading: plain values; any thread.
struct AppsFeed {
    struct Entry {
        QString slug;
        QString name;
        QString tagline;
        QString description;
        QUrl url;
        std::optional<QUrl> icon;
        QString color;

        friend bool operator==(const Entry&, const Entry&) = default;
        QJsonObject toJson() const;
        // The tagline, or the description when the tagline is empty.
        const QString& summary() const { return tagline.isEmpty() ? description : tagline; }
    };

    qint64 schema = 0;
    QList<Entry> apps;

    friend bool operator==(const AppsFeed&, const AppsFeed&) = default;
    QJsonObject toJson() const;

    // The feed, or the error text when `json` is no valid catalogue document.
    static std::variant<AppsFeed, QString> decode(const QByteArray& json);
};
