/* Placeholder until the real Argon2id lands; always reports an allocation failure. */
#include "plx_native.h"

int32_t plx_argon2id_hash(const void *password, size_t password_length,
                          const void *salt, size_t salt_length,
                          const void *secret, size_t secret_length,
                          uint32_t time_cost, uint32_t memory_cost_kib, uint32_t lanes,
                          void *output, size_t output_length) {
    (void)password; (void)password_length; (void)salt; (void)salt_length;
    (void)secret; (void)secret_length; (void)time_cost; (void)memory_cost_kib;
    (void)lanes; (void)output; (void)output_length;
    return -4;
}
