/*
 * Defines one error type for several tracing failures, told apart by a kind. The static factories
 * are the way to create one, since the constructor is private; they decide which kinds carry a
 * message.
 */
#pragma once

#include <QString>

#include "trace/errors/PipelineError.h"

// The trace pipeline's own failures, each with a fixed sentence.
class VectorizationError final : public PipelineError {
public:
    enum class Kind {
        shapewellFailed,
        requiresPreprocessing,
        invalidImage,
        shapewellNotFound,
        outputNotFound,
        noSubjectFound,
    };

    static VectorizationError shapewellFailed(const QString& message) {
        return VectorizationError(Kind::shapewellFailed, message);
    }
    static VectorizationError requiresPreprocessing(const QString& message) {
        return VectorizationError(Kind::requiresPreprocessing, message);
    }
    static VectorizationError invalidImage() { return VectorizationError(Kind::invalidImage); }
    static VectorizationError shapewellNotFound() { return VectorizationError(Kind::shapewellNotFound); }
    static VectorizationError outputNotFound() { return VectorizationError(Kind::outputNotFound); }
    static VectorizationError noSubjectFound() { return VectorizationError(Kind::noSubjectFound); }

    Kind kind() const { return m_kind; }
    // The text carried by shapewellFailed and requiresPreprocessing; empty otherwise.
    QString message() const { return m_message; }

    static QString describe(Kind kind, const QString& message);

    // The description needs no comparing, as it is derived from these two fields.
    bool operator==(const VectorizationError& other) const {
        return m_kind == other.m_kind && m_message == other.m_message;
    }

    // Overridden together with clone() so that the error keeps its own type when rethrown from a
    // QFuture; the base versions would slice it to a PipelineError.
    void raise() const override { throw *this; }
    VectorizationError* clone() const override { return new VectorizationError(*this); }

private:
    // The base is initialized before the fields, so describe() is static and works from the
    // arguments alone.
    explicit VectorizationError(Kind kind, const QString& message = {})
        : PipelineError(describe(kind, message)), m_kind(kind), m_message(message) {}

    Kind m_kind;
    QString m_message;
};
