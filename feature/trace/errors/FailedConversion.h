#pragma once

#include <QString>
#include <QUrl>
#include <QUuid>
#include <exception>

// A failed conversion as the task row tells it: what went wrong and what to
// try, built from the error and the name of the preset it was converted with.
class FailedConversion final {
public:
    // `error` is the exception the conversion ended with.
    FailedConversion(QUrl url, std::exception_ptr error, QString preset);

    QUuid id() const { return m_id; }
    QUrl url() const { return m_url; }
    std::exception_ptr error() const { return m_error; }
    QString preset() const { return m_preset; }

    // The sentence for the user. Tracing errors get texts of their own (an
    // engine failure sorted by the engine's message); any other error shows
    // its own description.
    QString userMessage() const;

    // What to try instead of the named preset (matched case-insensitively).
    static QString advice(const QString& preset);

private:
    QUuid m_id;
    QUrl m_url;
    std::exception_ptr m_error;
    QString m_preset;
};
