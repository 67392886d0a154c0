#pragma once

#include <QTemporaryDir>
#include <memory>

#include "shell/SettingsStore.h"

// A settings store in a fresh temporary ini file, installed as the shared
// store for as long as it lives.
class IsolatedSettings {
public:
    IsolatedSettings() : m_store(std::make_unique<SettingsStore>(path())) {
        SettingsStore::setShared(m_store.get());
    }
    ~IsolatedSettings() { SettingsStore::setShared(nullptr); }

    IsolatedSettings(const IsolatedSettings&) = delete;
    IsolatedSettings& operator=(const IsolatedSettings&) = delete;

    SettingsStore& store() { return *m_store; }
    QString path() const { return m_dir.filePath(QStringLiteral("settings.ini")); }

    // Writes everything out and opens the file again, as a new process would.
    SettingsStore& reopen() {
        m_store->sync();
        SettingsStore::setShared(nullptr);
        m_store = std::make_unique<SettingsStore>(path());
        SettingsStore::setShared(m_store.get());
        return *m_store;
    }

private:
    QTemporaryDir m_dir;
    std::unique_ptr<SettingsStore> m_store;
};
