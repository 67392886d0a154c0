// The memory budget of traces in the application: the estimate, the stored
// budget and the check before decoding.
#include <gtest/gtest.h>

#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <limits>

#include "IsolatedSettings.h"
#include "ScriptedTraceEngine.h"
#include "settings/ConversionSettings.h"
#include "shell/StoredSettings.h"
#include "support/HugePng.h"
#include "trace/engines/ImageVectorizer.h"
#include "trace/errors/ImageTooLargeError.h"
#include "trace/errors/VectorizationError.h"
#include "trace/input/ImageFileDecoder.h"
#include "trace/input/TraceMemoryBudget.h"

using namespace Qt::StringLiterals;

namespace {

constexpr qint64 kMiB = qint64(1) << 20;

TEST(TraceMemoryBudget, AHugePngIsRefusedByThePipelineBeforeDecoding) {
    IsolatedSettings settings;
    settings.store().setValue(StoredSettings::maxTraceMemoryMB.key, 4096);
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(u"huge.png"_s);
    ASSERT_TRUE(test_support::writeHugeGreyPng(path, 30000, 30000));
    EXPECT_EQ(ImageFileDecoder::probeSize(path), QSize(30000, 30000));

    auto engine = std::make_shared<ScriptedTraceEngine>();
    ImageVectorizer vectorizer(engine);
    const quint64 peakBefore = test_support::peakResidentBytes();
    try {
        vectorizer.vectorize(path, ConversionSettings::defaults(), CancelToken()).result();
        FAIL() << "expected ImageTooLargeError";
    } catch (const ImageTooLargeError& error) {
        EXPECT_EQ(error.errorDescription(), u"The image is too large to trace (30000 × 30000 pixels)."_s);
    }
    EXPECT_TRUE(engine->traced.isEmpty());
    // The process's peak grew by far less than the 3.6 GB the pixels would
    // take: nothing was decoded.
    EXPECT_LT(test_support::peakResidentBytes(), peakBefore + quint64(30000) * 30000 * 4 / 4);
}

// A GIF is drawn on its logical screen; this 41-byte file's frame makes the
// reader announce 4102 × 2355, yet decoding it takes the whole 4102 × 63482
// screen (a gigabyte). The header's screen is what the checks must see.
TEST(TraceMemoryBudget, AGifIsMeasuredByItsLogicalScreen) {
    const QByteArray gif = QByteArray::fromBase64("R0lGODlhBhD69/Ah+QQAAAAAACwAUDMJCQkAAAAGAAAAAAAADyMrADs=");
    EXPECT_EQ(ImageFileDecoder::probeSize(gif), QSize(4102, 63482));
    const ConversionSettings plain = ConversionSettings::defaults();
    EXPECT_THROW(TraceMemoryBudget::checkData(gif, plain, 512 * kMiB), ImageTooLargeError);

    // An ordinary GIF keeps its size, and decodes to it.
    const QByteArray flat =
        QByteArray::fromBase64("R0lGODlhBgAGAPABAP8AAP///yH5BAAAAAAALAAAAAAGAAYAAAIIhIMGGMoPIysAOw==");
    EXPECT_EQ(ImageFileDecoder::probeSize(flat), QSize(6, 6));
    EXPECT_EQ(ImageFileDecoder::decode(flat).size(), QSize(6, 6));
}

TEST(TraceMemoryBudget, TheStoredBudgetIsInMebibytesAndOtherwiseTheSystems) {
    IsolatedSettings settings;
    SettingsStore& store = settings.store();
    // While a trace is in flight the system's figure stays as it was read.
    const TraceMemoryBudget::InFlight steady;
    const StoredSetting<qint64>& key = StoredSettings::maxTraceMemoryMB;
    EXPECT_EQ(TraceMemoryBudget::budget(store), TraceMemoryBudget::systemBudget());
    store.setValue(key.key, 512);
    EXPECT_EQ(TraceMemoryBudget::budget(store), 512 * kMiB);
    store.setValue(key.key, u"1024"_s);
    EXPECT_EQ(TraceMemoryBudget::budget(store), 1024 * kMiB);
    for (const QVariant& unusable : {QVariant(0), QVariant(-5), QVariant(u"plenty"_s)}) {
        store.setValue(key.key, unusable);
        EXPECT_EQ(TraceMemoryBudget::budget(store), TraceMemoryBudget::systemBudget())
            << unusable.toString().toStdString();
    }
    // A real figure here, well below what a machine has.
    EXPECT_GT(TraceMemoryBudget::systemBudget(), 0);
    EXPECT_LT(TraceMemoryBudget::systemBudget(), std::numeric_limits<qint64>::max());
}

TEST(TraceMemoryBudget, TheEstimateFollowsTheTracedSizeAndThePreparation) {
    ConversionSettings plain = ConversionSettings::defaults();
    plain.upscale = 1.0;
    const qint64 base = TraceMemoryBudget::estimate(3000, 2000, plain);
    // At least the decoding: reader's image, conversion and packed copy.
    EXPECT_GE(base, 3000 * 2000 * 16);

    ConversionSettings upscaled = plain;
    upscaled.upscale = 2.0;
    EXPECT_GT(TraceMemoryBudget::estimate(3000, 2000, upscaled), 3 * base);
    // Automatic upscale enlarges small images only (shorter than 640 pixels).
    ConversionSettings automatic = plain;
    automatic.upscale = 0.0;
    EXPECT_EQ(TraceMemoryBudget::estimate(3000, 2000, automatic), base);
    EXPECT_GT(TraceMemoryBudget::estimate(600, 400, automatic), TraceMemoryBudget::estimate(600, 400, plain));

    ConversionSettings subject = plain;
    subject.subjectOnly = true;
    EXPECT_GT(TraceMemoryBudget::estimate(3000, 2000, subject), base);
    EXPECT_EQ(TraceMemoryBudget::estimate(0, 2000, plain), 0);
}

TEST(TraceMemoryBudget, CheckRefusesOnlyBeyondTheBudget) {
    const ConversionSettings plain = ConversionSettings::defaults();
    const qint64 need = TraceMemoryBudget::estimate(2000, 1500, plain);
    EXPECT_NO_THROW(TraceMemoryBudget::check(2000, 1500, plain, need));
    EXPECT_THROW(TraceMemoryBudget::check(2000, 1500, plain, need - 1), ImageTooLargeError);

    // A file whose header tells no size is left to the decoder.
    QTemporaryDir dir;
    const QString text = dir.filePath(u"notes.png"_s);
    QFile file(text);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("not an image");
    file.close();
    EXPECT_FALSE(ImageFileDecoder::probeSize(text));
    EXPECT_NO_THROW(TraceMemoryBudget::checkFile(text, plain, 1));
    const QString png = dir.filePath(u"small.png"_s);
    QImage image(40, 30, QImage::Format_RGB32);
    image.fill(Qt::red);
    ASSERT_TRUE(image.save(png));
    EXPECT_THROW(TraceMemoryBudget::checkFile(png, plain, 1), ImageTooLargeError);
    // The same from the file's bytes.
    QFile pngFile(png);
    ASSERT_TRUE(pngFile.open(QIODevice::ReadOnly));
    const QByteArray bytes = pngFile.readAll();
    EXPECT_EQ(ImageFileDecoder::probeSize(bytes), QSize(40, 30));
    EXPECT_THROW(TraceMemoryBudget::checkData(bytes, plain, 1), ImageTooLargeError);
    EXPECT_NO_THROW(TraceMemoryBudget::checkData(bytes, plain, need));
    EXPECT_FALSE(ImageFileDecoder::probeSize(QByteArray("not an image")));
}

TEST(TraceMemoryBudget, DecodingAloneIsCheckedAgainstWhatDecodingTakes) {
    const ConversionSettings plain = ConversionSettings::defaults();
    const qint64 decoding = TraceMemoryBudget::decodingEstimate(2000, 1500);
    EXPECT_GT(decoding, qint64(2000) * 1500 * 4);  // more than the decoded pixels alone
    EXPECT_LE(decoding, TraceMemoryBudget::estimate(2000, 1500, plain));
    EXPECT_EQ(TraceMemoryBudget::decodingEstimate(0, 1500), 0);

    QTemporaryDir dir;
    const QString png = dir.filePath(u"small.png"_s);
    QImage image(40, 30, QImage::Format_RGB32);
    image.fill(Qt::red);
    ASSERT_TRUE(image.save(png));
    QFile file(png);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    const qint64 need = TraceMemoryBudget::decodingEstimate(40, 30);
    EXPECT_NO_THROW(TraceMemoryBudget::checkDecodingData(bytes, need));
    EXPECT_THROW(TraceMemoryBudget::checkDecodingData(bytes, need - 1), ImageTooLargeError);
    EXPECT_NO_THROW(TraceMemoryBudget::checkDecodingFile(png, need));
    EXPECT_THROW(TraceMemoryBudget::checkDecodingFile(png, need - 1), ImageTooLargeError);
    // Without a size in the header the decoder decides.
    EXPECT_NO_THROW(TraceMemoryBudget::checkDecodingData(QByteArray("not an image"), 1));
}

}  // namespace
