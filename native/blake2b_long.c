/* H' of RFC 9106: BLAKE2b over LE32(T) || input for T <= 64, otherwise a
 * chain of BLAKE2b-64 steps emitting 32 bytes each and a last shorter step. */
#include "blake2b.h"

#include <string.h>

#include "plx_native.h"
#include "plx_endian.h"

void plx_blake2b_long(void *output, size_t outlen, const void *input, size_t length) {
    uint8_t *out = (uint8_t *)output;
    uint8_t prefix[4];
    plx_blake2b_state state;
    plx_store32_le(prefix, (uint32_t)outlen);

    if (outlen <= PLX_BLAKE2B_OUT_BYTES) {
        plx_blake2b_init(&state, outlen);
        plx_blake2b_update(&state, prefix, sizeof prefix);
        plx_blake2b_update(&state, input, length);
        plx_blake2b_final(&state, out);
        return;
    }

    uint8_t v[PLX_BLAKE2B_OUT_BYTES];
    plx_blake2b_init(&state, PLX_BLAKE2B_OUT_BYTES);
    plx_blake2b_update(&state, prefix, sizeof prefix);
    plx_blake2b_update(&state, input, length);
    plx_blake2b_final(&state, v);
    memcpy(out, v, PLX_BLAKE2B_OUT_BYTES / 2);
    out += PLX_BLAKE2B_OUT_BYTES / 2;
    size_t remaining = outlen - PLX_BLAKE2B_OUT_BYTES / 2;

    while (remaining > PLX_BLAKE2B_OUT_BYTES) {
        plx_blake2b_init(&state, PLX_BLAKE2B_OUT_BYTES);
        plx_blake2b_update(&state, v, sizeof v);
        plx_blake2b_final(&state, v);
        memcpy(out, v, PLX_BLAKE2B_OUT_BYTES / 2);
        out += PLX_BLAKE2B_OUT_BYTES / 2;
        remaining -= PLX_BLAKE2B_OUT_BYTES / 2;
    }

    plx_blake2b_init(&state, remaining);
    plx_blake2b_update(&state, v, sizeof v);
    plx_blake2b_final(&state, out);
    plx_secure_zero(v, sizeof v);
}
