/*
 * Keeps settings in one QSettings object that is reached only under a mutex. The typed getters for
 * scalars fetch the raw variant, turn it into text and parse that text as a whole; if a step
 * fails, the caller's default comes back. Writers change the QSettings under the lock and emit
 * `changed` once it is released, so a directly connected slot may call back into the store without
 * deadlock. Which store is process-wide is settled under a second mutex, separate from the one
 * that guards a store's contents.
 */
#include "shell/SettingsStore.h"

#include <QCoreApplication>
#include <QMetaType>
#include <QThread>
#include <charconv>

using namespace Qt::StringLiterals;

namespace {

QMutex g_sharedMutex;
SettingsStore* g_sharedReplacement = nullptr;

bool isIntegerType(int typeId) {
    switch (typeId) {
        case QMetaType::Int:
        case QMetaType::UInt:
        case QMetaType::LongLong:
        case QMetaType::ULongLong:
        case QMetaType::Long:
        case QMetaType::ULong:
        case QMetaType::Short:
        case QMetaType::UShort:
        case QMetaType::Char:
        case QMetaType::SChar:
        case QMetaType::UChar:
            return true;
        default:
            return false;
    }
}

// Picks the integers that must be widened through toULongLong: the largest 64-bit unsigned value
// would come out as -1 through toLongLong.
bool isUnsignedType(int typeId) {
    return typeId == QMetaType::UInt || typeId == QMetaType::ULongLong || typeId == QMetaType::ULong ||
           typeId == QMetaType::UShort || typeId == QMetaType::UChar;
}

// The whole text must be one number; no spaces, no locale.
template <typename T>
std::optional<T> parseWhole(const QString& text) {
    const QByteArray bytes = text.toLatin1();
    if (bytes.isEmpty() || text.size() != bytes.size()) return std::nullopt;
    T result{};
    const char* first = bytes.constData();
    const char* last = first + bytes.size();
    // from_chars skips no leading spaces and reports a number too large for T as an error. The
    // `end` check refuses leftovers: "4.5" read as a qint64 stops at the point, so it is rejected
    // rather than cut to 4.
    const auto [end, error] = std::from_chars(first, last, result);
    if (error != std::errc() || end != last) return std::nullopt;
    return result;
}

}  // namespace

SettingsStore::SettingsStore(QObject* parent)
    : QObject(parent), m_settings(std::make_unique<QSettings>(u"Kiln"_s, u"Plumet"_s)) {
    // Organisation-wide and system files must not make absent keys look present.
    m_settings->setFallbacksEnabled(false);
}

SettingsStore::SettingsStore(const QString& iniFilePath, QObject* parent)
    : QObject(parent), m_settings(std::make_unique<QSettings>(iniFilePath, QSettings::IniFormat)) {
    m_settings->setFallbacksEnabled(false);
}

SettingsStore::~SettingsStore() {
    QMutexLocker lock(&m_mutex);
    m_settings->sync();
}

SettingsStore& SettingsStore::shared() {
    QMutexLocker lock(&g_sharedMutex);
    // Tested before the static below, so that this call does not open the user's own store while a
    // replacement is set.
    if (g_sharedReplacement) return *g_sharedReplacement;
    // Lives for the whole process; synchronised to disk when the process ends.
    static SettingsStore* standard = [] {
        auto* store = new SettingsStore();
        if (auto* app = QCoreApplication::instance(); app && store->thread() != app->thread())
            store->moveToThread(app->thread());
        return store;
    }();
    static const struct Flush {
        // The standard store is never deleted, so its destructor cannot write pending changes;
        // this one does it instead.
        ~Flush() { standard->sync(); }
    } flushAtExit;
    return *standard;
}

// References handed out earlier by shared() still point at the former store. The caller must keep
// `store` alive until it is replaced.
void SettingsStore::setShared(SettingsStore* store) {
    QMutexLocker lock(&g_sharedMutex);
    g_sharedReplacement = store;
}

bool SettingsStore::contains(const QString& key) const {
    QMutexLocker lock(&m_mutex);
    return m_settings->contains(key);
}

QVariant SettingsStore::value(const QString& key) const {
    QMutexLocker lock(&m_mutex);
    return m_settings->value(key);
}

// Scalars are judged by their text, the form the ini file gives back after a
// reload, so a value reads the same before and after the store is reopened.
std::optional<QString> SettingsStore::scalarText(const QVariant& value) {
    const int type = value.metaType().id();
    if (type == QMetaType::QString) return value.toString();
    if (type == QMetaType::Bool) return value.toBool() ? u"true"_s : u"false"_s;
    if (isIntegerType(type))
        return isUnsignedType(type) ? QString::number(value.toULongLong())
                                    : QString::number(value.toLongLong());
    if (type == QMetaType::Double || type == QMetaType::Float) {
        char buffer[64];
        // Writes the shortest text that reads back as the same double, which fits well within 64
        // characters. 4.0 becomes "4", so toInt accepts it, while 4.5 becomes "4.5" and is refused
        // there.
        const auto result = std::to_chars(buffer, buffer + sizeof buffer, value.toDouble());
        return QString::fromLatin1(buffer, result.ptr - buffer);
    }
    // An absent key ends here too: its invalid variant has no scalar type, so the getters fall
    // back on their default.
    return std::nullopt;
}

std::optional<bool> SettingsStore::toBool(const QVariant& value) {
    const std::optional<QString> text = scalarText(value);
    if (!text) return std::nullopt;
    // The match is case-sensitive: "TRUE" fails here and as a number below, so it yields no value.
    if (*text == u"true"_s) return true;
    if (*text == u"false"_s) return false;
    // A number counts as true when it is not zero.
    if (const std::optional<qint64> number = parseWhole<qint64>(*text)) return *number != 0;
    return std::nullopt;
}

std::optional<qint64> SettingsStore::toInt(const QVariant& value) {
    const std::optional<QString> text = scalarText(value);
    if (!text) return std::nullopt;
    return parseWhole<qint64>(*text);
}

std::optional<double> SettingsStore::toDouble(const QVariant& value) {
    const std::optional<QString> text = scalarText(value);
    if (!text) return std::nullopt;
    return parseWhole<double>(*text);
}

bool SettingsStore::boolValue(const QString& key, bool defaultValue) const {
    return toBool(value(key)).value_or(defaultValue);
}

qint64 SettingsStore::intValue(const QString& key, qint64 defaultValue) const {
    return toInt(value(key)).value_or(defaultValue);
}

double SettingsStore::doubleValue(const QString& key, double defaultValue) const {
    return toDouble(value(key)).value_or(defaultValue);
}

QString SettingsStore::stringValue(const QString& key, const QString& defaultValue) const {
    const QVariant stored = value(key);
    // Unlike the numeric getters this does not go through scalarText: a value held as an integer
    // yields the default, not its digits.
    return stored.metaType().id() == QMetaType::QString ? stored.toString() : defaultValue;
}

QByteArray SettingsStore::dataValue(const QString& key, const QByteArray& defaultValue) const {
    const QVariant stored = value(key);
    return stored.metaType().id() == QMetaType::QByteArray ? stored.toByteArray() : defaultValue;
}

void SettingsStore::setValue(const QString& key, const QVariant& value) {
    if (key.isEmpty()) return;
    if (!value.isValid()) {
        // Called before the lock is taken, because remove() locks the same non-recursive mutex
        // itself. It also emits `changed`.
        remove(key);
        return;
    }
    {
        QMutexLocker lock(&m_mutex);
        m_settings->setValue(key, value);
    }
    // Emitted even when the new value equals the stored one, so listeners must tolerate repeats.
    emit changed(key);
}

void SettingsStore::remove(const QString& key) {
    // QSettings reads an empty key as "everything".
    if (key.isEmpty()) return;
    {
        QMutexLocker lock(&m_mutex);
        m_settings->remove(key);
    }
    emit changed(key);
}

void SettingsStore::removeAll() {
    QStringList keys;
    {
        QMutexLocker lock(&m_mutex);
        // Listed before clearing, since afterwards no names would be left to announce.
        keys = m_settings->allKeys();
        m_settings->clear();
        m_settings->sync();
    }
    for (const QString& key : std::as_const(keys)) emit changed(key);
}

void SettingsStore::sync() {
    QMutexLocker lock(&m_mutex);
    m_settings->sync();
}
