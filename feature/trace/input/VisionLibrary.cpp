/*
 * Opens the image processing module with dlopen, asks its entry point for a table of routines and
 * accepts the table only if its version matches. The api function does this once per process
 * through load and hands every later caller the same result.
 */
#include "trace/input/VisionLibrary.h"

#include <dlfcn.h>

#include <QFile>

#include "shell/Log.h"
#include "shell/Resources.h"

const vision::Api* VisionLibrary::load(const QString& path, QString* why) {
    const auto fail = [why](const QString& reason) -> const vision::Api* {
        if (why) *why = reason;
        return nullptr;
    };
    // Only an absolute path: dlopen would search the library path for a name.
    if (!path.startsWith(u'/')) return fail(QStringLiteral("module not found"));
    // RTLD_NOW makes an unresolved symbol fail here and not at some later call; RTLD_LOCAL keeps
    // the module's symbols from serving libraries loaded afterwards.
    void* handle = dlopen(QFile::encodeName(path).constData(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) return fail(QString::fromLocal8Bit(dlerror()));
    const auto entry = reinterpret_cast<vision::Entry>(dlsym(handle, vision::kEntryPoint));
    const vision::Api* api = entry ? entry() : nullptr;
    if (!api) return fail(QStringLiteral("no entry point"));
    if (api->version != vision::kApiVersion)
        return fail(
            QStringLiteral("module version %1, expected %2").arg(api->version).arg(vision::kApiVersion));
    return api;
}

const vision::Api* VisionLibrary::api(QString* why) {
    struct Loaded {
        const vision::Api* api = nullptr;
        QString why;
    };
    // A failure is kept as well: later calls do not retry or log again, but still receive the
    // stored reason.
    static const Loaded loaded = [] {
        Loaded result;
        const QString path = Resources::moduleFile(QString::fromLatin1(vision::kModuleFileName));
        if (path.isEmpty())
            result.why = QString::fromLatin1(vision::kModuleFileName) + QStringLiteral(" not found");
        else
            result.api = load(path, &result.why);
        if (!result.api)
            qCWarning(Log::vectorizer(), "image processing module unavailable: %s",
                      qUtf8Printable(result.why));
        return result;
    }();
    if (!loaded.api && why) *why = loaded.why;
    return loaded.api;
}
