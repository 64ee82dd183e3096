/* Portable compression function G of Argon2 (BlaMka rounds on 64-bit words). */
#include "argon2id_internal.h"

static uint64_t rotr64(uint64_t x, unsigned n) { return (x >> n) | (x << (64u - n)); }

/* a + b + 2 * lo32(a) * lo32(b) */
static uint64_t blamka(uint64_t a, uint64_t b) { return a + b + 2u * (a & 0xFFFFFFFFu) * (b & 0xFFFFFFFFu); }

static void mix(uint64_t *a, uint64_t *b, uint64_t *c, uint64_t *d) {
    *a = blamka(*a, *b);
    *d = rotr64(*d ^ *a, 32);
    *c = blamka(*c, *d);
    *b = rotr64(*b ^ *c, 24);
    *a = blamka(*a, *b);
    *d = rotr64(*d ^ *a, 16);
    *c = blamka(*c, *d);
    *b = rotr64(*b ^ *c, 63);
}

/* BLAKE2b round without message over 16 words given by their indices. */
static void round16(uint64_t *v, const unsigned idx[16]) {
    mix(&v[idx[0]], &v[idx[4]], &v[idx[8]], &v[idx[12]]);
    mix(&v[idx[1]], &v[idx[5]], &v[idx[9]], &v[idx[13]]);
    mix(&v[idx[2]], &v[idx[6]], &v[idx[10]], &v[idx[14]]);
    mix(&v[idx[3]], &v[idx[7]], &v[idx[11]], &v[idx[15]]);
    mix(&v[idx[0]], &v[idx[5]], &v[idx[10]], &v[idx[15]]);
    mix(&v[idx[1]], &v[idx[6]], &v[idx[11]], &v[idx[12]]);
    mix(&v[idx[2]], &v[idx[7]], &v[idx[8]], &v[idx[13]]);
    mix(&v[idx[3]], &v[idx[4]], &v[idx[9]], &v[idx[14]]);
}

void plx_argon2_fill_block_portable(plx_block *state, const plx_block *ref, plx_block *next, int with_xor) {
    uint64_t *v = state->v;
    /* next keeps R (XOR its old content) while state is permuted. */
    for (int i = 0; i < PLX_ARGON2_BLOCK_WORDS; ++i) {
        const uint64_t r = v[i] ^ ref->v[i];
        v[i] = r;
        next->v[i] = with_xor ? next->v[i] ^ r : r;
    }
    unsigned idx[16];
    for (unsigned row = 0; row < 8; ++row) {
        for (unsigned k = 0; k < 16; ++k) {
            idx[k] = 16u * row + k;
        }
        round16(v, idx);
    }
    for (unsigned column = 0; column < 8; ++column) {
        for (unsigned k = 0; k < 8; ++k) {
            idx[2 * k] = 2u * column + 16u * k;
            idx[2 * k + 1] = 2u * column + 16u * k + 1u;
        }
        round16(v, idx);
    }
    for (int i = 0; i < PLX_ARGON2_BLOCK_WORDS; ++i) {
        v[i] ^= next->v[i];
        next->v[i] = v[i];
    }
}
