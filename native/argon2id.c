/* Argon2id (RFC 9106, version 0x13). Lanes are filled one after another on the
 * calling thread; segments of one slice never reference each other, so the
 * result equals the parallel computation. */

#include "argon2id_internal.h"
#include "blake2b.h"
#include "plx_endian.h"
#include "plx_native.h"

enum { ARGON2_VERSION = 0x13, ARGON2_TYPE_ID = 2, PREHASH_BYTES = 64, PREHASH_SEED_BYTES = 72 };

static void hash_le32(plx_blake2b_state *state, size_t value) {
    uint8_t bytes[4];
    plx_store32_le(bytes, (uint32_t)value);
    plx_blake2b_update(state, bytes, sizeof bytes);
}

static void hash_field(plx_blake2b_state *state, const void *data, size_t length) {
    hash_le32(state, length);
    if (length > 0) {
        plx_blake2b_update(state, data, length);
    }
}

static void load_block(plx_block *block, const uint8_t *bytes) {
    for (int i = 0; i < PLX_ARGON2_BLOCK_WORDS; ++i) {
        block->v[i] = plx_load64_le(bytes + 8 * i);
    }
}

static void store_block(uint8_t *bytes, const plx_block *block) {
    for (int i = 0; i < PLX_ARGON2_BLOCK_WORDS; ++i) {
        plx_store64_le(bytes + 8 * i, block->v[i]);
    }
}

int32_t plx_argon2id_hash_ext(const void *password, size_t password_length, const void *salt, size_t salt_length,
                              const void *secret, size_t secret_length, const void *associated_data,
                              size_t associated_length, uint32_t time_cost, uint32_t memory_cost_kib, uint32_t lanes,
                              void *output, size_t output_length, plx_argon2_impl impl) {
    if (output == NULL || output_length < 4 || output_length > UINT32_MAX) {
        return -1;
    }
    if (time_cost == 0 || salt == NULL || salt_length < 8 || lanes == 0 || lanes > 0xFFFFFFu) {
        return -2;
    }
    if ((uint64_t)memory_cost_kib < 8u * (uint64_t)lanes) {
        return -3;
    }
    plx_argon2_fill_fn fill = plx_argon2_select_fill(impl);
    if (fill == NULL) {
        return PLX_ARGON2_UNSUPPORTED_IMPL;
    }

    const uint32_t segment_length = memory_cost_kib / (4u * lanes);
    const uint32_t lane_length = 4u * segment_length;
    const size_t block_count = (size_t)lanes * lane_length;
    plx_argon2_memory allocation;
    if (plx_argon2_memory_allocate(&allocation, block_count) != 0) {
        return -4;
    }
    plx_block *const memory = allocation.blocks;

    plx_argon2_instance instance = {memory, lanes, lane_length, segment_length, time_cost, fill};
    plx_argon2_work work;
    plx_block final_block;
    uint8_t block_bytes[PLX_ARGON2_BLOCK_BYTES];
    uint8_t seed[PREHASH_SEED_BYTES];
    plx_blake2b_state state;

    plx_blake2b_init(&state, PREHASH_BYTES);
    hash_le32(&state, lanes);
    hash_le32(&state, output_length);
    hash_le32(&state, memory_cost_kib);
    hash_le32(&state, time_cost);
    hash_le32(&state, ARGON2_VERSION);
    hash_le32(&state, ARGON2_TYPE_ID);
    hash_field(&state, password, password == NULL ? 0 : password_length);
    hash_field(&state, salt, salt_length);
    hash_field(&state, secret, secret == NULL ? 0 : secret_length);
    hash_field(&state, associated_data, associated_data == NULL ? 0 : associated_length);
    plx_blake2b_final(&state, seed);

    for (uint32_t lane = 0; lane < lanes; ++lane) {
        for (uint32_t index = 0; index < 2; ++index) {
            plx_store32_le(seed + PREHASH_BYTES, index);
            plx_store32_le(seed + PREHASH_BYTES + 4, lane);
            plx_blake2b_long(block_bytes, sizeof block_bytes, seed, sizeof seed);
            load_block(&memory[(size_t)lane * lane_length + index], block_bytes);
        }
    }

    for (uint32_t pass = 0; pass < time_cost; ++pass) {
        for (uint32_t slice = 0; slice < 4; ++slice) {
            for (uint32_t lane = 0; lane < lanes; ++lane) {
                plx_argon2_fill_segment(&instance, &work, pass, slice, lane);
            }
        }
    }

    final_block = memory[lane_length - 1];
    for (uint32_t lane = 1; lane < lanes; ++lane) {
        const plx_block *last = &memory[(size_t)lane * lane_length + lane_length - 1];
        for (int i = 0; i < PLX_ARGON2_BLOCK_WORDS; ++i) {
            final_block.v[i] ^= last->v[i];
        }
    }
    store_block(block_bytes, &final_block);
    plx_blake2b_long(output, output_length, block_bytes, sizeof block_bytes);

    plx_secure_zero(&final_block, sizeof final_block);
    plx_secure_zero(block_bytes, sizeof block_bytes);
    plx_secure_zero(&work, sizeof work);
    plx_secure_zero(seed, sizeof seed);
    plx_argon2_memory_release(&allocation);
    return 0;
}

int32_t plx_argon2id_hash(const void *password, size_t password_length, const void *salt, size_t salt_length,
                          const void *secret, size_t secret_length, uint32_t time_cost, uint32_t memory_cost_kib,
                          uint32_t lanes, void *output, size_t output_length) {
    return plx_argon2id_hash_ext(password, password_length, salt, salt_length, secret, secret_length, NULL, 0,
                                 time_cost, memory_cost_kib, lanes, output, output_length, PLX_ARGON2_IMPL_AUTO);
}
