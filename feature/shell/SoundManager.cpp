/*
 * Plays two short cues, each governed by its own stored setting. The first cue of either kind
 * loads both files: each is looked up in the sound folder, its head is checked as RIFF WAVE, and
 * the backend then makes a player that is kept for later cues. A file that fails any step leaves a
 * null player, and its cue does nothing.
 */
#include "shell/SoundManager.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtEndian>

#include "shell/Log.h"
#include "shell/Resources.h"
#include "shell/SettingsStore.h"
#include "shell/StoredSettings.h"

namespace {

std::function<std::unique_ptr<SoundBackend>()>& backendFactory() {
    static std::function<std::unique_ptr<SoundBackend>()> factory;
    return factory;
}

// Used when no factory is installed: every load fails with a message, so the manager has a backend
// to call and its players stay null.
class SilentBackend final : public SoundBackend {
public:
    std::unique_ptr<Player> load(const QString&, QString* error) override {
        if (error) *error = QStringLiteral("No audio output");
        return nullptr;
    }
};

// The head read for the check: enough for the chunks before the sound data.
constexpr qint64 headBytes = 64 * 1024;

QString soundFolder() {
    const QString data = Resources::dataFolder();
    // The empty result is kept apart, since appending to it would give "/sounds" at the root of
    // the file system.
    return data.isEmpty() ? QString() : data + QStringLiteral("/sounds");
}

}  // namespace

SoundManager& SoundManager::shared() {
    // Never destroyed: its sound effects must not outlive the application
    // object, which is gone by the time static objects are torn down.
    static SoundManager* const manager = new SoundManager(
        backendFactory() ? backendFactory()() : std::make_unique<SilentBackend>(), soundFolder());
    return *manager;
}

void SoundManager::setBackendFactory(std::function<std::unique_ptr<SoundBackend>()> factory) {
    // Has no effect on a manager that shared() has already made, because the factory is called
    // only once, there.
    backendFactory() = std::move(factory);
}

SoundManager::SoundManager(std::unique_ptr<SoundBackend> backend, QString soundFolder, SettingsStore* store)
    : m_backend(std::move(backend)), m_folder(std::move(soundFolder)), m_store(store) {}

SoundManager::~SoundManager() = default;

SettingsStore& SoundManager::store() const {
    // Looked up at each call, so a manager without its own store follows a later
    // SettingsStore::setShared.
    return m_store ? *m_store : SettingsStore::shared();
}

void SoundManager::playUploadSound() {
    // Loading comes before the setting is read, so a sound switched on later is already prepared.
    loadOnce();
    if (!StoredSettings::interfaceSounds.read(store())) return;
    if (m_upload) m_upload->play();
}

void SoundManager::playCompleteSound() {
    loadOnce();
    if (!StoredSettings::exportCompletedSound.read(store())) return;
    if (m_complete) m_complete->play();
}

void SoundManager::loadOnce() {
    if (m_loaded) return;
    // Set before loading, so a failed file is neither tried nor logged again at later cues.
    m_loaded = true;
    m_upload = load(QStringLiteral("upload.wav"));
    m_complete = load(QStringLiteral("complete.wav"));
}

std::unique_ptr<SoundBackend::Player> SoundManager::load(const QString& name) {
    // An empty folder must give an empty path: QDir takes an empty name as the working folder and
    // would look there.
    const QString path = m_folder.isEmpty() ? QString() : QDir(m_folder).filePath(name);
    if (path.isEmpty() || !QFileInfo(path).isFile()) {
        qCCritical(Log::app(), "%s not found in bundle", qUtf8Printable(name));
        return nullptr;
    }
    QFile file(path);
    QString problem;
    if (!file.open(QIODevice::ReadOnly))
        problem = file.errorString();
    else if (const auto wave = waveProblem(file.read(headBytes)))
        problem = *wave;
    std::unique_ptr<SoundBackend::Player> player;
    // `problem` holds the first failure, and the backend is asked only when opening and the head
    // check left it empty.
    if (problem.isEmpty()) player = m_backend->load(path, &problem);
    if (!player) {
        if (problem.isEmpty()) problem = QStringLiteral("The sound could not be decoded");
        qCCritical(Log::app(), "Failed to load %s: %s", qUtf8Printable(name), qUtf8Printable(problem));
    }
    return player;
}

// Walks the chunks from byte 12, after "RIFF", a 4-byte size and "WAVE". It succeeds at the header
// of a non-empty data chunk that follows a valid format chunk, so the sound bytes themselves need
// not be in `head`.
std::optional<QString> SoundManager::waveProblem(const QByteArray& head) {
    if (head.size() < 12) return QStringLiteral("The file is too short to be a WAVE file");
    if (!head.startsWith("RIFF") || head.mid(8, 4) != "WAVE")
        return QStringLiteral("The file is not a RIFF WAVE file");
    bool format = false;
    qsizetype at = 12;
    while (at + 8 <= head.size()) {
        const QByteArray id = head.mid(at, 4);
        const quint32 size = qFromLittleEndian<quint32>(head.constData() + at + 4);
        const qsizetype body = at + 8;
        if (id == "fmt ") {
            // Also keeps the fixed-offset reads below inside the buffer; the last one takes bytes
            // 14 and 15 of the body.
            if (size < 16 || body + 16 > head.size()) return QStringLiteral("The format chunk is damaged");
            const quint16 encoding = qFromLittleEndian<quint16>(head.constData() + body);
            const quint16 channels = qFromLittleEndian<quint16>(head.constData() + body + 2);
            const quint32 rate = qFromLittleEndian<quint32>(head.constData() + body + 4);
            const quint16 bits = qFromLittleEndian<quint16>(head.constData() + body + 14);
            // PCM, float or the extensible form of either.
            if (encoding != 1 && encoding != 3 && encoding != 0xFFFE)
                return QStringLiteral("Unsupported WAVE encoding %1").arg(encoding);
            if (channels == 0 || rate == 0 || (bits != 8 && bits != 16 && bits != 24 && bits != 32))
                return QStringLiteral("Unsupported WAVE format");
            format = true;
        } else if (id == "data") {
            if (!format) return QStringLiteral("The file has no format chunk before its sound data");
            if (size == 0) return QStringLiteral("The file holds no sound data");
            return std::nullopt;
        }
        // Chunks are padded to an even length: one at 12 with size 5 has its body at 20, so the
        // next starts at 20 + 5 + 1 = 26. A size reaching past the head ends the loop.
        at = body + size + (size & 1);
    }
    return format ? QStringLiteral("The file holds no sound data")
                  : QStringLiteral("The file has no format chunk");
}
