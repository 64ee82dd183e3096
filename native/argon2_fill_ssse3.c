/* G with SSSE3: byte shuffles for the 24- and 16-bit rotations, alignr for lane exchange. */
#include "argon2id_internal.h"

#ifdef PLX_ARGON2_SIMD
#include <tmmintrin.h>

#define PLX_ROTR24(x) _mm_shuffle_epi8(x, _mm_setr_epi8(3, 4, 5, 6, 7, 0, 1, 2, 11, 12, 13, 14, 15, 8, 9, 10))
#define PLX_ROTR16(x) _mm_shuffle_epi8(x, _mm_setr_epi8(2, 3, 4, 5, 6, 7, 0, 1, 10, 11, 12, 13, 14, 15, 8, 9))
#define PLX_HL(x, y) _mm_alignr_epi8(y, x, 8)

#include "argon2_fill_sse.h"

static void permute(__m128i *s) { plx_permute_sse(s); }

void plx_argon2_fill_block_ssse3(plx_block *state, const plx_block *ref, plx_block *next, int with_xor) {
    plx_fill_vector(state, ref, next, with_xor, permute);
}
#endif
