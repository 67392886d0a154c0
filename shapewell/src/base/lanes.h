// Vector lanes beyond what the build targets, chosen at run time: the
// attributes a lane body carries and the warnings its intrinsics set off,
// the same way on GCC and Clang.
#pragma once

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define SHAPEWELL_X86_LANES 1

// 512-bit bodies. That target allows fused multiply-add, which would change
// results: products stay separate. Clang takes the same rule from the
// build's -ffp-contract=off (it has no per-function switch).
#if defined(__clang__)
#define SHAPEWELL_LANES_512 __attribute__((target("avx2,avx512f")))
#else
#define SHAPEWELL_LANES_512 __attribute__((target("avx2,avx512f"), optimize("fp-contract=off")))
#endif

// GCC 12 takes the intrinsics' own undefined start values for uninitialised
// variables; Clang has no such warning.
#if defined(__clang__)
#define SHAPEWELL_INTRINSICS_BEGIN
#define SHAPEWELL_INTRINSICS_END
#else
#define SHAPEWELL_INTRINSICS_BEGIN                                                             \
    _Pragma("GCC diagnostic push") _Pragma("GCC diagnostic ignored \"-Wmaybe-uninitialized\"") \
        _Pragma("GCC diagnostic ignored \"-Wuninitialized\"")
#define SHAPEWELL_INTRINSICS_END _Pragma("GCC diagnostic pop")
#endif
#endif
