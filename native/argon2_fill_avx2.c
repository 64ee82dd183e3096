/* G with AVX2. A row of the block is four vectors (v0..v3, v4..v7, ...); its
 * diagonals come from 64-bit lane permutes. Column rounds see, in each 128-bit
 * lane, the word pairs of two neighbouring columns, so they run as the 128-bit
 * round on both columns at once. */
#include "argon2id_internal.h"

#ifdef PLX_ARGON2_SIMD
#include <immintrin.h>

#define PLX_V __m256i
#define PLX_V_COUNT 32u
#define PLX_XOR(x, y) _mm256_xor_si256(x, y)
#define PLX_ADD64(x, y) _mm256_add_epi64(x, y)
#define PLX_MUL32(x, y) _mm256_mul_epu32(x, y)
#define PLX_ROTR32(x) _mm256_shuffle_epi32(x, _MM_SHUFFLE(2, 3, 0, 1))
#define PLX_ROTR24(x)                                                                                      \
    _mm256_shuffle_epi8(x, _mm256_setr_epi8(3, 4, 5, 6, 7, 0, 1, 2, 11, 12, 13, 14, 15, 8, 9, 10, 3, 4, 5, 6, \
                                            7, 0, 1, 2, 11, 12, 13, 14, 15, 8, 9, 10))
#define PLX_ROTR16(x)                                                                                      \
    _mm256_shuffle_epi8(x, _mm256_setr_epi8(2, 3, 4, 5, 6, 7, 0, 1, 10, 11, 12, 13, 14, 15, 8, 9, 2, 3, 4, 5, \
                                            6, 7, 0, 1, 10, 11, 12, 13, 14, 15, 8, 9))
#define PLX_ROTR63(x) _mm256_xor_si256(_mm256_srli_epi64(x, 63), _mm256_add_epi64(x, x))
#define PLX_HL(x, y) _mm256_alignr_epi8(y, x, 8)

#include "argon2_fill_vector.h"

/* Rotates the b, c and d words of a row by one, two and three places (or back). */
#define PLX_ROTATE_ROW(b, c, d, rb, rd)                             \
    do {                                                            \
        b = _mm256_permute4x64_epi64(b, rb);                        \
        c = _mm256_permute4x64_epi64(c, _MM_SHUFFLE(1, 0, 3, 2));   \
        d = _mm256_permute4x64_epi64(d, rd);                        \
    } while (0)

/* Two rows at a time, each (a b c d) of four words per vector. */
PLX_INLINE void round_two_rows(__m256i *s) {
    __m256i a0 = s[0], b0 = s[1], c0 = s[2], d0 = s[3];
    __m256i a1 = s[4], b1 = s[5], c1 = s[6], d1 = s[7];

    PLX_G(a0, b0, c0, d0);
    PLX_G(a1, b1, c1, d1);

    PLX_ROTATE_ROW(b0, c0, d0, _MM_SHUFFLE(0, 3, 2, 1), _MM_SHUFFLE(2, 1, 0, 3));
    PLX_ROTATE_ROW(b1, c1, d1, _MM_SHUFFLE(0, 3, 2, 1), _MM_SHUFFLE(2, 1, 0, 3));
    PLX_G(a0, b0, c0, d0);
    PLX_G(a1, b1, c1, d1);
    PLX_ROTATE_ROW(b0, c0, d0, _MM_SHUFFLE(2, 1, 0, 3), _MM_SHUFFLE(0, 3, 2, 1));
    PLX_ROTATE_ROW(b1, c1, d1, _MM_SHUFFLE(2, 1, 0, 3), _MM_SHUFFLE(0, 3, 2, 1));

    s[0] = a0;
    s[1] = b0;
    s[2] = c0;
    s[3] = d0;
    s[4] = a1;
    s[5] = b1;
    s[6] = c1;
    s[7] = d1;
}

static void permute(__m256i *s) {
    for (unsigned row = 0; row < 8; row += 2) {
        round_two_rows(s + 4 * row);
    }
    for (unsigned column = 0; column < 4; ++column) {
        plx_round_pairs(s, column, 4);
    }
}

void plx_argon2_fill_block_avx2(plx_block *state, const plx_block *ref, plx_block *next, int with_xor) {
    plx_fill_vector(state, ref, next, with_xor, permute);
}
#endif
