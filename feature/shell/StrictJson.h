#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <optional>

// Strict reading of JSON members for feed decoders: a value is taken only
// when it has exactly the asked JSON type; integers must be whole numbers
// that fit in 64 bits. A missing member and null are told apart from a
// member of the wrong type, so that decoders can treat null as absent where
// their format says so.
//
// Threading: any thread.
namespace StrictJson {

enum class Presence { Value, Missing, Null, WrongType };

template <typename T>
struct Read {
    Presence presence = Presence::Missing;
    T value{};
    bool ok() const { return presence == Presence::Value; }
    // Absent (missing or null) counts as fine for optional members.
    bool absent() const { return presence == Presence::Missing || presence == Presence::Null; }
};

Read<QString> string(const QJsonObject& object, QLatin1StringView key);
Read<qint64> integer(const QJsonObject& object, QLatin1StringView key);
Read<QJsonArray> array(const QJsonObject& object, QLatin1StringView key);

// The text of a whole JSON number that fits in 64 bits.
std::optional<qint64> wholeNumber(const QJsonValue& value);

// The document's root object; none when the bytes are not JSON or the root
// is not an object.
std::optional<QJsonObject> rootObject(const QByteArray& json);

// The message for a document that does not match its format.
QString decodingErrorText();

}  // namespace StrictJson
