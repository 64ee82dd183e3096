/* Run-time choice of the compression function implementation. */
#include "argon2id_internal.h"

#include <stddef.h>

/* PLX_ARGON2_SIMD is set by the build on x86, where the vector variants are compiled. */
#ifdef PLX_ARGON2_SIMD
#define PLX_HAVE_X86_FILL 1
#endif

int plx_argon2_impl_supported(plx_argon2_impl impl) {
    switch (impl) {
        case PLX_ARGON2_IMPL_AUTO:
        case PLX_ARGON2_IMPL_PORTABLE:
            return 1;
#ifdef PLX_HAVE_X86_FILL
        case PLX_ARGON2_IMPL_SSE2:
            return __builtin_cpu_supports("sse2") ? 1 : 0;
        case PLX_ARGON2_IMPL_SSSE3:
            return __builtin_cpu_supports("ssse3") ? 1 : 0;
        case PLX_ARGON2_IMPL_AVX2:
            return __builtin_cpu_supports("avx2") ? 1 : 0;
#endif
        default:
            return 0;
    }
}

plx_argon2_fill_fn plx_argon2_select_fill(plx_argon2_impl impl) {
    if (!plx_argon2_impl_supported(impl)) {
        return NULL;
    }
    switch (impl) {
#ifdef PLX_HAVE_X86_FILL
        case PLX_ARGON2_IMPL_AUTO:
            if (plx_argon2_impl_supported(PLX_ARGON2_IMPL_AVX2)) {
                return plx_argon2_fill_block_avx2;
            }
            if (plx_argon2_impl_supported(PLX_ARGON2_IMPL_SSSE3)) {
                return plx_argon2_fill_block_ssse3;
            }
            if (plx_argon2_impl_supported(PLX_ARGON2_IMPL_SSE2)) {
                return plx_argon2_fill_block_sse2;
            }
            return plx_argon2_fill_block_portable;
        case PLX_ARGON2_IMPL_SSE2:
            return plx_argon2_fill_block_sse2;
        case PLX_ARGON2_IMPL_SSSE3:
            return plx_argon2_fill_block_ssse3;
        case PLX_ARGON2_IMPL_AVX2:
            return plx_argon2_fill_block_avx2;
#else
        case PLX_ARGON2_IMPL_AUTO:
#endif
        case PLX_ARGON2_IMPL_PORTABLE:
            return plx_argon2_fill_block_portable;
        default:
            return NULL;
    }
}
