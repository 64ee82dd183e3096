// Times Argon2id with the parameters of new vaults (t=3, m=128 MiB) against
// libargon2 on one thread and libsodium, and prints the ratios.
#include <argon2.h>
#include <sodium.h>
#include <sys/prctl.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <vector>

#include "native/argon2id_internal.h"
#include "native/plx_native.h"

namespace {

constexpr std::uint32_t kPasses = 3;
constexpr std::uint32_t kMemoryKiB = 131072;
constexpr std::size_t kTagLength = 32;
const char kPassword[] = "correct horse battery staple";
const std::uint8_t kSalt[crypto_pwhash_SALTBYTES] = {0x50, 0x65, 0x6c, 0x69, 0x73, 0x6b, 0x20, 0x62,
                                                     0x65, 0x6e, 0x63, 0x68, 0x20, 0x73, 0x61, 0x6c};

using Tag = std::vector<std::uint8_t>;

// Best of the runs, in seconds; the tag of the last run goes to tag.
double bestOf(int runs, Tag& tag, const std::function<int(std::uint8_t*)>& derive) {
    double best = 1e9;
    tag.assign(kTagLength, 0);
    for (int i = 0; i < runs; ++i) {
        const auto start = std::chrono::steady_clock::now();
        if (derive(tag.data()) != 0) {
            std::fprintf(stderr, "derivation failed\n");
            std::exit(1);
        }
        const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
        best = std::min(best, elapsed.count());
    }
    return best;
}

int ours(std::uint8_t* out, std::uint32_t lanes, plx_argon2_impl impl) {
    return plx_argon2id_hash_ext(kPassword, std::strlen(kPassword), kSalt, sizeof kSalt, nullptr, 0, nullptr, 0,
                                 kPasses, kMemoryKiB, lanes, out, kTagLength, impl);
}

int libargon2SingleThread(std::uint8_t* out, std::uint32_t lanes) {
    char password[sizeof kPassword];
    std::uint8_t salt[sizeof kSalt];
    std::memcpy(password, kPassword, sizeof password);
    std::memcpy(salt, kSalt, sizeof salt);
    argon2_context ctx{};
    ctx.out = out;
    ctx.outlen = kTagLength;
    ctx.pwd = reinterpret_cast<std::uint8_t*>(password);
    ctx.pwdlen = static_cast<std::uint32_t>(std::strlen(kPassword));
    ctx.salt = salt;
    ctx.saltlen = sizeof salt;
    ctx.t_cost = kPasses;
    ctx.m_cost = kMemoryKiB;
    ctx.lanes = lanes;
    ctx.threads = 1;
    ctx.version = ARGON2_VERSION_13;
    ctx.flags = ARGON2_DEFAULT_FLAGS;
    return argon2_ctx(&ctx, Argon2_id);
}

int libsodium(std::uint8_t* out) {
    return crypto_pwhash(out, kTagLength, kPassword, std::strlen(kPassword), kSalt, kPasses,
                         std::size_t{kMemoryKiB} * 1024, crypto_pwhash_ALG_ARGON2ID13);
}

const char* implName(plx_argon2_impl impl) {
    switch (impl) {
        case PLX_ARGON2_IMPL_PORTABLE: return "portable";
        case PLX_ARGON2_IMPL_SSE2: return "sse2";
        case PLX_ARGON2_IMPL_SSSE3: return "ssse3";
        case PLX_ARGON2_IMPL_AVX2: return "avx2";
        default: return "auto";
    }
}

}  // namespace

int main(int argc, char** argv) {
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    if (sodium_init() < 0) {
        std::fprintf(stderr, "libsodium failed to start\n");
        return 1;
    }
    std::printf("Argon2id t=%u m=%u KiB, best of %d runs\n\n", kPasses, kMemoryKiB, runs);

    Tag ours4, ours1, argon4, argon1, sodium1;
    const double tOurs4 = bestOf(runs, ours4, [](std::uint8_t* o) { return ours(o, 4, PLX_ARGON2_IMPL_AUTO); });
    const double tOurs1 = bestOf(runs, ours1, [](std::uint8_t* o) { return ours(o, 1, PLX_ARGON2_IMPL_AUTO); });
    const double tArgon4 = bestOf(runs, argon4, [](std::uint8_t* o) { return libargon2SingleThread(o, 4); });
    const double tArgon1 = bestOf(runs, argon1, [](std::uint8_t* o) { return libargon2SingleThread(o, 1); });
    const double tSodium1 = bestOf(runs, sodium1, libsodium);

    std::printf("%-34s %8.3f s\n", "plx_argon2id_hash p=4", tOurs4);
    std::printf("%-34s %8.3f s\n", "plx_argon2id_hash p=1", tOurs1);
    std::printf("%-34s %8.3f s\n", "libargon2 p=4, 1 thread", tArgon4);
    std::printf("%-34s %8.3f s\n", "libargon2 p=1, 1 thread", tArgon1);
    std::printf("%-34s %8.3f s\n", "libsodium crypto_pwhash (1 lane)", tSodium1);
    std::printf("\n");
    std::printf("ours/libsodium  (p=1): %.2f  (target <= 1.10)\n", tOurs1 / tSodium1);
    std::printf("ours/libargon2  (p=4): %.2f  (target <= 0.70)\n", tOurs4 / tArgon4);
    std::printf("ours/libargon2  (p=1): %.2f\n", tOurs1 / tArgon1);
    const bool same = ours4 == argon4 && ours1 == argon1 && ours1 == sodium1;
    std::printf("tags agree: %s\n\n", same ? "yes" : "NO");

    std::printf("compression function variants, p=4:\n");
    for (auto impl : {PLX_ARGON2_IMPL_PORTABLE, PLX_ARGON2_IMPL_SSE2, PLX_ARGON2_IMPL_SSSE3, PLX_ARGON2_IMPL_AVX2}) {
        if (plx_argon2_impl_supported(impl) == 0) {
            std::printf("  %-10s not supported here\n", implName(impl));
            continue;
        }
        Tag tag;
        const double t = bestOf(runs, tag, [impl](std::uint8_t* o) { return ours(o, 4, impl); });
        std::printf("  %-10s %8.3f s%s\n", implName(impl), t, tag == ours4 ? "" : "  (tag differs!)");
    }

    // The same without huge pages, for a comparison of the compression functions alone.
    if (prctl(PR_SET_THP_DISABLE, 1, 0, 0, 0) == 0) {
        Tag tag;
        const double t = bestOf(runs, tag, [](std::uint8_t* o) { return ours(o, 1, PLX_ARGON2_IMPL_AUTO); });
        std::printf("\nwithout huge pages, p=1: %.3f s, ours/libsodium %.2f\n", t, t / tSodium1);
    }
    return same ? 0 : 1;
}
