#include "batch/AppSandbox.h"

#include <QtGlobal>

namespace AppSandbox {

bool isSandboxed() {
    // qEnvironmentVariableIsSet is true for an empty value as well.
    static const bool sandboxed = qEnvironmentVariableIsSet(kContainerVariable);
    return sandboxed;
}

}  // namespace AppSandbox
