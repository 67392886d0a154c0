/*
 * Exercises decoding from bytes in memory: it must give the same image as decoding by path, honour
 * a stored orientation and throw on data that is no image. The argument type selects the overload,
 * a QByteArray being content and a QString being a path.
 */
#include <gtest/gtest.h>

#include <QBuffer>
#include <QFile>
#include <QImageWriter>

#include "PlumetTestPaths.h"
#include "support/Corpus.h"
#include "support/GuiApplication.h"
#include "trace/errors/VectorizationError.h"
#include "trace/input/ImageFileDecoder.h"

namespace {

TEST(ImageFileDecoderBytes, MatchesTheFileDecoder) {
    PLUMET_NEEDS_CORPUS();
    plumet::test::ensureGuiApplication();
    const QString path = QStringLiteral(PLUMET_CORPUS_DIR "/emoji64/1f340.png");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(ImageFileDecoder::decode(file.readAll()), ImageFileDecoder::decode(path));
}

TEST(ImageFileDecoderBytes, AppliesTheStoredOrientation) {
    plumet::test::ensureGuiApplication();
    QImage wide(40, 10, QImage::Format_RGB32);
    wide.fill(Qt::red);
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    // The writer records the rotation with the image, so a 40 by 10 picture must decode as 10 by
    // 40. A decoder that ignored the orientation would return 40 by 10.
    writer.setTransformation(QImageIOHandler::TransformationRotate90);
    ASSERT_TRUE(writer.write(wide));
    EXPECT_EQ(ImageFileDecoder::decode(jpeg).size(), QSize(10, 40));
}

TEST(ImageFileDecoderBytes, RefusesWhatIsNoImage) {
    // Well-formed SVG text is refused as well, as are empty bytes.
    EXPECT_THROW(ImageFileDecoder::decode(QByteArray("<svg/>")), VectorizationError);
    EXPECT_THROW(ImageFileDecoder::decode(QByteArray()), VectorizationError);
}

}  // namespace
