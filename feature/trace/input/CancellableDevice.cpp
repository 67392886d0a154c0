#include "trace/input/CancellableDevice.h"

#include <dlfcn.h>

#include <algorithm>
#include <atomic>
#include <cstdarg>
#include <mutex>

#include "shell/Log.h"

namespace {

// The most read from the inner device between two looks at the token.
constexpr qint64 kPiece = qint64(1) << 20;

}  // namespace

CancellableDevice::CancellableDevice(QIODevice& inner, const CancelToken& cancel)
    : m_inner(inner), m_cancel(cancel) {
    open(QIODevice::ReadOnly);
    if (!m_inner.isSequential()) QIODevice::seek(m_inner.pos());
}

bool CancellableDevice::seek(qint64 pos) {
    // QIODevice::seek keeps what the buffer holds beyond `pos` and, once that
    // is read, seeks here again to where it ends.
    return m_inner.seek(pos) && QIODevice::seek(pos);
}

qint64 CancellableDevice::readData(char* data, qint64 maxSize) {
    qint64 done = 0;
    while (done < maxSize && !m_cancel.isCancelled()) {
        const qint64 want = std::min(maxSize - done, kPiece);
        const qint64 got = m_inner.read(data + done, want);
        if (got <= 0) break;
        done += got;
        if (got < want) break;
    }
    return done;
}

// --- Complaints about a cancelled decode ---------------------------------

namespace {

thread_local const CancelToken* t_quietened = nullptr;

std::atomic<QtMessageHandler> g_nextMessageHandler{nullptr};

// Plumet's own categories ("plumet.", "kiln.support.").
bool ours(const char* category) {
    const QByteArrayView name(category ? category : "");
    return name.startsWith(Log::kAppPrefix) || name.startsWith(Log::kSupportPrefix);
}

void filterMessage(QtMsgType type, const QMessageLogContext& context, const QString& text) {
    const bool belowCritical = type == QtDebugMsg || type == QtInfoMsg || type == QtWarningMsg;
    if (belowCritical && !ours(context.category) && QuietOnceCancelled::here()) return;
    // None only while the filter is being installed.
    if (const QtMessageHandler next = g_nextMessageHandler.load()) next(type, context, text);
}

// libtiff's handler type and setters (TIFFSetErrorHandler,
// TIFFSetWarningHandler), as tiffio.h declares them.
using TiffHandler = void (*)(const char* module, const char* format, va_list arguments);
using SetTiffHandler = TiffHandler (*)(TiffHandler);

TiffHandler g_tiffError = nullptr;
TiffHandler g_tiffWarning = nullptr;

void tiffError(const char* module, const char* format, va_list arguments) {
    if (!QuietOnceCancelled::here() && g_tiffError) g_tiffError(module, format, arguments);
}

void tiffWarning(const char* module, const char* format, va_list arguments) {
    if (!QuietOnceCancelled::here() && g_tiffWarning) g_tiffWarning(module, format, arguments);
}

}  // namespace

QuietOnceCancelled::QuietOnceCancelled(const CancelToken& cancel) : m_outer(t_quietened) {
    t_quietened = &cancel;
}

QuietOnceCancelled::~QuietOnceCancelled() {
    t_quietened = m_outer;
}

bool QuietOnceCancelled::here() {
    return t_quietened && t_quietened->isCancelled();
}

QtMessageHandler QuietOnceCancelled::installMessageFilter() {
    const QtMessageHandler previous = qInstallMessageHandler(filterMessage);
    if (previous == filterMessage) return g_nextMessageHandler.load();
    g_nextMessageHandler.store(previous);
    return previous;
}

void QuietOnceCancelled::coverLibtiff() {
    static std::once_flag once;
    std::call_once(once, [] {
        // The library Qt's TIFF plugin links; kept loaded.
        void* library = nullptr;
        for (const char* name : {"libtiff.so.6", "libtiff.so.5"})
            if ((library = dlopen(name, RTLD_NOW | RTLD_LOCAL))) break;
        if (!library) return;
        const auto setError = reinterpret_cast<SetTiffHandler>(dlsym(library, "TIFFSetErrorHandler"));
        const auto setWarning = reinterpret_cast<SetTiffHandler>(dlsym(library, "TIFFSetWarningHandler"));
        if (!setError || !setWarning) return;
        g_tiffError = setError(tiffError);
        g_tiffWarning = setWarning(tiffWarning);
    });
}
