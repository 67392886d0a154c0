#pragma once

#include <QByteArray>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

#include "shell/SoundBackend.h"

class SettingsStore;

// The two interface sounds: "upload.wav" when images are handed to the
// application (`interfaceSounds`) and "complete.wav" when work finishes
// (`exportCompletedSound`); both settings are off when absent and are read
// at every cue. Both sounds are loaded once, at the first cue of either kind;
// a missing or unreadable file is logged once (error, "plumet.app") and
// stays silent.
//
// Threading: GUI thread only.
class SoundManager final {
public:
    // The process-wide manager over the installed backend and the
    // application's "sounds" data folder.
    static SoundManager& shared();
    // The backend `shared()` is made with (the application installs its
    // own before the first cue); without one the sounds are silent.
    static void setBackendFactory(std::function<std::unique_ptr<SoundBackend>()> factory);

    // A manager over `backend` whose sounds are in `soundFolder`; reads its
    // settings from `store` (the shared store when null).
    SoundManager(std::unique_ptr<SoundBackend> backend, QString soundFolder, SettingsStore* store = nullptr);
    ~SoundManager();

    void playUploadSound();
    void playCompleteSound();

    // Why the start of a file is no playable WAVE file; empty when it is.
    static std::optional<QString> waveProblem(const QByteArray& head);

private:
    void loadOnce();
    std::unique_ptr<SoundBackend::Player> load(const QString& name);
    SettingsStore& store() const;

    std::unique_ptr<SoundBackend> m_backend;
    QString m_folder;
    SettingsStore* m_store = nullptr;
    bool m_loaded = false;
    std::unique_ptr<SoundBackend::Player> m_upload;
    std::unique_ptr<SoundBackend::Player> m_complete;
};
