// Vector extensions of the CPU the code runs on, beyond what the build
// targets; each asked once. Safe during static initialisation.
#pragma once

namespace shapewell::base {

#if defined(__x86_64__) && defined(__GNUC__)
inline bool cpu_has_avx2() {
    static const bool has = (__builtin_cpu_init(), __builtin_cpu_supports("avx2") != 0);
    return has;
}
inline bool cpu_has_avx512f() {
    static const bool has = (__builtin_cpu_init(), __builtin_cpu_supports("avx512f") != 0);
    return has;
}
inline bool cpu_has_avx512bw() {
    static const bool has = (__builtin_cpu_init(), __builtin_cpu_supports("avx512bw") != 0);
    return has;
}
#else
inline bool cpu_has_avx2() {
    return false;
}
inline bool cpu_has_avx512f() {
    return false;
}
inline bool cpu_has_avx512bw() {
    return false;
}
#endif

}  // namespace shapewell::base
