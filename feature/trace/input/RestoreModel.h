#pragma once

#include <QString>
#include <QtGlobal>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include "trace/errors/PipelineError.h"
#include "trace/input/RestoreBackend.h"
#include "trace/records/TraceInput.h"

// Enlarges a small image to twice its width and height with an image
// restoration model before it is traced (the `enhance` option). The model
// is loaded on first use, once per process; a failed load is remembered.
// Predictions run one at a time; the pixel work around them runs in parallel.
// Callable from any thread.
class RestoreModel final {
public:
    // Why a restoration did not happen. No texts of its own: the description
    // is the generic one of an error of this type.
    class Failure final : public PipelineError {
    public:
        enum class Kind { unexpectedOutput, modelMissing, notApplicable, imageProcessing };

        static Failure unexpectedOutput(const QString& text) { return Failure(Kind::unexpectedOutput, text); }
        static Failure modelMissing() { return Failure(Kind::modelMissing); }
        static Failure notApplicable() { return Failure(Kind::notApplicable); }
        static Failure imageProcessing() { return Failure(Kind::imageProcessing); }

        Kind kind() const { return m_kind; }
        // The detail carried by unexpectedOutput; empty otherwise.
        QString text() const { return m_text; }

        bool operator==(const Failure& other) const {
            return m_kind == other.m_kind && m_text == other.m_text;
        }

        void raise() const override { throw *this; }
        Failure* clone() const override { return new Failure(*this); }

    private:
        explicit Failure(Kind kind, const QString& text = {});

        Kind m_kind;
        QString m_text;
    };

    // Makes the model; throws when it cannot (Failure::modelMissing, or the
    // load's own error).
    using Loader = std::function<std::unique_ptr<RestoreBackend>()>;

    static constexpr int maxSide = 1024;
    static constexpr int minSide = 32;

    // Loads with `loader` on first use. The application uses shared().
    explicit RestoreModel(Loader loader);

    // The process-wide instance, over the built-in restorer.
    static RestoreModel& shared();

    // The restored image (new id, twice the width and height, the input's
    // premultiplied flag), or nothing when the size is not accepted (then
    // nothing is loaded). Throws Failure, or the model's load or prediction
    // error unchanged.
    std::optional<TraceInput> predict(const TraceInput& input);

    // The loaded model, loading it on first use; a remembered failure is
    // thrown again without a new attempt.
    RestoreBackend& loadedModel();
    // One load of the built-in restorer.
    static std::unique_ptr<RestoreBackend> loadModel();

    // Longer side at most maxSide, shorter side at least minSide.
    static bool accepts(int width, int height);

    // Gives fully transparent pixels the mean colour of their settled 3 x 3
    // neighbours, spreading at most 6 pixels from the opaque ones. Planes of
    // width * height bytes; alpha is not changed.
    static void fillTransparentColors(uchar* red, uchar* green, uchar* blue, const uchar* alpha, int width,
                                      int height);
    // Channel `channel` of an output of shape [1, 3, height, width] into a
    // packed float plane of width * height. Throws Failure.
    static void copyOutputChannel(int channel, const RestoreTensor& output, float* destination, int width,
                                  int height);

private:
    Loader m_loader;
    std::mutex m_loadLock;  // held for the whole of a load
    std::shared_ptr<RestoreBackend> m_model;
    std::exception_ptr m_loadError;
    bool m_loaded = false;
    std::mutex m_predictLock;  // one prediction at a time
};
