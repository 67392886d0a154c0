#pragma once

// Whether the process runs inside an application sandbox: true exactly when
// the environment holds "APP_SANDBOX_CONTAINER_ID" (an empty value counts).
// A Linux session never sets it, but the code paths that depend on it are
// kept and tested through the flag.
//
// Threading: any thread. The environment is read once, on first use, and the
// answer never changes afterwards.
namespace AppSandbox {

inline constexpr const char* kContainerVariable = "APP_SANDBOX_CONTAINER_ID";

bool isSandboxed();

}  // namespace AppSandbox
