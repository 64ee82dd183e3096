/* The 128-bit variants of G (SSE2 and SSSE3 differ only in rotations and lane
 * shifts, which the including file defines as PLX_ROTR24, PLX_ROTR16, PLX_HL). */
#ifndef PLX_ARGON2_FILL_SSE_H
#define PLX_ARGON2_FILL_SSE_H

#include <emmintrin.h>

#define PLX_V __m128i
#define PLX_V_COUNT 64u
#define PLX_XOR(x, y) _mm_xor_si128(x, y)
#define PLX_ADD64(x, y) _mm_add_epi64(x, y)
#define PLX_MUL32(x, y) _mm_mul_epu32(x, y)
#define PLX_ROTR32(x) _mm_shuffle_epi32(x, _MM_SHUFFLE(2, 3, 0, 1))
#define PLX_ROTR63(x) _mm_xor_si128(_mm_srli_epi64(x, 63), _mm_add_epi64(x, x))

#include "argon2_fill_vector.h"

/* Rows are eight consecutive vectors; columns take one vector of every row. */
PLX_INLINE void plx_permute_sse(__m128i* s) {
    for (unsigned row = 0; row < 8; ++row) {
        plx_round_pairs(s, 8 * row, 1);
    }
    for (unsigned column = 0; column < 8; ++column) {
        plx_round_pairs(s, column, 8);
    }
}

#endif
