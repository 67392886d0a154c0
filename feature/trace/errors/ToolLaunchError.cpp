#include "trace/errors/ToolLaunchError.h"

#include <cstring>

namespace {

// The untranslated text, so that messages read the same under every locale.
QString describe(int code) {
    const char* text = strerrordesc_np(code);
    if (text) return QString::fromUtf8(text);
    return QStringLiteral("Unknown error ") + QString::number(code);
}

}  // namespace

ToolLaunchError::ToolLaunchError(int code) : PipelineError(describe(code)), m_code(code) {}
