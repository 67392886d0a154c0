#pragma once

// PLUMET_SANITIZED is 1 in the AddressSanitizer build (GCC and clang spell
// the check differently), whose allocator replaces the one measured here.
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define PLUMET_SANITIZED 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) && !defined(PLUMET_SANITIZED)
#define PLUMET_SANITIZED 1
#endif
#ifndef PLUMET_SANITIZED
#define PLUMET_SANITIZED 0
#endif

// How long a quit may take in the tests that time one: the sanitizers slow
// every step.
inline constexpr int kQuitBoundMs = PLUMET_SANITIZED ? 30000 : 10000;
