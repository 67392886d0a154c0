#pragma once

#include <QString>
#include <memory>

// Plays decoded interface sounds. The application's backend is built on
// QSoundEffect; tests use a recording one.
//
// Threading: GUI thread only.
class SoundBackend {
public:
    // One prepared sound; every play request goes to it.
    class Player {
    public:
        virtual ~Player() = default;
        virtual void play() = 0;
    };

    virtual ~SoundBackend() = default;
    // A prepared player of the WAVE file at `path`; null with `error` set
    // when it cannot be loaded.
    virtual std::unique_ptr<Player> load(const QString& path, QString* error) = 0;
};
