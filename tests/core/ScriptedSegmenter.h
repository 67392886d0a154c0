/*
 * Stands in for a real segmenter in tests and answers from a prepared script without looking at
 * the image. The segmenter and each observation it returns share one state object, which holds the
 * script and the call records. A test sets up the script, passes the segmenter to the code under
 * test and then reads the counts.
 */
#pragma once

#include <QList>
#include <atomic>
#include <memory>
#include <optional>
#include <vector>

#include "trace/input/ForegroundSegmenter.h"

namespace plumet::test {

// A segmenter that answers from a script: either a failure, or one
// observation (or none) with the given instances and mask. It counts the
// calls so tests can tell whether a mask was asked for.
class ScriptedSegmenter final : public ForegroundSegmenter {
public:
    // Left as it is, the script gives one observation with instance 1 and a default mask.
    struct Script {
        std::optional<QString> observeFailure;
        bool hasObservation = true;
        QList<int> instances{1};
        std::optional<QString> maskFailure;
        ForegroundMask mask;

        // The setters use the comma operator to assign first and then return *this, so that calls
        // can be chained.
        Script& failObserve(const QString& text) { return observeFailure = text, *this; }
        Script& noObservation() { return hasObservation = false, *this; }
        Script& withInstances(QList<int> list) { return instances = std::move(list), *this; }
        Script& failMask(const QString& text) { return maskFailure = text, *this; }
        Script& withMask(ForegroundMask m) { return mask = std::move(m), *this; }
    };

    explicit ScriptedSegmenter(Script script) : m_script(std::make_shared<Shared>(std::move(script))) {}

    std::vector<std::shared_ptr<const ForegroundObservation>> observe(const QImage&) const override {
        // Counted before the script is consulted, so calls that throw are counted too. A scripted
        // failure wins over noObservation().
        ++m_script->observeCalls;
        if (m_script->script.observeFailure)
            throw ForegroundSegmentationError(*m_script->script.observeFailure);
        if (!m_script->script.hasObservation) return {};
        return {std::make_shared<Observation>(m_script)};
    }

    int observeCalls() const { return m_script->observeCalls; }
    int maskCalls() const { return m_script->maskCalls; }
    // Holds the instances of the latest mask request only; each request replaces them.
    QList<int> maskInstances() const { return m_script->maskInstances; }

    // A mask of float values, rows packed.
    static ForegroundMask floatMask(int width, int height, const std::vector<float>& values) {
        ForegroundMask mask;
        mask.width = width;
        mask.height = height;
        // Rows have no padding: a width of 3 gives 12 bytes per row. values must hold width *
        // height numbers, row by row, as the size is not checked.
        mask.bytesPerRow = qsizetype(width) * qsizetype(sizeof(float));
        // This constructor copies the bytes, so the mask does not depend on the vector afterwards.
        mask.pixels = QByteArray(reinterpret_cast<const char*>(values.data()),
                                 qsizetype(values.size() * sizeof(float)));
        return mask;
    }

private:
    // Owned jointly through shared_ptr, so an observation stays usable after its segmenter is
    // gone. It also lets the const methods update the records.
    struct Shared {
        explicit Shared(Script s) : script(std::move(s)) {}
        Script script;
        std::atomic<int> observeCalls{0};
        std::atomic<int> maskCalls{0};
        QList<int> maskInstances;
    };

    class Observation final : public ForegroundObservation {
    public:
        explicit Observation(std::shared_ptr<Shared> shared) : m_shared(std::move(shared)) {}
        QList<int> allInstances() const override { return m_shared->script.instances; }
        ForegroundMask scaledMask(const QList<int>& instances) const override {
            ++m_shared->maskCalls;
            // Recorded before a scripted failure is thrown, so a test can see what was asked for
            // even then.
            m_shared->maskInstances = instances;
            if (m_shared->script.maskFailure)
                throw ForegroundSegmentationError(*m_shared->script.maskFailure);
            return m_shared->script.mask;
        }

    private:
        std::shared_ptr<Shared> m_shared;
    };

    std::shared_ptr<Shared> m_script;
};

}  // namespace plumet::test
