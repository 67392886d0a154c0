#pragma once

#include <QByteArray>
#include <QException>
#include <QString>
#include <exception>
#include <utility>

// Base of the errors the trace pipeline raises. Deriving from QException lets
// an error cross a QFuture unchanged; every error carries one fixed sentence.
class PipelineError : public QException {
public:
    explicit PipelineError(QString description)
        : m_description(std::move(description)), m_what(m_description.toUtf8()) {}

    QString errorDescription() const { return m_description; }
    const char* what() const noexcept override { return m_what.constData(); }

    void raise() const override { throw *this; }
    PipelineError* clone() const override { return new PipelineError(*this); }

private:
    QString m_description;
    QByteArray m_what;
};

// The sentence a failure carries: a pipeline error's own, another exception's
// what(); `unknown` for no error or one of no known type.
inline QString describeError(const std::exception_ptr& error, const QString& unknown) {
    if (!error) return unknown;
    try {
        std::rethrow_exception(error);
    } catch (const PipelineError& e) {
        return e.errorDescription();
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
    }
    return unknown;
}

// True when `error` holds an E (or an error derived from it).
template <class E>
bool holdsError(const std::exception_ptr& error) {
    if (!error) return false;
    try {
        std::rethrow_exception(error);
    } catch (const E&) {
        return true;
    } catch (...) {
    }
    return false;
}
