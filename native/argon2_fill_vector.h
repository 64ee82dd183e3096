/* The compression function G written once over a vector of 64-bit lanes.
 * The including file defines the vector type and operations:
 *   PLX_V, PLX_V_COUNT (vectors per block), PLX_XOR, PLX_ADD64, PLX_MUL32
 *   (products of the low 32 bits), PLX_ROTR32/24/16/63, and PLX_HL(x, y),
 *   which takes the high word of x and the low word of y in every 128-bit lane.
 * Only for the vector variants of the fill routine. */
#ifndef PLX_ARGON2_FILL_VECTOR_H
#define PLX_ARGON2_FILL_VECTOR_H

#include "argon2id_internal.h"

#define PLX_INLINE static inline __attribute__((always_inline))

/* x + y + 2 * lo32(x) * lo32(y) */
PLX_INLINE PLX_V plx_blamka(PLX_V x, PLX_V y) {
    const PLX_V z = PLX_MUL32(x, y);
    return PLX_ADD64(PLX_ADD64(x, y), PLX_ADD64(z, z));
}

#define PLX_G(a, b, c, d)              \
    do {                               \
        a = plx_blamka(a, b);          \
        d = PLX_ROTR32(PLX_XOR(d, a)); \
        c = plx_blamka(c, d);          \
        b = PLX_ROTR24(PLX_XOR(b, c)); \
        a = plx_blamka(a, b);          \
        d = PLX_ROTR16(PLX_XOR(d, a)); \
        c = plx_blamka(c, d);          \
        b = PLX_ROTR63(PLX_XOR(b, c)); \
    } while (0)

/* (x, y) -> (high of x and low of y, high of y and low of x) in every 128-bit lane. */
PLX_INLINE void plx_shift_pair(PLX_V* x, PLX_V* y) {
    const PLX_V t = PLX_HL(*x, *y);
    *y = PLX_HL(*y, *x);
    *x = t;
}

/* One BLAKE2b round over sixteen words held two per 128-bit lane in the eight
 * vectors s[base + k * stride]: (a0 a1 b0 b1 c0 c1 d0 d1). For the diagonal
 * step the b and d words move one place and the c halves are taken crosswise. */
PLX_INLINE void plx_round_pairs(PLX_V* s, unsigned base, unsigned stride) {
    PLX_V a0 = s[base], a1 = s[base + stride];
    PLX_V b0 = s[base + 2 * stride], b1 = s[base + 3 * stride];
    PLX_V c0 = s[base + 4 * stride], c1 = s[base + 5 * stride];
    PLX_V d0 = s[base + 6 * stride], d1 = s[base + 7 * stride];

    PLX_G(a0, b0, c0, d0);
    PLX_G(a1, b1, c1, d1);

    plx_shift_pair(&b0, &b1);
    plx_shift_pair(&d1, &d0);
    PLX_G(a0, b0, c1, d1);
    PLX_G(a1, b1, c0, d0);
    plx_shift_pair(&b1, &b0);
    plx_shift_pair(&d1, &d0);

    s[base] = a0;
    s[base + stride] = a1;
    s[base + 2 * stride] = b1;
    s[base + 3 * stride] = b0;
    s[base + 4 * stride] = c0;
    s[base + 5 * stride] = c1;
    s[base + 6 * stride] = d1;
    s[base + 7 * stride] = d0;
}

/* R = state ^ ref goes to state and (XOR-ed into its old content) to next;
 * permute runs on state; then state ^= next and next = state. */
PLX_INLINE void plx_fill_vector(plx_block* state, const plx_block* ref, plx_block* next, int with_xor,
                                void (*permute)(PLX_V*)) {
    PLX_V* s = (PLX_V*)(void*)state->v;
    const PLX_V* r = (const PLX_V*)(const void*)ref->v;
    PLX_V* n = (PLX_V*)(void*)next->v;
    if (with_xor) {
        for (unsigned i = 0; i < PLX_V_COUNT; ++i) {
            const PLX_V x = PLX_XOR(s[i], r[i]);
            s[i] = x;
            n[i] = PLX_XOR(n[i], x);
        }
    } else {
        for (unsigned i = 0; i < PLX_V_COUNT; ++i) {
            const PLX_V x = PLX_XOR(s[i], r[i]);
            s[i] = x;
            n[i] = x;
        }
    }
    permute(s);
    for (unsigned i = 0; i < PLX_V_COUNT; ++i) {
        const PLX_V x = PLX_XOR(s[i], n[i]);
        s[i] = x;
        n[i] = x;
    }
}

#endif
