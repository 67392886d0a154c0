#pragma once

#include "shell/SoundBackend.h"

// Interface sounds through QSoundEffect: one prepared effect per file.
class QtSoundBackend final : public SoundBackend {
public:
    std::unique_ptr<Player> load(const QString& path, QString* error) override;
};
