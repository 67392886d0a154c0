#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QLocale>
#include <QString>
#include <QStringList>
#include <variant>

// One application's release history, as the maker publishes it on its update
// host: {"schema": 1, "app": "...", "versions": [{"version", "build", "date",
// "sections": [{"name", "type", "items": ["markdown", ...]}]}]}.
//
// Decoding is all or nothing: every key is required at every level, null is
// refused, each value must have its exact JSON type (integers whole and
// within 64 bits), unknown keys are ignored.
//
// Threading: plain values; any thread.
struct ChangelogFeed {
    struct Section {
        QString name;
        // "new", "improved", "fixed" or any other text (drawn neutral).
        QString type;
        // One change each, inline Markdown.
        QStringList items;

        friend bool operator==(const Section&, const Section&) = default;
        QJsonObject toJson() const;
    };

    struct Entry {
        QString version;
        qint64 build = 0;
        // "yyyy-MM-dd" as written in the feed.
        QString date;
        QList<Section> sections;

        friend bool operator==(const Entry&, const Entry&) = default;
        QJsonObject toJson() const;

        // The release's identity.
        const QString& id() const { return version; }
        // The date for people: the locale's long date without the weekday and
        // with the month abbreviated ("Mar 7, 2024" in US English); the text as
        // written when it is no "yyyy-MM-dd" date.
        QString displayDate(const QLocale& locale = QLocale()) const;
    };

    qint64 schema = 0;
    QString app;
    QList<Entry> versions;

    friend bool operator==(const ChangelogFeed&, const ChangelogFeed&) = default;
    QJsonObject toJson() const;

    // The feed, or the error text when `json` is no valid changelog document.
    static std::variant<ChangelogFeed, QString> decode(const QByteArray& json);
};
