/* Secure zeroing and memory pinning. explicit_bzero is glibc's zeroing call
 * that the optimiser may not elide. */
#define _DEFAULT_SOURCE
#include "plx_native.h"

#include <string.h>
#include <sys/mman.h>

void plx_secure_zero(void *address, size_t count) {
    if (address == NULL || count == 0) {
        return;
    }
    explicit_bzero(address, count);
}

int plx_mlock(const void *address, size_t count) {
    if (address == NULL || count == 0) {
        return 0;
    }
    return mlock(address, count) == 0 ? 0 : -1;
}

int plx_munlock(const void *address, size_t count) {
    if (address == NULL || count == 0) {
        return 0;
    }
    return munlock(address, count) == 0 ? 0 : -1;
}
