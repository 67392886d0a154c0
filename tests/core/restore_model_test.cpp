/*
 * Tests how an image travels from a pixel canvas through RestoreModel to a backend and back as a
 * new image. Most tests replace the backend with one that answers from a function the test
 * supplies, so a valid enlargement and a malformed tensor take the same path. The backend enlarges
 * four times per side while the model's result has twice the input's size, so the model does the
 * halving itself. FakeModel hands RestoreModel a loader that counts its calls, which shows when
 * loading happens and when it doesn't. The last tests call the colour fill directly on bare
 * planes.
 */
#include <gtest/gtest.h>
#include <qfloat16.h>

#include <QtGlobal>
#include <atomic>
#include <functional>
#include <random>

#include "PixelCanvas.h"
#include "trace/input/ClassicalRestoreBackend.h"
#include "trace/input/RestoreModel.h"

namespace {

using plumet::test::PixelCanvas;
using Rgba = PixelCanvas::Rgba;

// A model that answers from a function of its input array, with an optional
// input layout of its own.
class FakeBackend final : public RestoreBackend {
public:
    using Answer = std::function<RestoreFeatures(const RestoreTensor& image)>;

    explicit FakeBackend(Answer answer, std::optional<std::vector<qint64>> inputStrides = {})
        : m_answer(std::move(answer)), m_inputStrides(std::move(inputStrides)) {}

    // The base class builds the array and only the strides are replaced, so the buffer and shape
    // still fit the request while the layout claims something else.
    RestoreTensor makeInputArray(const std::vector<qint64>& shape) const override {
        RestoreTensor tensor = RestoreBackend::makeInputArray(shape);
        if (m_inputStrides) tensor.strides = *m_inputStrides;
        return tensor;
    }
    // The lookup with at() throws if the model sends its input under another name than "image", so
    // each prediction through this backend checks that name too.
    RestoreFeatures predict(const RestoreFeatures& inputs) override {
        return m_answer(inputs.at(QStringLiteral("image")).array);
    }

private:
    Answer m_answer;
    std::optional<std::vector<qint64>> m_inputStrides;
};

// The flag set to true marks the feature as holding an array. The "not a multi-array" case below
// passes false to get the opposite.
RestoreFeatures restored(RestoreTensor tensor) {
    RestoreFeatures features;
    features.emplace(QStringLiteral("restored"), RestoreFeature{true, std::move(tensor)});
    return features;
}

// Each input value repeated over a 4 x 4 block, in the given element type
// and with `padding` spare elements after every row.
RestoreTensor nearestFourTimes(const RestoreTensor& image, RestoreElementType type, qint64 padding = 0) {
    const qint64 h = image.shape[2];
    const qint64 w = image.shape[3];
    // Strides count elements, not bytes. An input 33 wide and 40 high with 5 spare elements gives
    // a row stride of 4 * 33 + 5 = 137 and a channel stride of 137 * 160 = 21920.
    const qint64 rowStride = 4 * w + padding;
    const qint64 channelStride = rowStride * 4 * h;
    // Allocated as one flat run so that the spare elements have room, then given its real shape
    // and strides. Packing the four-dimensional shape directly would leave no space for padding.
    RestoreTensor out = RestoreTensor::packed(type, {3 * channelStride});
    out.shape = {1, 3, 4 * h, 4 * w};
    out.strides = {3 * channelStride, channelStride, rowStride, 1};
    const auto* in = reinterpret_cast<const float*>(image.data.constData());
    for (qint64 c = 0; c < 3; ++c)
        for (qint64 y = 0; y < 4 * h; ++y)
            for (qint64 x = 0; x < 4 * w; ++x) {
                // The input is read as tightly packed planes, without looking at its strides. The
                // integer division picks the source: output x 7, y 5 reads input x 1, y 1.
                const float value = in[c * h * w + (y / 4) * w + x / 4];
                const qint64 at = c * channelStride + y * rowStride + x;
                if (type == RestoreElementType::float16)
                    reinterpret_cast<qfloat16*>(out.data.data())[at] = qfloat16(value);
                else
                    reinterpret_cast<float*>(out.data.data())[at] = value;
            }
    return out;
}

// A model over a fresh fake backend, counting its loads.
struct FakeModel {
    // The loader runs later than this constructor, so it copies the answer and strides. It also
    // keeps a pointer to this object, which must therefore stay where it was built.
    explicit FakeModel(FakeBackend::Answer answer, std::optional<std::vector<qint64>> inputStrides = {})
        : model([this, answer, inputStrides] {
              ++loads;
              return std::make_unique<FakeBackend>(answer, inputStrides);
          }) {}

    // Declared before the model, so the counter exists before the loader can touch it and outlives
    // the model that holds the loader.
    std::atomic<int> loads{0};
    RestoreModel model;
};

// The fixed seed gives the same pixels on each run. Alpha is 255 throughout, so the colours reach
// the backend without any transparent pixels to fill.
TraceInput randomOpaque(int width, int height) {
    std::mt19937 random(3);
    std::uniform_int_distribution<int> byte(0, 255);
    PixelCanvas canvas(width, height);
    canvas.paint([&](int, int) {
        return Rgba{uchar(byte(random)), uchar(byte(random)), uchar(byte(random)), 255};
    });
    return canvas.input();
}

TEST(RestoreModel, AcceptsSidesFrom32To1024AndNeverLoadsForOthers) {
    struct Case {
        int width;
        int height;
        bool accepted;
    };
    // Both limits are inclusive and hold for each side separately: 32 x 31 fails on its height
    // alone, and 1024 x 32 passes with one side at each limit.
    for (const Case& c : {Case{1024, 1024, true}, Case{1025, 1024, false}, Case{32, 32, true},
                          Case{32, 31, false}, Case{1024, 32, true}})
        EXPECT_EQ(RestoreModel::accepts(c.width, c.height), c.accepted) << c.width << "x" << c.height;

    // This backend would give a valid answer if it were asked, so an empty result below can only
    // come from the size check.
    FakeModel fake([](const RestoreTensor& image) {
        return restored(nearestFourTimes(image, RestoreElementType::float32));
    });
    EXPECT_FALSE(fake.model.predict(PixelCanvas(1025, 40).input()).has_value());
    EXPECT_FALSE(fake.model.predict(PixelCanvas(32, 31).input()).has_value());
    // A refused size must be turned away before the loader runs, since loading would be wasted on
    // it.
    EXPECT_EQ(fake.loads, 0);
}

TEST(RestoreModel, BuiltInRestorerGivesFourTimesTheSize) {
    // The backend is called directly, so the model's minimum side of 32 doesn't apply. The shape
    // is batch, channels, height, width: 10 rows of 12 become 40 rows of 48.
    RestoreTensor image = RestoreTensor::packed(RestoreElementType::float32, {1, 3, 10, 12});
    auto* values = reinterpret_cast<float*>(image.data.data());
    // The values run from 0 to 1 in sixths and reach both ends, so an enlargement that overshoots
    // at an edge would leave the range checked below. Each channel has 10 * 12 = 120 values.
    for (int i = 0; i < 3 * 120; ++i) values[i] = (i % 7) / 6.0f;
    RestoreFeatures inputs;
    inputs.emplace(QStringLiteral("image"), RestoreFeature{true, image});
    const RestoreFeatures outputs = ClassicalRestoreBackend().predict(inputs);

    const RestoreTensor& out = outputs.at(QStringLiteral("restored")).array;
    EXPECT_EQ(out.shape, (std::vector<qint64>{1, 3, 40, 48}));
    EXPECT_EQ(out.type, RestoreElementType::float32);
    const auto* restoredValues = reinterpret_cast<const float*>(out.data.constData());
    for (qint64 i = 0; i < out.elementCount(); ++i) {
        // A fatal assertion stops at the first bad value instead of reporting up to 3 * 40 * 48 =
        // 5760 of them.
        ASSERT_GE(restoredValues[i], 0.0f);
        ASSERT_LE(restoredValues[i], 1.0f);
    }
}

TEST(RestoreModel, SharedModelDoublesTheImageAndKeepsFlatColour) {
    PixelCanvas canvas(40, 36, {30, 120, 200, 255});
    const TraceInput input = canvas.input();
    const std::optional<TraceInput> result = RestoreModel::shared().predict(input);
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(result->width(), 80);
    EXPECT_EQ(result->height(), 72);
    // The result is an image of its own and must not share the input's id, even if its colours
    // look the same.
    EXPECT_NE(result->id(), input.id());
    EXPECT_FALSE(result->premultiplied());
    // Takes the first pixel, one in the middle and the last of the 80 x 72 result. A flat colour
    // should survive enlarging and halving everywhere, borders included, within one step of
    // rounding.
    for (const auto& [x, y] : {std::pair{0, 0}, {40, 36}, {79, 71}}) {
        const Rgba pixel = PixelCanvas::at(*result, x, y);
        EXPECT_NEAR(pixel[0], 30, 1);
        EXPECT_NEAR(pixel[1], 120, 1);
        EXPECT_NEAR(pixel[2], 200, 1);
        EXPECT_EQ(pixel[3], 255);
    }
}

TEST(RestoreModel, TransparencyAndPremultiplicationSurvive) {
    const std::optional<TraceInput> transparent = RestoreModel::shared().predict(PixelCanvas(32, 32).input());
    ASSERT_TRUE(transparent.has_value());
    // Alpha is the fourth byte of each pixel, and the 32 x 32 input comes back as 64 x 64. The
    // canvas was given no colour and counts as fully transparent.
    for (int i = 0; i < 64 * 64; ++i) ASSERT_EQ(uchar(transparent->rgba()[4 * i + 3]), 0);

    // Each colour value is at most the alpha of 128, as premultiplied pixels require. Red must
    // come back as 100; a result converted to straight alpha would hold about 100 * 255 / 128 =
    // 199.
    PixelCanvas canvas(32, 32, {100, 50, 25, 128});
    const std::optional<TraceInput> premultiplied = RestoreModel::shared().predict(canvas.input(true));
    ASSERT_TRUE(premultiplied.has_value());
    EXPECT_TRUE(premultiplied->premultiplied());
    const Rgba pixel = PixelCanvas::at(*premultiplied, 30, 30);
    EXPECT_NEAR(pixel[0], 100, 1);
    EXPECT_NEAR(pixel[1], 50, 1);
    EXPECT_NEAR(pixel[2], 25, 1);
    EXPECT_EQ(pixel[3], 128);
}

TEST(RestoreModel, ReadsBothFloatWidthsWithPaddedRows) {
    // The odd width and the 5 spare elements make rows of 132 values lie 137 apart, so a reader
    // that ignored the strides would drift by 5 elements with every row.
    const TraceInput input = randomOpaque(33, 40);
    for (const RestoreElementType type : {RestoreElementType::float32, RestoreElementType::float16}) {
        FakeModel fake(
            [type](const RestoreTensor& image) { return restored(nearestFourTimes(image, type, 5)); });
        const std::optional<TraceInput> result = fake.model.predict(input);
        ASSERT_TRUE(result.has_value());
        ASSERT_EQ(result->width(), 66);
        ASSERT_EQ(result->height(), 80);
        for (const auto& [x, y] : {std::pair{0, 0}, {17, 3}, {32, 39}}) {
            const Rgba source = PixelCanvas::at(input, x, y);
            // Each source pixel covers a 2 x 2 block in the result. Source (32, 39) covers x 64 to
            // 65 and y 78 to 79, and the pixel read is (65, 78).
            const Rgba restoredPixel = PixelCanvas::at(*result, 2 * x + 1, 2 * y);
            // Halving a flat float32 block must return the source byte exactly. The float16 answer
            // may be one step off because it stores the value more coarsely.
            for (int c = 0; c < 3; ++c)
                EXPECT_NEAR(restoredPixel[size_t(c)], source[size_t(c)],
                            type == RestoreElementType::float16 ? 1 : 0)
                    << "channel " << c << " at " << x << "," << y;
            EXPECT_EQ(restoredPixel[3], 255);
        }
    }
}

TEST(RestoreModel, WrongModelAnswersFailWithTheirTexts) {
    const TraceInput input = randomOpaque(40, 32);  // h 32, w 40
    // The number of allocated elements is given apart from the shape and strides, so a tensor can
    // claim more than its buffer holds. The inner lambda copies its values because it outlives
    // this call.
    const auto withShape = [](std::vector<qint64> shape, std::vector<qint64> strides, RestoreElementType type,
                              qint64 elements) {
        return [=](const RestoreTensor&) {
            RestoreTensor out = RestoreTensor::packed(type, {elements});
            out.shape = shape;
            out.strides = strides;
            return restored(out);
        };
    };
    // Four times 40 x 32 is 160 x 128, so one channel has 20480 values and three have 61440, the
    // numbers in the expected texts.
    const qint64 plane = 128 * 160;
    struct Case {
        const char* name;
        FakeBackend::Answer answer;
        std::optional<std::vector<qint64>> inputStrides;
        const char* text;
    };
    // Each case breaks one rule: a row stride of 100 is shorter than the 160 values in a row, a
    // column stride of 2 leaves gaps between them, and a buffer of 20480 elements can't hold the
    // 61440 that its otherwise correct strides span. A case with an empty answer gets a valid
    // enlargement in the loop below, so only its input layout can fail.
    const Case cases[] = {
        {"input layout", {}, std::vector<qint64>{1, 2, 3, 4}, "input layout [1, 2, 3, 4]"},
        {"no output",
         [](const RestoreTensor& image) {
             RestoreFeatures features;
             features.emplace(QStringLiteral("other"), RestoreFeature{true, image});
             return features;
         },
         {},
         "no `restored` output"},
        {"not a multi-array",
         [](const RestoreTensor&) {
             return RestoreFeatures{{QStringLiteral("restored"), RestoreFeature{false, {}}}};
         },
         {},
         "no `restored` output"},
        {"twice the size",
         [](const RestoreTensor& image) {
             // The input has 32 rows of 40, so this is the size of the finished image. The backend
             // has to answer with 128 x 160.
             RestoreTensor out = RestoreTensor::packed(RestoreElementType::float32, {1, 3, 64, 80});
             (void)image;
             return restored(out);
         },
         {},
         "output shape [1, 3, 64, 80]"},
        {"short rows",
         withShape({1, 3, 128, 160}, {3 * plane, plane, 100, 1}, RestoreElementType::float32, 3 * plane),
         {},
         "output strides [61440, 20480, 100, 1]"},
        {"column stride",
         withShape({1, 3, 128, 160}, {3 * plane, plane, 160, 2}, RestoreElementType::float32, 3 * plane),
         {},
         "output strides [61440, 20480, 160, 2]"},
        {"beyond the buffer",
         withShape({1, 3, 128, 160}, {3 * plane, plane, 160, 1}, RestoreElementType::float32, plane),
         {},
         "output strides [61440, 20480, 160, 1]"},
        {"integers",
         withShape({1, 3, 128, 160}, {3 * plane, plane, 160, 1}, RestoreElementType::int32, 3 * plane),
         {},
         "output type 131104"},
    };
    for (const Case& c : cases) {
        FakeModel fake(
            c.answer
                ? c.answer
                : [](const RestoreTensor&
                         image) { return restored(nearestFourTimes(image, RestoreElementType::float32)); },
            c.inputStrides);
        try {
            fake.model.predict(input);
            // Reached only if predict returned normally. The failure is recorded without leaving
            // the loop, so the remaining cases still run.
            ADD_FAILURE() << c.name << ": no failure";
        } catch (const RestoreModel::Failure& failure) {
            EXPECT_EQ(failure, RestoreModel::Failure::unexpectedOutput(QString::fromUtf8(c.text)))
                << c.name << ": " << failure.text().toStdString();
        }
    }
}

TEST(RestoreModel, PredictionErrorsPassThroughUnchanged) {
    FakeModel fake(
        [](const RestoreTensor&) -> RestoreFeatures { throw PipelineError(QStringLiteral("device lost")); });
    try {
        fake.model.predict(randomOpaque(32, 32));
        ADD_FAILURE() << "no failure";
    } catch (const RestoreModel::Failure&) {
        // A Failure here would mean that the model had replaced the backend's error with one of
        // its own.
        ADD_FAILURE() << "wrapped";
    } catch (const PipelineError& error) {
        EXPECT_EQ(error.errorDescription(), QStringLiteral("device lost"));
    }
    // The lock around the prediction was released: the next one runs.
    EXPECT_THROW(fake.model.predict(randomOpaque(32, 32)), PipelineError);
}

// Qt's message handler is a plain function pointer and can't capture anything, so the messages go
// to a global that the test clears first.
QStringList g_messages;
void collectMessages(QtMsgType, const QMessageLogContext&, const QString& message) {
    g_messages << message;
}

TEST(RestoreModel, AFailedLoadIsRememberedAndLoggedOnce) {
    std::atomic<int> loads{0};
    // The return type is written out because a body that only throws would be deduced as returning
    // void, which doesn't fit a loader.
    RestoreModel model([&loads]() -> std::unique_ptr<RestoreBackend> {
        ++loads;
        throw RestoreModel::Failure::modelMissing();
    });
    g_messages.clear();
    const QtMessageHandler previous = qInstallMessageHandler(collectMessages);
    for (int attempt = 0; attempt < 2; ++attempt) {
        try {
            model.predict(randomOpaque(32, 32));
            ADD_FAILURE() << "no failure";
        } catch (const RestoreModel::Failure& failure) {
            EXPECT_EQ(failure.kind(), RestoreModel::Failure::Kind::modelMissing);
        }
    }
    // Restored before the fatal assertion below, which could otherwise leave the test with the
    // collector still installed.
    qInstallMessageHandler(previous);
    // Both attempts must throw the same kind of failure, but only the first may call the loader
    // and write to the log.
    EXPECT_EQ(loads, 1);
    ASSERT_EQ(g_messages.size(), 1);
    EXPECT_TRUE(g_messages.front().startsWith(QStringLiteral("restore model failed to load: ")))
        << g_messages.front().toStdString();

    // A loader that returns a null pointer without throwing must count as a failed load too, and
    // not as a model.
    RestoreModel empty([] { return std::unique_ptr<RestoreBackend>(); });
    qInstallMessageHandler(collectMessages);
    EXPECT_THROW(empty.loadedModel(), RestoreModel::Failure);
    qInstallMessageHandler(previous);
}

TEST(RestoreModel, FillGivesTransparentPixelsTheFlooredMeanOfTheirNeighbours) {
    // 3 x 3: the centre is transparent, its neighbours carry 0...7 in red.
    uchar red[9] = {0, 1, 2, 3, 99, 4, 5, 6, 7};
    uchar green[9] = {10, 10, 10, 10, 99, 10, 10, 10, 11};
    uchar blue[9] = {};
    const uchar alpha[9] = {255, 255, 255, 255, 0, 255, 255, 255, 255};
    // The centre's own 99 must not enter the mean. The eight red neighbours sum to 28, and 3.5 is
    // cut to 3 where rounding would give 4.
    RestoreModel::fillTransparentColors(red, green, blue, alpha, 3, 3);
    EXPECT_EQ(red[4], 3);     // 28 / 8
    EXPECT_EQ(green[4], 10);  // 81 / 8
    EXPECT_EQ(blue[4], 0);
}

TEST(RestoreModel, FillReachesSixPixelsIntoAWideBand) {
    // The transparent band covers x 10 to 29. From the opaque pixel at x 9 the fill reaches x 15,
    // from the one at x 30 it reaches x 24, and x 16 to 23 stay as they were.
    constexpr int width = 40;
    constexpr int height = 3;
    std::vector<uchar> red(width * height, 1), green(width * height, 2), blue(width * height, 3),
        alpha(width * height, 0);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const int i = y * width + x;
            // The comma keeps both assignments under the condition; as two statements, the alpha
            // would be set for each pixel.
            if (x < 10) red[i] = 200, alpha[i] = 255;
            if (x >= 30) blue[i] = 180, alpha[i] = 255;
        }
    RestoreModel::fillTransparentColors(red.data(), green.data(), blue.data(), alpha.data(), width, height);
    const int row = width;  // middle row
    // The full 200 arrives undiluted, so the red value 1 stored in the band's transparent pixels
    // takes no part in the means.
    EXPECT_EQ(red[row + 15], 200) << "6 pixels from the left edge of the band";
    EXPECT_EQ(green[row + 15], 2);
    EXPECT_EQ(blue[row + 24], 180) << "6 pixels from the right edge";
    EXPECT_EQ(red[row + 16], 1) << "the middle keeps its colour";
    EXPECT_EQ(blue[row + 23], 3);
    EXPECT_EQ(alpha[row + 15], 0) << "alpha is not changed";

    // Nothing to fill from: unchanged.
    std::vector<uchar> none(9, 0), keep(9, 42);
    // One buffer can serve as all three colour planes here because, without an opaque pixel,
    // nothing may be written to it.
    RestoreModel::fillTransparentColors(keep.data(), keep.data(), keep.data(), none.data(), 3, 3);
    EXPECT_EQ(keep, std::vector<uchar>(9, 42));
}

}  // namespace
