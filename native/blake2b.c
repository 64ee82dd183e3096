/* BLAKE2b hashing: init, update, final (unkeyed). */
#include "blake2b.h"

#include <string.h>

#include "plx_native.h"
#include "plx_endian.h"

const uint64_t plx_blake2b_iv[8] = {
    0x6a09e667f3bcc908ULL, 0xbb67ae8584caa73bULL, 0x3c6ef372fe94f82bULL, 0xa54ff53a5f1d36f1ULL,
    0x510e527fade682d1ULL, 0x9b05688c2b3e6c1fULL, 0x1f83d9abfb41bd6bULL, 0x5be0cd19137e2179ULL,
};

static void add_counter(plx_blake2b_state *state, uint64_t increment) {
    state->t[0] += increment;
    if (state->t[0] < increment) {
        state->t[1] += 1;
    }
}

void plx_blake2b_init(plx_blake2b_state *state, size_t outlen) {
    memset(state, 0, sizeof *state);
    for (int i = 0; i < 8; ++i) {
        state->h[i] = plx_blake2b_iv[i];
    }
    /* Parameter block: digest length, no key, fanout 1, depth 1. */
    state->h[0] ^= 0x01010000ULL ^ (uint64_t)outlen;
    state->outlen = outlen;
}

void plx_blake2b_update(plx_blake2b_state *state, const void *input, size_t length) {
    const uint8_t *in = (const uint8_t *)input;
    while (length > 0) {
        if (state->buflen == PLX_BLAKE2B_BLOCK_BYTES) {
            /* Compressed only once more input follows, so that the last block gets the final flag. */
            add_counter(state, PLX_BLAKE2B_BLOCK_BYTES);
            plx_blake2b_compress(state, state->buf, 0);
            state->buflen = 0;
        }
        size_t take = PLX_BLAKE2B_BLOCK_BYTES - state->buflen;
        if (take > length) {
            take = length;
        }
        memcpy(state->buf + state->buflen, in, take);
        state->buflen += take;
        in += take;
        length -= take;
    }
}

void plx_blake2b_final(plx_blake2b_state *state, void *output) {
    uint8_t digest[PLX_BLAKE2B_OUT_BYTES];
    add_counter(state, state->buflen);
    memset(state->buf + state->buflen, 0, PLX_BLAKE2B_BLOCK_BYTES - state->buflen);
    plx_blake2b_compress(state, state->buf, 1);
    for (int i = 0; i < 8; ++i) {
        plx_store64_le(digest + 8 * i, state->h[i]);
    }
    memcpy(output, digest, state->outlen);
    plx_secure_zero(digest, sizeof digest);
    plx_secure_zero(state, sizeof *state);
}
