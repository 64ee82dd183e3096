/* Portable compression function G of Argon2 (BlaMka rounds on 64-bit words). */
#include "argon2id_internal.h"

static uint64_t rotr64(uint64_t x, unsigned n) { return (x >> n) | (x << (64u - n)); }

/* a + b + 2 * lo32(a) * lo32(b) */
static uint64_t blamka(uint64_t a, uint64_t b) { return a + b + 2u * (a & 0xFFFFFFFFu) * (b & 0xFFFFFFFFu); }

static inline __attribute__((always_inline)) void mix(uint64_t *a, uint64_t *b, uint64_t *c, uint64_t *d) {
    *a = blamka(*a, *b);
    *d = rotr64(*d ^ *a, 32);
    *c = blamka(*c, *d);
    *b = rotr64(*b ^ *c, 24);
    *a = blamka(*a, *b);
    *d = rotr64(*d ^ *a, 16);
    *c = blamka(*c, *d);
    *b = rotr64(*b ^ *c, 63);
}

/* BLAKE2b round without message over sixteen words of the block, taken in
 * pairs: word k is v[base + (k / 2) * step + k % 2]. Rows use step 2, columns 16. */
static inline __attribute__((always_inline)) void round16(uint64_t *v, unsigned base, unsigned step) {
#define W(k) (&v[base + ((k) / 2u) * step + (k) % 2u])
    mix(W(0u), W(4u), W(8u), W(12u));
    mix(W(1u), W(5u), W(9u), W(13u));
    mix(W(2u), W(6u), W(10u), W(14u));
    mix(W(3u), W(7u), W(11u), W(15u));
    mix(W(0u), W(5u), W(10u), W(15u));
    mix(W(1u), W(6u), W(11u), W(12u));
    mix(W(2u), W(7u), W(8u), W(13u));
    mix(W(3u), W(4u), W(9u), W(14u));
#undef W
}

void plx_argon2_fill_block_portable(plx_block *state, const plx_block *ref, plx_block *next, int with_xor) {
    uint64_t *v = state->v;
    /* next keeps R (XOR its old content) while state is permuted. */
    for (int i = 0; i < PLX_ARGON2_BLOCK_WORDS; ++i) {
        const uint64_t r = v[i] ^ ref->v[i];
        v[i] = r;
        next->v[i] = with_xor ? next->v[i] ^ r : r;
    }
    for (unsigned row = 0; row < 8; ++row) {
        round16(v, 16u * row, 2u);
    }
    for (unsigned column = 0; column < 8; ++column) {
        round16(v, 2u * column, 16u);
    }
    for (int i = 0; i < PLX_ARGON2_BLOCK_WORDS; ++i) {
        v[i] ^= next->v[i];
        next->v[i] = v[i];
    }
}
