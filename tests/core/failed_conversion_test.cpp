/*
 * Checks the sentence a user reads after a conversion fails, built by FailedConversion from a
 * stored exception and a preset name. The messageFor helpers turn an error value into an exception
 * pointer, wrap it and return the finished text, so a test compares whole strings. An error's type
 * picks the group of messages, and for engine failures the engine's own text then picks one within
 * it. The advice sentence is a separate lookup by preset name, which the longer messages append.
 */
#include <gtest/gtest.h>

#include <stdexcept>

#include "trace/errors/CancellationError.h"
#include "trace/errors/FailedConversion.h"
#include "trace/errors/VectorizationError.h"

using namespace Qt::StringLiterals;

namespace {

// The path is a fixed placeholder: the expected sentences contain no file name, so the file need
// not exist.
QString messageFor(const std::exception_ptr& error, const QString& preset) {
    return FailedConversion(QUrl::fromLocalFile(u"/tmp/a.png"_s), error, preset).userMessage();
}

// Copies the error into an exception pointer under its static type E, so pass the concrete class
// and not a base reference, which would slice it. The two-argument call inside goes to the
// overload above, since a non-template wins over an equally good template. Calling this with an
// exception pointer alone would pick the template and wrap the pointer itself.
template <typename E>
QString messageFor(const E& error, const QString& preset = u"Balanced"_s) {
    return messageFor(std::make_exception_ptr(error), preset);
}

const QString balancedAdvice =
    u"It may require the 'Photo' preset or 'Detailed' preset to properly convert this complex image."_s;

}  // namespace

// The order of the text checks matters. "engine panicked: attempt to divide by zero" matches two
// patterns and must get the divide-by-zero sentence, while "engine panicked: arithmetic operation
// overflow" must get the panic sentence and not the overflow one. "Engine Panicked" falls through
// to the general sentence, because the match is case-sensitive, and so does an empty text.
TEST(FailedConversion, EngineFailuresBySortedText) {
    struct Case {
        QString text;
        QString expected;
    };
    const QString tooComplexDirectly =
        u"This image is too complex to trace directly. Turn on \u201CReduce colors before tracing\u201D in "
        u"Settings "
        u"\u2192 General and try again."_s;
    // Two sentences joined: the capability text with the preset name, then the advice for that
    // same preset.
    const QString beyond =
        u"This image is beyond the capability of Plumet with the 'Balanced' preset. "_s + balancedAdvice;
    const Case cases[] = {
        {u"engine panicked: attempt to divide by zero"_s, tooComplexDirectly},
        {u"attempt to divide by zero"_s, tooComplexDirectly},
        {u"engine panicked: index out of bounds"_s, beyond},
        {u"engine panicked: arithmetic operation overflow"_s, beyond},
        {u"arithmetic operation overflow"_s,
         u"The image is too complex for the 'Balanced' preset. Try using a simpler preset like 'Logo' or 'Cutout'."_s},
        {u"input image is empty"_s,
         u"Vector conversion failed with the 'Balanced' preset. Try a different preset or simplify the image."_s},
        {u""_s,
         u"Vector conversion failed with the 'Balanced' preset. Try a different preset or simplify the image."_s},
        {u"Engine Panicked"_s,
         u"Vector conversion failed with the 'Balanced' preset. Try a different preset or simplify the image."_s},
    };
    for (const Case& c : cases)
        EXPECT_EQ(messageFor(VectorizationError::shapewellFailed(c.text)), c.expected)
            << c.text.toStdString();
}

// For this error kind a panic is recognised without the word "engine": "thread panicked at x" is
// enough. Divide by zero has no special meaning here and gives the same sentence as an empty text.
TEST(FailedConversion, PreprocessingFailures) {
    EXPECT_EQ(
        messageFor(VectorizationError::requiresPreprocessing(u"thread panicked at x"_s), u"Photo"_s),
        u"This image is beyond the capability of Plumet with the 'Photo' preset. This is a particularly "
        u"complex image. Try simplifying it or using a different format."_s);
    for (const QString& text : {u""_s, u"attempt to divide by zero"_s})
        EXPECT_EQ(
            messageFor(VectorizationError::requiresPreprocessing(text)),
            u"The image needs special processing. Try the 'Photo' preset, or convert it to PNG first."_s);
}

// These kinds carry no engine text, and their sentences do not mention the preset.
TEST(FailedConversion, FixedTracingTexts) {
    EXPECT_EQ(messageFor(VectorizationError::invalidImage()),
              u"The file is not a valid image or could not be opened."_s);
    EXPECT_EQ(messageFor(VectorizationError::shapewellNotFound()),
              u"The vectorization engine is missing. Please reinstall Plumet."_s);
    EXPECT_EQ(
        messageFor(VectorizationError::outputNotFound()),
        u"The conversion completed but the output file was not created. Try again with a different preset."_s);
    EXPECT_EQ(
        messageFor(VectorizationError::noSubjectFound()),
        u"No clear subject was found in this image. Turn off \u201CSubject only\u201D to trace the whole image."_s);
}

// Errors without a sentence of their own show their description unchanged, and a plain standard
// exception shows what().
TEST(FailedConversion, OtherErrorsShowTheirOwnDescription) {
    EXPECT_EQ(messageFor(CancellationError()), u"The operation was cancelled."_s);
    EXPECT_EQ(messageFor(PipelineError(u"Ünïcode stays as written"_s)), u"Ünïcode stays as written"_s);
    EXPECT_EQ(messageFor(std::runtime_error("disk full")), u"disk full"_s);
}

TEST(FailedConversion, AdviceByPresetNameIgnoringCase) {
    const QString photoAdvice =
        u"This is a particularly complex image. Try simplifying it or using a different format."_s;
    const QString cutoutAdvice =
        u"The 'Cutout' preset works best with simple shapes. Try 'Photo' or 'Detailed' for complex images."_s;
    const QString otherAdvice =
        u"Try using the 'Photo' preset or a simpler preset like 'Logo' depending on your image type."_s;
    // The whole name is compared, ignoring case but not spaces: "BALANCED" matches, while "
    // balanced" with its leading space gets the general advice. "My Logo" and an empty name end
    // there too, as does the built-in "Logo".
    const std::pair<QString, QString> cases[] = {
        {u"Balanced"_s, balancedAdvice}, {u"BALANCED"_s, balancedAdvice}, {u"Simplistic"_s, balancedAdvice},
        {u"Photo"_s, photoAdvice},       {u"detailed"_s, photoAdvice},    {u"CutOut"_s, cutoutAdvice},
        {u"My Logo"_s, otherAdvice},     {u"Logo"_s, otherAdvice},        {u""_s, otherAdvice},
        {u" balanced"_s, otherAdvice},
    };
    for (const auto& [preset, advice] : cases)
        EXPECT_EQ(FailedConversion::advice(preset), advice) << preset.toStdString();
}

// Case is ignored when choosing the advice but kept when printing: "BALANCED" appears as typed,
// followed by the advice for Balanced.
TEST(FailedConversion, PresetNameIsInsertedAsGiven) {
    EXPECT_EQ(
        messageFor(VectorizationError::shapewellFailed(u"engine panicked: boom"_s), u"BALANCED"_s),
        u"This image is beyond the capability of Plumet with the 'BALANCED' preset. "_s + balancedAdvice);
    EXPECT_EQ(
        messageFor(VectorizationError::shapewellFailed(u"boom"_s), u"My Logo"_s),
        u"Vector conversion failed with the 'My Logo' preset. Try a different preset or simplify the image."_s);
}

TEST(FailedConversion, KeepsWhatItWasMadeFrom) {
    const QUrl url = QUrl::fromLocalFile(u"/tmp/a.png"_s);
    const FailedConversion a(url, std::make_exception_ptr(VectorizationError::invalidImage()), u"Logo"_s);
    // Built from the same arguments as the first, so differing ids show that an id belongs to the
    // object and is not derived from its content.
    const FailedConversion b(url, std::make_exception_ptr(VectorizationError::invalidImage()), u"Logo"_s);
    EXPECT_EQ(a.url(), url);
    EXPECT_EQ(a.preset(), u"Logo"_s);
    EXPECT_TRUE(a.error());
    EXPECT_NE(a.id(), b.id());
}
