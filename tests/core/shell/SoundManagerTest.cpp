/*
 * Runs SoundManager on a temporary folder of sound files, with isolated settings and a backend
 * that writes down loads and plays instead of making a sound. A fixture test fills the folder,
 * builds the manager with make(), gives its cues, then compares the shared Record or the captured
 * log with what it expects. The first cue loads both sounds, whichever of them it is for, and the
 * settings decide at each cue whether it is heard. The WaveCheck tests skip the manager and pass
 * bytes straight to the static waveProblem().
 */
#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include "core/IsolatedSettings.h"
#include "core/shell/LogCapture.h"
#include "shell/Resources.h"
#include "shell/SoundManager.h"

namespace {

// Records which files were loaded and which sounds played.
struct Record {
    QStringList loaded;
    QStringList played;
};

// Loading succeeds whatever the path holds, and the error string is left untouched, so a failure
// seen in these tests comes from the manager's own checks before it reaches the backend.
class RecordingBackend final : public SoundBackend {
public:
    explicit RecordingBackend(Record& record) : m_record(record) {}
    std::unique_ptr<Player> load(const QString& path, QString*) override {
        // Only the file name is kept, because the temporary folder's path differs from run to run.
        m_record.loaded.append(QFileInfo(path).fileName());
        return std::make_unique<RecordingPlayer>(m_record, QFileInfo(path).fileName());
    }

private:
    class RecordingPlayer final : public Player {
    public:
        RecordingPlayer(Record& record, QString name) : m_record(record), m_name(std::move(name)) {}
        void play() override { m_record.played.append(m_name); }

    private:
        Record& m_record;
        QString m_name;
    };
    // A reference, since the backend is moved into the manager and the test still has to read the
    // results. The record must outlive the manager and its players.
    Record& m_record;
};

class SoundManagerTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(folder.isValid()); }
    void copyShipped(const QString& name) {
        // A failed ASSERT here leaves only this helper, and the test body goes on. QFile::copy
        // also fails if the name already exists in the folder.
        ASSERT_TRUE(
            QFile::copy(Resources::dataFile(QStringLiteral("sounds/") + name), folder.filePath(name)));
    }
    void write(const QString& name, const QByteArray& bytes) {
        QFile file(folder.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // The file is flushed and closed when it goes out of scope, so the bytes are on disk
        // before a manager reads them.
        file.write(bytes);
    }
    SoundManager make() {
        return SoundManager(std::make_unique<RecordingBackend>(record), folder.path(), &settings.store());
    }

    IsolatedSettings settings;
    QTemporaryDir folder;
    Record record;
};

}  // namespace

TEST_F(SoundManagerTest, NothingPlaysUntilItsSettingIsOn) {
    copyShipped(QStringLiteral("upload.wav"));
    copyShipped(QStringLiteral("complete.wav"));
    SoundManager sounds = make();
    sounds.playUploadSound();
    sounds.playCompleteSound();
    EXPECT_TRUE(record.played.isEmpty());
    // Loaded once, at the first cue, although its setting was off.
    EXPECT_EQ(record.loaded, (QStringList{QStringLiteral("upload.wav"), QStringLiteral("complete.wav")}));

    // Changed on a live manager, to show that settings are read at each cue. The upload cue is now
    // heard, while the complete cue stays silent under its own setting. After the two settings
    // swap, only the complete cue is heard, twice, which gives upload, complete, complete.
    settings.store().setValue(QStringLiteral("interfaceSounds"), true);
    sounds.playUploadSound();
    sounds.playCompleteSound();
    settings.store().setValue(QStringLiteral("exportCompletedSound"), true);
    settings.store().setValue(QStringLiteral("interfaceSounds"), false);
    sounds.playUploadSound();
    sounds.playCompleteSound();
    sounds.playCompleteSound();
    EXPECT_EQ(record.played, (QStringList{QStringLiteral("upload.wav"), QStringLiteral("complete.wav"),
                                          QStringLiteral("complete.wav")}));
    // Seven cues in all, and still one load for each of the two files.
    EXPECT_EQ(record.loaded.size(), 2);
}

TEST_F(SoundManagerTest, AMissingSoundIsReportedOnceAndTheOtherStillPlays) {
    copyShipped(QStringLiteral("complete.wav"));
    settings.store().setValue(QStringLiteral("interfaceSounds"), true);
    settings.store().setValue(QStringLiteral("exportCompletedSound"), true);
    // Capturing starts before the manager is built, so a message logged during construction would
    // be seen too.
    LogCapture log;
    SoundManager sounds = make();
    EXPECT_TRUE(log.texts().isEmpty()) << "nothing is loaded before the first cue";
    sounds.playCompleteSound();
    sounds.playUploadSound();
    sounds.playCompleteSound();
    // The whole list is compared: three cues leave one message, and the sound that is present adds
    // none.
    EXPECT_EQ(log.texts(), QStringList{QStringLiteral("upload.wav not found in bundle")});
    EXPECT_EQ(log.lines().front().type, QtCriticalMsg);
    EXPECT_EQ(record.played, (QStringList{QStringLiteral("complete.wav"), QStringLiteral("complete.wav")}));
}

TEST_F(SoundManagerTest, ADamagedSoundFailsToLoadWithItsReason) {
    copyShipped(QStringLiteral("upload.wav"));
    // Ten bytes are fewer than the 12 of a RIFF/WAVE header.
    write(QStringLiteral("complete.wav"), QByteArray(10, 'x'));
    settings.store().setValue(QStringLiteral("exportCompletedSound"), true);
    LogCapture log;
    SoundManager sounds = make();
    sounds.playCompleteSound();
    ASSERT_EQ(log.texts().size(), 1);
    EXPECT_TRUE(log.texts().front().startsWith(QStringLiteral("Failed to load complete.wav: ")))
        << log.texts().front().toStdString();
    // Longer than the bare prefix, so some reason must follow it.
    EXPECT_GT(log.texts().front().size(), QStringLiteral("Failed to load complete.wav: ").size());
    EXPECT_TRUE(record.played.isEmpty());
    // The damaged file never reached the backend, while upload.wav was loaded although only the
    // complete cue was given.
    EXPECT_EQ(record.loaded, QStringList{QStringLiteral("upload.wav")});
}

TEST(WaveCheck, AcceptsPlayableFilesOnly) {
    // Builds a minimal WAVE file in memory. An empty format leaves out the "fmt " chunk; otherwise
    // the format must be 16 bytes long, to match the fixed chunk length written before it. The
    // RIFF size stays zero, and the first expectation below shows that this is accepted.
    const auto wave = [](QByteArray format, QByteArray data) {
        QByteArray bytes = "RIFF";
        bytes += QByteArray(4, '\0');
        bytes += "WAVE";
        if (!format.isEmpty()) {
            bytes += "fmt ";
            bytes += QByteArray::fromHex("10000000") + format;
        }
        // isNull rather than isEmpty: a null array leaves the chunk out, while an empty one that
        // is not null still writes a chunk of length 0.
        if (!data.isNull()) {
            bytes += "data";
            const quint32 size = static_cast<quint32>(data.size());
            bytes += QByteArray(reinterpret_cast<const char*>(&size), 4) + data;
        }
        return bytes;
    };
    // PCM, 1 channel, 44100 Hz, block 2, 16 bits.
    const QByteArray pcm16 = QByteArray::fromHex(
        "0100"
        "0100"
        "44ac0000"
        "88580100"
        "0200"
        "1000");
    // Differs from pcm16 in the format tag alone, so nothing else can be the cause of its
    // rejection.
    const QByteArray mp3 = QByteArray::fromHex(
        "5500"
        "0100"
        "44ac0000"
        "88580100"
        "0200"
        "1000");
    EXPECT_FALSE(SoundManager::waveProblem(wave(pcm16, QByteArray(8, '\1'))));
    EXPECT_TRUE(SoundManager::waveProblem(QByteArray(10, 'x')));
    // The length is given because the literal contains zero bytes; without it the array would end
    // after "RIFF".
    EXPECT_TRUE(SoundManager::waveProblem(QByteArray("RIFF\0\0\0\0AVI ", 12)));
    EXPECT_TRUE(SoundManager::waveProblem(wave({}, QByteArray(8, '\1'))));
    EXPECT_TRUE(SoundManager::waveProblem(wave(mp3, QByteArray(8, '\1'))));
    EXPECT_TRUE(SoundManager::waveProblem(wave(pcm16, QByteArray())));
    EXPECT_TRUE(SoundManager::waveProblem(wave(pcm16, QByteArray(""))));
}

TEST(WaveCheck, TheShippedSoundsPass) {
    for (const QString& name : {QStringLiteral("upload.wav"), QStringLiteral("complete.wav")}) {
        QFile file(Resources::dataFile(QStringLiteral("sounds/") + name));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << name.toStdString();
        EXPECT_FALSE(SoundManager::waveProblem(file.readAll())) << name.toStdString();
    }
}
