#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <stdexcept>

#include "ScriptedTraceEngine.h"
#include "settings/ConversionSettings.h"
#include "trace/engines/NativeTraceEngine.h"
#include "trace/engines/PlaceholderTraceEngine.h"
#include "trace/engines/SubprocessTraceEngine.h"
#include "trace/errors/VectorizationError.h"
#include "trace/input/BackgroundRemoval.h"
#include "trace/input/InputPreparingEngine.h"
#include "trace/input/RestoreModel.h"
#include "trace/input/SubjectIsolation.h"
#include "trace/tools/PNGEncoder.h"

namespace {

// Inputs whose bytes do not match width x height x 4: reading them as an
// image would run past the buffer or leave bytes unread.
std::vector<TraceInput> mismatchedInputs() {
    // A correct 48 x 48 image has 48 * 48 * 4 = 9216 bytes. These have 9024, 9215, 9220 and 0, so
    // a check that looks just for too few bytes, or just for whole pixels, would let one through.
    return {
        TraceInput(QByteArray(48 * 47 * 4, char(90)), 48, 48, false),      // a row short
        TraceInput(QByteArray(48 * 48 * 4 - 1, char(90)), 48, 48, true),   // a byte short
        TraceInput(QByteArray(48 * 48 * 4 + 4, char(90)), 48, 48, false),  // a pixel too many
        TraceInput(QByteArray(), 48, 48, false),
    };
}

// Returning normally, throwing another kind of VectorizationError and throwing some other standard
// exception are told apart, so the log shows how a reader went wrong.
void expectInvalidImage(const std::function<void()>& call) {
    try {
        call();
        ADD_FAILURE() << "accepted";
    } catch (const VectorizationError& error) {
        EXPECT_EQ(error.kind(), VectorizationError::Kind::invalidImage);
    } catch (const std::exception& other) {
        ADD_FAILURE() << "wrong failure: " << other.what();
    }
}

TEST(MismatchedPixels, EveryEngineAndEveryReaderOfTheBytesRefusesThem) {
    const ConversionSettings settings = ConversionSettings::defaults();
    const CancelToken cancel;
    // Inversion alone is switched on, so the preparing engine has work to do on the bytes without
    // background removal or subject isolation.
    ConversionSettings inverting = settings;
    inverting.invert = true;
    inverting.removeBackground = false;
    inverting.subjectOnly = false;

    NativeTraceEngine native;
    PlaceholderTraceEngine placeholder;
    // No such program exists, so the size has to be refused before a launch could fail.
    SubprocessTraceEngine subprocess(QStringLiteral("/nonexistent/shapewell"));
    auto inner = std::make_shared<ScriptedTraceEngine>();
    // Both injected steps hand the input back unchanged and never refuse it themselves.
    InputPreparingEngine preparing(
        inner, [](const TraceInput& input, const CancelToken&) { return input; },
        [](const TraceInput& input, int, bool) { return input; });
    // The loader throws, so the expected error cannot come from a loaded backend.
    RestoreModel restorer(
        []() -> std::unique_ptr<RestoreBackend> { throw std::runtime_error("not loaded"); });

    // A new function that reads raw pixels belongs in this table. The subject mask has the right
    // 48 * 48 entries, leaving the image as the one mismatched argument.
    const struct {
        const char* name;
        std::function<void(const TraceInput&)> call;
    } readers[] = {
        {"native engine",
         [&](const TraceInput& in) { native.trace(in, settings, TraceQuality::full(), cancel); }},
        {"placeholder engine",
         [&](const TraceInput& in) { placeholder.trace(in, settings, TraceQuality::full(), cancel); }},
        {"external tracer engine",
         [&](const TraceInput& in) { subprocess.trace(in, settings, TraceQuality::full(), cancel); }},
        {"preparing engine",
         [&](const TraceInput& in) { preparing.trace(in, inverting, TraceQuality::full(), cancel); }},
        {"preparing engine, nothing to prepare",
         [&](const TraceInput& in) { preparing.trace(in, settings, TraceQuality::full(), cancel); }},
        {"inversion", [](const TraceInput& in) { InputPreparingEngine::inverted(in); }},
        {"PNG encoder", [](const TraceInput& in) { PNGEncoder::encode(in); }},
        {"background removal", [](const TraceInput& in) { BackgroundRemoval::remove(in, 10, true); }},
        {"subject mask",
         [](const TraceInput& in) { SubjectIsolation::applyMask(std::vector<float>(48 * 48, 0.5f), in); }},
        {"restorer", [&](const TraceInput& in) { restorer.predict(in); }},
    };
    for (const auto& reader : readers) {
        for (const TraceInput& input : mismatchedInputs()) {
            // Names the reader and the byte count in any failure reported from the helper.
            SCOPED_TRACE(testing::Message() << reader.name << ", " << input.rgba().size() << " bytes");
            expectInvalidImage([&] { reader.call(input); });
        }
    }
    // The preparing engine ran with and without inversion; in neither case may a bad input reach
    // the engine it wraps.
    EXPECT_TRUE(inner->tracedInputs().isEmpty());
}

}  // namespace
