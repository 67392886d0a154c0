/*
 * Turns the stored exception and preset name of a failed conversion into the text shown to the
 * user. userMessage() rethrows the exception to learn its type and hands tracing errors to
 * tracingMessage(), which chooses by kind and, for two kinds, also by words in the engine's
 * message. A panic gets a text that ends with advice(), picked by preset name.
 */
#include "trace/errors/FailedConversion.h"

#include <utility>

#include "trace/errors/PipelineError.h"
#include "trace/errors/VectorizationError.h"

using namespace Qt::StringLiterals;

namespace {

QString beyondCapability(const QString& preset) {
    return u"This image is beyond the capability of Plumet with the '"_s + preset + u"' preset. "_s +
           FailedConversion::advice(preset);
}

QString tracingMessage(const VectorizationError& error, const QString& preset) {
    const QString text = error.message();
    switch (error.kind()) {
        case VectorizationError::Kind::shapewellFailed:
            // Tested before "panicked", so a text holding both, such as "panicked at attempt to
            // divide by zero", gets the hint about reducing colors, not the preset advice. These
            // matches are case-sensitive.
            if (text.contains(u"attempt to divide by zero"_s))
                return u"This image is too complex to trace directly. Turn on \u201CReduce colors before "
                       u"tracing\u201D in Settings \u2192 General and try again."_s;
            if (text.contains(u"panicked"_s)) return beyondCapability(preset);
            if (text.contains(u"arithmetic operation overflow"_s))
                return u"The image is too complex for the '"_s + preset +
                       u"' preset. Try using a simpler preset like 'Logo' or 'Cutout'."_s;
            return u"Vector conversion failed with the '"_s + preset +
                   u"' preset. Try a different preset or simplify the image."_s;
        case VectorizationError::Kind::requiresPreprocessing:
            if (text.contains(u"panicked"_s)) return beyondCapability(preset);
            return u"The image needs special processing. Try the 'Photo' preset, or convert it to PNG first."_s;
        case VectorizationError::Kind::invalidImage:
            return u"The file is not a valid image or could not be opened."_s;
        case VectorizationError::Kind::shapewellNotFound:
            return u"The vectorization engine is missing. Please reinstall Plumet."_s;
        case VectorizationError::Kind::outputNotFound:
            return u"The conversion completed but the output file was not created. Try again with a "
                   u"different "
                   u"preset."_s;
        case VectorizationError::Kind::noSubjectFound:
            return u"No clear subject was found in this image. Turn off \u201CSubject only\u201D to trace "
                   u"the "
                   u"whole image."_s;
    }
    // Reached only by a value outside the enumerators. With no default label, compilers can warn
    // when a new kind lacks a case.
    return error.errorDescription();
}

}  // namespace

FailedConversion::FailedConversion(QUrl url, std::exception_ptr error, QString preset)
    : m_id(QUuid::createUuid()),
      m_url(std::move(url)),
      m_error(std::move(error)),
      m_preset(std::move(preset)) {}

QString FailedConversion::userMessage() const {
    try {
        // Rethrowing a null exception_ptr is undefined, so a missing error skips to the general
        // sentence at the end.
        if (m_error) std::rethrow_exception(m_error);
    } catch (const VectorizationError& error) {
        // This handler has to come first: a VectorizationError is also a PipelineError, which is
        // also a std::exception, so a broader handler above would catch it and lose the
        // preset-specific text.
        return tracingMessage(error, m_preset);
    } catch (const PipelineError& error) {
        return error.errorDescription();
    } catch (const std::exception& error) {
        return QString::fromUtf8(error.what());
    } catch (...) {
    }
    // An error of unknown type has no text of its own.
    return u"The operation couldn\u2019t be completed."_s;
}

QString FailedConversion::advice(const QString& preset) {
    // Only this local copy is lower-cased; beyondCapability() still quotes the preset as it was
    // given.
    const QString name = preset.toLower();
    if (name == u"balanced"_s || name == u"simplistic"_s)
        return u"It may require the 'Photo' preset or 'Detailed' preset to properly convert this complex image."_s;
    if (name == u"photo"_s || name == u"detailed"_s)
        return u"This is a particularly complex image. Try simplifying it or using a different format."_s;
    if (name == u"cutout"_s)
        return u"The 'Cutout' preset works best with simple shapes. Try 'Photo' or 'Detailed' for complex images."_s;
    // Names matched by no test above end here, "Logo" among them.
    return u"Try using the 'Photo' preset or a simpler preset like 'Logo' depending on your image type."_s;
}
