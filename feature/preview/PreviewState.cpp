/*
 * Converts a preview's state between three forms: the plain fields, JSON, and the live transform
 * and divider. Saving goes from snapshot through toJson to bytes. Loading parses the bytes, checks
 * that the root is an object, reads the keys through one Reader over a default state, and then
 * applyTo writes the numbers into the live objects. The mode texts are kept as they were read and
 * turned into enums only on request, so an unknown mode does not fail a decode.
 */
#include "preview/PreviewState.h"

#include <QJsonDocument>
#include <QJsonValue>

#include "preview/PreviewTransform.h"

using namespace Qt::StringLiterals;

namespace {

// Holds the object by reference, so the object must outlive the reader. Errors collect here while
// reading goes on.
struct Reader {
    const QJsonObject& object;
    QString error;

    // The value of a present, non-null key; sets the error for a wrong type.
    template <typename T>
    std::optional<T> read(const QString& key) {
        const QJsonValue value = object.value(key);
        if (value.isUndefined() || value.isNull()) return std::nullopt;
        if constexpr (std::is_same_v<T, double>) {
            // JSON has one number type, so 2 and 2.0 both pass, while the text "2" falls through
            // to the error.
            if (value.isDouble()) return value.toDouble();
        } else if constexpr (std::is_same_v<T, bool>) {
            if (value.isBool()) return value.toBool();
        } else {
            if (value.isString()) return value.toString();
        }
        // Keeps the first error only: with a text for zoomLevel and a number for isFlipped, the
        // message names zoomLevel, which is read first.
        if (error.isEmpty()) error = u"The value of \"%1\" has the wrong type"_s.arg(key);
        return std::nullopt;
    }
    // True for a wrong type too, so a badly typed key still reaches read and is reported instead
    // of being passed over.
    bool has(const QString& key) const {
        const QJsonValue value = object.value(key);
        return !value.isUndefined() && !value.isNull();
    }
};

}  // namespace

// Each handle's x is written under two keys, so a reader that knows only the position key still
// gets it. fromJson prefers the X key.
QJsonObject PreviewState::toJson() const {
    return QJsonObject{
        {u"previewMode"_s, previewMode},
        {u"zoomLevel"_s, zoomLevel},
        {u"offsetWidth"_s, offsetWidth},
        {u"offsetHeight"_s, offsetHeight},
        {u"dividerPosition"_s, dividerPosition},
        {u"isFitMode"_s, isFitMode},
        {u"comparisonLayoutMode"_s, comparisonLayoutMode},
        {u"angledTopHandleX"_s, angledTopHandleX},
        {u"angledTopHandleY"_s, angledTopHandleY},
        {u"angledBottomHandleX"_s, angledBottomHandleX},
        {u"angledBottomHandleY"_s, angledBottomHandleY},
        {u"isFlipped"_s, isFlipped},
        {u"angledTopHandlePosition"_s, angledTopHandleX},
        {u"angledBottomHandlePosition"_s, angledBottomHandleX},
    };
}

QByteArray PreviewState::toJsonBytes() const {
    return QJsonDocument(toJson()).toJson(QJsonDocument::Compact);
}

// Reads every key before looking at the error, and writes to the error pointer only on failure.
std::optional<PreviewState> PreviewState::fromJson(const QJsonObject& object, QString* error) {
    Reader r{object, {}};
    PreviewState s;
    if (auto v = r.read<QString>(u"previewMode"_s)) s.previewMode = *v;
    if (auto v = r.read<double>(u"zoomLevel"_s)) s.zoomLevel = *v;
    if (auto v = r.read<double>(u"offsetWidth"_s)) s.offsetWidth = *v;
    if (auto v = r.read<double>(u"offsetHeight"_s)) s.offsetHeight = *v;
    if (auto v = r.read<double>(u"dividerPosition"_s)) s.dividerPosition = *v;
    if (auto v = r.read<bool>(u"isFitMode"_s)) s.isFitMode = *v;
    if (auto v = r.read<QString>(u"comparisonLayoutMode"_s)) s.comparisonLayoutMode = *v;
    if (auto v = r.read<bool>(u"isFlipped"_s)) s.isFlipped = *v;
    // A handle's y is read only together with its x; the fallback key gives
    // an x on the handle's own edge.
    auto handle = [&](const QString& xKey, const QString& yKey, const QString& fallbackKey, double edgeY,
                      double& x, double& y) {
        if (r.has(xKey)) {
            if (auto v = r.read<double>(xKey)) x = *v;
            // With an x of 0.3 and no y, the top handle becomes (0.3, 0) and the bottom one (0.3,
            // 1).
            y = r.read<double>(yKey).value_or(edgeY);
        } else if (r.has(fallbackKey)) {
            if (auto v = r.read<double>(fallbackKey)) x = *v;
            y = edgeY;
        }
    };
    handle(u"angledTopHandleX"_s, u"angledTopHandleY"_s, u"angledTopHandlePosition"_s, 0, s.angledTopHandleX,
           s.angledTopHandleY);
    handle(u"angledBottomHandleX"_s, u"angledBottomHandleY"_s, u"angledBottomHandlePosition"_s, 1,
           s.angledBottomHandleX, s.angledBottomHandleY);
    if (!r.error.isEmpty()) {
        if (error) *error = r.error;
        return std::nullopt;
    }
    return s;
}

// Empty or malformed bytes end in the parser's message; valid JSON with an array at its root
// passes the parser and is turned down by the object check.
std::optional<PreviewState> PreviewState::fromJsonBytes(const QByteArray& bytes, QString* error) {
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &parseError);
    if (parseError.error != QJsonParseError::NoError) {
        if (error) *error = parseError.errorString();
        return std::nullopt;
    }
    if (!document.isObject()) {
        if (error) *error = u"A preview state is a JSON object"_s;
        return std::nullopt;
    }
    return fromJson(document.object(), error);
}

PreviewMode PreviewState::mode() const {
    return PreviewModes::fromRawValue(previewMode).value_or(PreviewMode::comparison);
}

ComparisonDividerMode PreviewState::dividerMode() const {
    return ComparisonDividerModes::fromRawValue(comparisonLayoutMode)
        .value_or(ComparisonDividerMode::movable);
}

// The zoom is relative to the fit scale, which is not stored, so a zoom of 1 with no pan is at fit
// in a view of any size. isFitMode is not needed here for that reason.
void PreviewState::applyTo(PreviewTransform& transform, CompareDividerModel& divider) const {
    transform.setZoom(zoomLevel);
    transform.setPan(QSizeF(offsetWidth, offsetHeight));
    divider.setMode(dividerMode());
    divider.setPosition(dividerPosition);
    divider.setTopHandle(QPointF(angledTopHandleX, angledTopHandleY));
    divider.setBottomHandle(QPointF(angledBottomHandleX, angledBottomHandleY));
    // Comes last, so that it works on the new mode, position and handles together.
    divider.normalize();
}

PreviewState PreviewState::snapshot(PreviewMode mode, const PreviewTransform& transform,
                                    const CompareDividerModel& divider, bool isFlipped) {
    PreviewState s;
    s.previewMode = PreviewModes::rawValue(mode);
    s.zoomLevel = transform.zoom();
    s.offsetWidth = transform.pan().width();
    s.offsetHeight = transform.pan().height();
    // Derived from zoom and pan at this moment, not tracked separately.
    s.isFitMode = transform.isAtFit();
    s.dividerPosition = divider.position();
    s.comparisonLayoutMode = ComparisonDividerModes::rawValue(divider.mode());
    s.angledTopHandleX = divider.topHandle().x();
    s.angledTopHandleY = divider.topHandle().y();
    s.angledBottomHandleX = divider.bottomHandle().x();
    s.angledBottomHandleY = divider.bottomHandle().y();
    s.isFlipped = isFlipped;
    return s;
}
