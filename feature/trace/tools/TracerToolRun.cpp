/*
 * Runs the tracer tool once and turns each way it can end into a plain return or one of two
 * exceptions. The command line becomes a ToolProcess, which is attached to the caller's handle
 * before it starts and then blocks in run(). Cancellation is tested before the exit status, and
 * the tool's decoded error text feeds both the log and the failure message.
 */
#include "trace/tools/TracerToolRun.h"

#include <QStringDecoder>
#include <cerrno>
#include <memory>

#include "shell/Log.h"
#include "trace/errors/CancellationError.h"
#include "trace/errors/ToolLaunchError.h"
#include "trace/errors/VectorizationError.h"
#include "trace/tools/SubprocessHandle.h"
#include "trace/tools/ToolProcess.h"

using namespace Qt::StringLiterals;

namespace {

// Text that is not valid UTF-8 counts as no text.
QString strictUtf8(const QByteArray& bytes) {
    // Stateless makes a sequence cut off at the end an error instead of input held back for a next
    // call. One bad byte therefore drops the whole text, and a failed run is then described by its
    // status alone.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(bytes);
    if (decoder.hasError()) return {};
    return text;
}

QString launchFailureText(const ToolLaunchError& error) {
    if (error.code() == 4) return u"Process crashed with illegal instruction - check code signing"_s;
    // The file is there but is no program this system can load.
    if (error.code() == ENOEXEC) return u"Failed to launch process - binary may not be properly signed"_s;
    return u"Failed to launch shapewell: "_s + error.errorDescription();
}

// 126 and 127 win over whatever the tool wrote. A tool killed by signal 9 without error text
// arrives as 128 + 9 and reads "code 137".
QString exitFailureText(int status, const QString& errorText) {
    if (status == 126) return u"Permission denied - shapewell is not executable"_s;
    if (status == 127) return u"Command not found - shapewell binary issue"_s;
    if (!errorText.isEmpty()) return errorText;
    return u"Process exited with code "_s + QString::number(status);
}

}  // namespace

void runTracerTool(SubprocessHandle& handle, const QString& toolPath, const QString& inputPath,
                   const QString& outputPath, const QStringList& arguments,
                   std::chrono::milliseconds killGrace) {
    QStringList commandLine{u"--input"_s, inputPath, u"--output"_s, outputPath};
    commandLine += arguments;
    auto process = std::make_shared<ToolProcess>(ToolProcess::Options{.program = toolPath,
                                                                      .arguments = commandLine,
                                                                      .standardInput = std::nullopt,
                                                                      .killGrace = killGrace});

    // Declared before the attach, so its destructor runs on every way out, throws included.
    SubprocessHandle::DetachGuard detach(handle);
    if (!handle.attach(process)) throw CancellationError();

    ToolProcess::Outcome outcome;
    try {
        outcome = process->run();
    } catch (const ToolLaunchError& error) {
        qCCritical(Log::vectorizer()).noquote()
            << "shapewell failed: errno" << error.code() << error.errorDescription();
        throw VectorizationError::shapewellFailed(launchFailureText(error));
    }
    // Must come before the status test: a tool ended by SIGTERM reports 128 + 15 = 143 and would
    // otherwise pass for a tool failure.
    if (handle.isTerminated() || outcome.neverStarted) throw CancellationError();

    const QString errorText = strictUtf8(outcome.standardError);
    const QString outputText = strictUtf8(outcome.standardOutput);
    if (!outputText.isEmpty()) qCDebug(Log::vectorizer()).noquote() << "shapewell output:" << outputText;
    // Error text alone does not fail the run; with status 0 it is only logged.
    if (!errorText.isEmpty()) qCCritical(Log::vectorizer()).noquote() << "shapewell error:" << errorText;

    if (outcome.exitStatus != 0)
        throw VectorizationError::shapewellFailed(exitFailureText(outcome.exitStatus, errorText));
}
