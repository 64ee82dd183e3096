/* Block memory of one derivation: a fresh anonymous mapping (zero-filled by
 * the kernel). Large areas are aligned to 2 MiB and offered transparent huge
 * pages: references jump around the whole area, and small pages would cost a
 * TLB miss and a page fault for nearly every block. The pages are faulted in
 * at once up front, which is cheaper than one trap per page while filling. */
#define _DEFAULT_SOURCE
#include <stdint.h>
#include <sys/mman.h>

#include "argon2id_internal.h"
#include "plx_native.h"

enum { HUGE_PAGE_BYTES = 2u << 20 };

int plx_argon2_memory_allocate(plx_argon2_memory *memory, size_t block_count) {
    memory->blocks = NULL;
    memory->length = 0;
    if (block_count == 0 || block_count > (SIZE_MAX - HUGE_PAGE_BYTES) / sizeof(plx_block)) {
        return -1;
    }
    const size_t length = block_count * sizeof(plx_block);
    const size_t reserve = length >= HUGE_PAGE_BYTES ? length + HUGE_PAGE_BYTES : length;
    void *mapping = mmap(NULL, reserve, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapping == MAP_FAILED) {
        return -1;
    }
    uint8_t *start = (uint8_t *)mapping;
    if (reserve != length) {
        const size_t head = (HUGE_PAGE_BYTES - (uintptr_t)start % HUGE_PAGE_BYTES) % HUGE_PAGE_BYTES;
        const size_t tail = reserve - head - length;
        if (head > 0) {
            munmap(start, head);
        }
        if (tail > 0) {
            munmap(start + head + length, tail);
        }
        start += head;
#ifdef MADV_HUGEPAGE
        madvise(start, length, MADV_HUGEPAGE); /* a refusal only costs speed */
#endif
    }
#ifdef MADV_POPULATE_WRITE
    madvise(start, length, MADV_POPULATE_WRITE);
#endif
    memory->blocks = (plx_block *)(void *)start;
    memory->length = length;
    return 0;
}

void plx_argon2_memory_release(plx_argon2_memory *memory) {
    if (memory->blocks == NULL) {
        return;
    }
    plx_secure_zero(memory->blocks, memory->length);
    munmap(memory->blocks, memory->length);
    memory->blocks = NULL;
    memory->length = 0;
}
