/* BLAKE2b (RFC 7693), unkeyed, and the variable-length hash H' of Argon2.
 * Private to the native library. */
#ifndef PLX_BLAKE2B_H
#define PLX_BLAKE2B_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

enum { PLX_BLAKE2B_BLOCK_BYTES = 128, PLX_BLAKE2B_OUT_BYTES = 64 };

/* The initialisation vector, shared by init and the compression function. */
extern const uint64_t plx_blake2b_iv[8];

typedef struct {
    uint64_t h[8];
    uint64_t t[2];
    uint8_t buf[PLX_BLAKE2B_BLOCK_BYTES];
    size_t buflen;
    size_t outlen;
} plx_blake2b_state;

/* The compression function F over one 128-byte block; last sets the final-block flag. */
void plx_blake2b_compress(plx_blake2b_state* state, const uint8_t block[PLX_BLAKE2B_BLOCK_BYTES], int last);

/* Unkeyed BLAKE2b with a digest of outlen bytes (1 to 64). */
void plx_blake2b_init(plx_blake2b_state* state, size_t outlen);
void plx_blake2b_update(plx_blake2b_state* state, const void* input, size_t length);
/* Writes state->outlen bytes, then wipes the state. */
void plx_blake2b_final(plx_blake2b_state* state, void* output);

/* H'^outlen(input) of RFC 9106, outlen from 1 to 2^32 - 1. */
void plx_blake2b_long(void* output, size_t outlen, const void* input, size_t length);

#ifdef __cplusplus
}
#endif

#endif
