// Unlock of vaults with 1,000, 10,000 and 100,000 items: the Argon2id
// derivation with the production parameters and the opening of every record
// (header check, one subkey and one AES-GCM opening per row, summary decoding)
// are timed apart, and so is a whole password unlock (median of three). The
// vaults are filled in one transaction through the store's own record writer,
// so the rows are exactly those of saveItem.
//   bench_unlock [count...]
#include <cstdio>
#include <string>

#include "BenchSmoke.hpp"
#include "BenchVaultFill.hpp"
#include "crypto/VaultCrypto.hpp"
#include "store/PXVaultStore.hpp"

using namespace pelisk;
using namespace pelisk::bench;

int main(int argc, char** argv) {
    const bool smoke = takeSmokeFlag(argc, argv);
    ScratchDir dir;
    const auto params = smoke ? Argon2idParams::interactiveTest() : Argon2idParams::production();
    std::vector<std::size_t> counts;
    for (int i = 1; i < argc; ++i) counts.push_back(static_cast<std::size_t>(std::stoul(argv[i])));
    if (counts.empty())
        counts = smoke ? std::vector<std::size_t>{100} : std::vector<std::size_t>{1000, 10000, 100000};

    std::vector<double> kdf;
    const Bytes salt(16, 7);
    for (int i = 0; i < (smoke ? 1 : 3); ++i) {
        const auto start = std::chrono::steady_clock::now();
        auto key = VaultCrypto::deriveKeyArgon2id("benchmark password", salt, std::nullopt, params, 32);
        kdf.push_back(millisecondsSince(start));
        key->wipe();
    }
    std::printf("Argon2id derivation (t=%u, m=%u KiB, p=%u): %.1f ms median of %zu\n", params.iterations,
                params.memoryKiB, params.lanes, median(kdf), kdf.size());
    std::printf(
        "A password unlock derives once or twice (the primary slot at index 0 or 1); targets 200 ms at "
        "10,000 items, 500 ms at 100,000.\n\n");
    std::printf("%10s %12s %16s %12s %16s %22s %8s\n", "items", "fill (s)", "open median (ms)", "best (ms)",
                "open/item (us)", "password unlock median", "target");

    for (std::size_t count : counts) {
        const auto path = dir / ("bench-" + std::to_string(count) + ".pxvault");
        SecureBytesRef key;
        {
            auto store =
                PXVaultStore::createNewVault(path, "benchmark password", std::nullopt, std::nullopt, params);
            key = store->exportPrimaryMasterKeyForHardwareWrap();
        }
        const auto fillStart = std::chrono::steady_clock::now();
        fillVault(path, *key, count);
        const double fillSeconds = millisecondsSince(fillStart) / 1000.0;

        std::vector<double> open;
        const int runs = smoke ? 1 : count >= 100000 ? 3 : 7;
        for (int r = 0; r < runs; ++r) {
            PXVaultStore store(path);
            const auto start = std::chrono::steady_clock::now();
            const auto outcome = store.unlockWithHardwareMasterKey(*key);
            open.push_back(millisecondsSince(start));
            if (outcome.itemCount != static_cast<std::int64_t>(count)) {
                std::fprintf(stderr, "unexpected item count %lld\n",
                             static_cast<long long>(outcome.itemCount));
                return 1;
            }
        }
        std::vector<double> unlocks;
        for (int r = 0; r < (smoke ? 1 : 3); ++r) {
            PXVaultStore store(path);
            const auto start = std::chrono::steady_clock::now();
            store.unlock("benchmark password", std::nullopt);
            unlocks.push_back(millisecondsSince(start));
        }
        const double full = median(unlocks);
        const double openMs = median(open);
        const double best = *std::min_element(open.begin(), open.end());
        const double target = count == 10000 ? 200.0 : count == 100000 ? 500.0 : 0.0;
        std::printf("%10zu %12.2f %16.1f %12.1f %16.2f %22.1f %8s\n", count, fillSeconds, openMs, best,
                    openMs * 1000.0 / static_cast<double>(count), full,
                    target == 0.0    ? "-"
                    : full <= target ? "met"
                                     : "MISSED");
        key->wipe();
    }
    return 0;
}
