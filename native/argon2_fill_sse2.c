/* G with SSE2: rotations by shifts, lane exchange by unpacking. */
#include "argon2id_internal.h"

#ifdef PLX_ARGON2_SIMD
#include <emmintrin.h>

#define PLX_ROTR24(x) _mm_xor_si128(_mm_srli_epi64(x, 24), _mm_slli_epi64(x, 40))
#define PLX_ROTR16(x) _mm_xor_si128(_mm_srli_epi64(x, 16), _mm_slli_epi64(x, 48))
#define PLX_HL(x, y) _mm_unpackhi_epi64(x, _mm_unpacklo_epi64(y, y))

#include "argon2_fill_sse.h"

static void permute(__m128i *s) { plx_permute_sse(s); }

void plx_argon2_fill_block_sse2(plx_block *state, const plx_block *ref, plx_block *next, int with_xor) {
    plx_fill_vector(state, ref, next, with_xor, permute);
}
#endif
