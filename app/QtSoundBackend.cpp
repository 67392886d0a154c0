#include "QtSoundBackend.h"

#include <QSoundEffect>
#include <QUrl>

namespace {

class EffectPlayer final : public SoundBackend::Player {
public:
    explicit EffectPlayer(const QString& path) { m_effect.setSource(QUrl::fromLocalFile(path)); }
    // A repeated cue restarts the one effect rather than layering a copy.
    void play() override { m_effect.play(); }

private:
    QSoundEffect m_effect;
};

}  // namespace

std::unique_ptr<SoundBackend::Player> QtSoundBackend::load(const QString& path, QString* error) {
    auto player = std::make_unique<EffectPlayer>(path);
    if (error) error->clear();
    return player;
}
