/*
 * Reads members of JSON objects without converting between types. Each reader fetches its member,
 * returns it when the type matches, and otherwise reports why there is no value. rootObject()
 * turns raw bytes into the object these readers work on.
 */
#include "shell/StrictJson.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <cmath>

namespace StrictJson {
namespace {

// Called after the type test has failed, so whatever is neither undefined nor null must be of the
// wrong type. The value stays default-constructed.
template <typename T>
Read<T> presenceOf(const QJsonValue& value) {
    Read<T> read;
    if (value.isUndefined()) {
        read.presence = Presence::Missing;
    } else if (value.isNull()) {
        read.presence = Presence::Null;
    } else {
        read.presence = Presence::WrongType;
    }
    return read;
}

}  // namespace

std::optional<qint64> wholeNumber(const QJsonValue& value) {
    if (!value.isDouble()) return std::nullopt;
    // Integers that Qt parsed as integers keep all 64 bits.
    const qint64 low = value.toInteger(std::numeric_limits<qint64>::min());
    // toInteger returns its default when the number is not whole or does not fit. With two
    // different defaults, 4.5 gives two different results and is refused, while 7 gives 7 twice.
    // Even the smallest qint64 passes, as the second call returns it too.
    const qint64 high = value.toInteger(std::numeric_limits<qint64>::max());
    if (low == high) return low;
    return std::nullopt;
}

Read<QString> string(const QJsonObject& object, QLatin1StringView key) {
    const QJsonValue value = object.value(key);
    if (!value.isString()) return presenceOf<QString>(value);
    return Read<QString>{Presence::Value, value.toString()};
}

Read<qint64> integer(const QJsonObject& object, QLatin1StringView key) {
    const QJsonValue value = object.value(key);
    if (!value.isDouble()) return presenceOf<qint64>(value);
    const std::optional<qint64> whole = wholeNumber(value);
    // A number such as 4.5 has the right JSON type but still counts as WrongType.
    if (!whole) return Read<qint64>{Presence::WrongType, 0};
    return Read<qint64>{Presence::Value, *whole};
}

Read<QJsonArray> array(const QJsonObject& object, QLatin1StringView key) {
    const QJsonValue value = object.value(key);
    if (!value.isArray()) return presenceOf<QJsonArray>(value);
    return Read<QJsonArray>{Presence::Value, value.toArray()};
}

std::optional<QJsonObject> rootObject(const QByteArray& json) {
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(json, &parseError);
    if (parseError.error != QJsonParseError::NoError || !document.isObject()) return std::nullopt;
    return document.object();
}

QString decodingErrorText() {
    return QCoreApplication::translate("StrictJson",
                                       "The data couldn’t be read because it isn’t in the correct format.");
}

}  // namespace StrictJson
