/*
 * Defines the accessors of the log categories through one macro, and the text filter that log
 * lines use for private values.
 */
#include "shell/Log.h"

namespace Log {

// C++ initialises a function-local static once even when threads race to the first call, so no
// lock is needed.
#define PLUMET_LOG_CATEGORY(function, name)           \
    const QLoggingCategory& function() {              \
        static const QLoggingCategory category(name); \
        return category;                              \
    }

PLUMET_LOG_CATEGORY(queue, "plumet.queue")
PLUMET_LOG_CATEGORY(vectorizer, "plumet.vectorizer")
PLUMET_LOG_CATEGORY(optimizer, "plumet.optimizer")
PLUMET_LOG_CATEGORY(ui, "plumet.ui")
PLUMET_LOG_CATEGORY(files, "plumet.files")
PLUMET_LOG_CATEGORY(app, "plumet.app")
PLUMET_LOG_CATEGORY(tempDirectoryManager, "plumet.TempDirectoryManager")
PLUMET_LOG_CATEGORY(appRelocator, "plumet.AppRelocator")
PLUMET_LOG_CATEGORY(savePanelHelper, "kiln.support.SavePanelHelper")
PLUMET_LOG_CATEGORY(securityScopedBookmarkManager, "kiln.support.SecurityScopedBookmarkManager")

#undef PLUMET_LOG_CATEGORY

bool showsPrivate() {
    static const QLoggingCategory category("plumet.private");
    return category.isDebugEnabled();
}

// The switch is asked on each call, so a changed filter rule applies from the next text on.
QString privateText(const QString& value) {
    return showsPrivate() ? value : QStringLiteral("<private>");
}

}  // namespace Log
