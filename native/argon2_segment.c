/* One segment of Argon2id: reference selection and the block loop. */
#include <string.h>

#include "argon2id_internal.h"
#include "plx_native.h"

enum { ARGON2_SYNC_POINTS = 4, ARGON2_TYPE_ID = 2 };

/* Next address block: G(0, G(0, input)) after raising the counter. */
static void next_addresses(const plx_argon2_instance *instance, plx_argon2_work *work) {
    work->input.v[6] += 1;
    memset(&work->address_state, 0, sizeof work->address_state);
    instance->fill(&work->address_state, &work->input, &work->address, 0);
    memset(&work->address_state, 0, sizeof work->address_state);
    instance->fill(&work->address_state, &work->address, &work->address, 0);
}

/* Position in the reference lane for J1 (RFC 9106 section 3.4.2). */
static uint32_t reference_index(const plx_argon2_instance *instance, uint32_t pass, uint32_t slice, uint32_t index,
                                uint32_t j1, int same_lane) {
    const uint64_t segment_length = instance->segment_length;
    uint64_t area;
    if (pass == 0) {
        if (slice == 0) {
            area = index - 1u;
        } else if (same_lane) {
            area = slice * segment_length + index - 1u;
        } else {
            area = slice * segment_length - (index == 0 ? 1u : 0u);
        }
    } else {
        if (same_lane) {
            area = instance->lane_length - segment_length + index - 1u;
        } else {
            area = instance->lane_length - segment_length - (index == 0 ? 1u : 0u);
        }
    }
    uint64_t relative = j1;
    relative = (relative * relative) >> 32;
    relative = area - 1u - ((area * relative) >> 32);
    const uint64_t start = (pass != 0 && slice != ARGON2_SYNC_POINTS - 1) ? (slice + 1u) * segment_length : 0u;
    return (uint32_t)((start + relative) % instance->lane_length);
}

void plx_argon2_fill_segment(const plx_argon2_instance *instance, plx_argon2_work *work, uint32_t pass,
                             uint32_t slice, uint32_t lane) {
    const int data_independent = pass == 0 && slice < ARGON2_SYNC_POINTS / 2;
    const uint32_t lane_length = instance->lane_length;
    plx_block *const lane_start = instance->memory + (size_t)lane * lane_length;

    if (data_independent) {
        memset(&work->input, 0, sizeof work->input);
        work->input.v[0] = pass;
        work->input.v[1] = lane;
        work->input.v[2] = slice;
        work->input.v[3] = (uint64_t)instance->lanes * lane_length;
        work->input.v[4] = instance->passes;
        work->input.v[5] = ARGON2_TYPE_ID;
    }

    uint32_t start = 0;
    if (pass == 0 && slice == 0) {
        start = 2;
        if (data_independent) {
            next_addresses(instance, work);
        }
    }

    uint32_t current = slice * instance->segment_length + start;
    const uint32_t previous = current == 0 ? lane_length - 1 : current - 1;
    work->state = lane_start[previous];

    for (uint32_t index = start; index < instance->segment_length; ++index, ++current) {
        uint64_t pseudo_random;
        if (data_independent) {
            if (index % PLX_ARGON2_ADDRESSES_PER_BLOCK == 0) {
                next_addresses(instance, work);
            }
            pseudo_random = work->address.v[index % PLX_ARGON2_ADDRESSES_PER_BLOCK];
        } else {
            pseudo_random = work->state.v[0];
        }
        uint32_t reference_lane = (uint32_t)((pseudo_random >> 32) % instance->lanes);
        if (pass == 0 && slice == 0) {
            reference_lane = lane;
        }
        const uint32_t position =
            reference_index(instance, pass, slice, index, (uint32_t)pseudo_random, reference_lane == lane);
        const plx_block *reference = instance->memory + (size_t)reference_lane * lane_length + position;
        instance->fill(&work->state, reference, &lane_start[current], pass != 0);
    }

    if (data_independent) {
        plx_secure_zero(&work->input, sizeof work->input);
        plx_secure_zero(&work->address, sizeof work->address);
        plx_secure_zero(&work->address_state, sizeof work->address_state);
    }
}
