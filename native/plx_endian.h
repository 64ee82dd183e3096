/* Little-endian loads and stores of the hash and block words. Private. */
#ifndef PLX_ENDIAN_H
#define PLX_ENDIAN_H

#include <stdint.h>

static inline uint64_t plx_load64_le(const uint8_t* p) {
    return (uint64_t)p[0] | ((uint64_t)p[1] << 8) | ((uint64_t)p[2] << 16) | ((uint64_t)p[3] << 24) |
           ((uint64_t)p[4] << 32) | ((uint64_t)p[5] << 40) | ((uint64_t)p[6] << 48) | ((uint64_t)p[7] << 56);
}

static inline void plx_store64_le(uint8_t* p, uint64_t x) {
    for (int i = 0; i < 8; ++i) {
        p[i] = (uint8_t)(x >> (8 * i));
    }
}

static inline void plx_store32_le(uint8_t* p, uint32_t x) {
    for (int i = 0; i < 4; ++i) {
        p[i] = (uint8_t)(x >> (8 * i));
    }
}

#endif
