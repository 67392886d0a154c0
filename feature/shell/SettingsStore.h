#pragma once

#include <QMutex>
#include <QObject>
#include <QSettings>
#include <QString>
#include <QVariant>
#include <memory>
#include <optional>

// The application's user defaults: one QSettings ("Kiln", "Plumet") behind a
// lock, so that background tasks may read while the GUI thread writes.
//
// No defaults are registered anywhere: every reader passes its own default to
// the typed getter. The getters are strict: a stored value that does not read
// exactly as the asked type yields the caller's default instead of Qt's loose
// conversion ("abc" or "4.5" as an integer is not 0 here, it is the default).
// Scalars are judged by their text, as the ini file keeps them, so a value
// reads the same before and after a reload: booleans are "true"/"false" or a
// whole number (not zero = true), integers whole decimal numbers, doubles
// C-locale decimal numbers.
//
// Threading: every member may be called from any thread. `changed` is emitted
// on the writing thread, after the lock is released.
class SettingsStore final : public QObject {
    Q_OBJECT

public:
    // The user's own store (organisation "Kiln", application "Plumet").
    explicit SettingsStore(QObject* parent = nullptr);
    // An isolated store kept in the given ini file (tests, tools).
    explicit SettingsStore(const QString& iniFilePath, QObject* parent = nullptr);
    ~SettingsStore() override;

    // The process-wide store. Made on first use unless a replacement is set.
    static SettingsStore& shared();
    // Replaces the process-wide store (not owned); nullptr restores the user's
    // own store. Meant for tests.
    static void setShared(SettingsStore* store);

    bool contains(const QString& key) const;
    // The raw stored value; invalid when absent.
    QVariant value(const QString& key) const;

    bool boolValue(const QString& key, bool defaultValue = false) const;
    qint64 intValue(const QString& key, qint64 defaultValue = 0) const;
    double doubleValue(const QString& key, double defaultValue = 0.0) const;
    QString stringValue(const QString& key, const QString& defaultValue = {}) const;
    QByteArray dataValue(const QString& key, const QByteArray& defaultValue = {}) const;

    // Stores a value; an invalid QVariant removes the key. Emits `changed`.
    void setValue(const QString& key, const QVariant& value);
    // Removes the key. Emits `changed`.
    void remove(const QString& key);
    // Removes every key and writes the store out; emits `changed` for each
    // key that was present.
    void removeAll();
    // Writes pending changes to disk.
    void sync();

    // Strict conversions of a raw value, shared with code that reads values
    // from elsewhere. Empty when the value is not of that type.
    static std::optional<bool> toBool(const QVariant& value);
    static std::optional<qint64> toInt(const QVariant& value);
    static std::optional<double> toDouble(const QVariant& value);
    // The text of a scalar value (as the ini file keeps it); empty for others.
    static std::optional<QString> scalarText(const QVariant& value);

signals:
    void changed(const QString& key);

private:
    mutable QMutex m_mutex;
    std::unique_ptr<QSettings> m_settings;
};
