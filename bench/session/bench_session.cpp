// The session over a 10,000-item vault: from the vault key in hand (a Touch ID
// answer, or the end of the password's key derivation) to the first derived
// list ready, and one search keystroke through the session (filter write,
// search, selection with its secret read, the list read a view makes, the
// coalesced notification). Targets: 150 ms and 16 ms.
#include <QCoreApplication>
#include <cstdio>
#include <string>

#include "BenchInstantTouchID.hpp"
#include "BenchSmoke.hpp"
#include "BenchVaultFill.hpp"
#include "crypto/VaultCrypto.hpp"
#include "session/UnlockService.hpp"
#include "session/VaultSessionController.hpp"
#include "store/PXVaultStore.hpp"

using namespace pelisk;
using namespace pelisk::bench;

namespace {

template <class Done>
void pumpUntil(Done done) {
    while (!done()) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

}  // namespace

int main(int argc, char** argv) {
    const bool smoke = takeSmokeFlag(argc, argv);
    QCoreApplication app(argc, argv);
    ScratchDir dir;
    const std::size_t count = smoke ? 100 : 10000;
    const auto path = dir / "bench.pxvault";
    const auto params = smoke ? Argon2idParams::interactiveTest() : Argon2idParams::production();
    SecureBytesRef key = makeFilledVault(path, count, params);
    VaultSessionController session(instantUnlockServices(path, key));

    std::vector<double> opens;
    for (int run = 0; run < (smoke ? 1 : 15); ++run) {
        session.unlock().lockNow(std::nullopt);
        const auto start = std::chrono::steady_clock::now();
        bool finished = false;
        session.unlock().unlockWithTouchID([&](std::exception_ptr e) {
            if (e) std::fprintf(stderr, "unlock failed\n");
            finished = true;
        });
        pumpUntil([&] { return finished; });
        const auto size = session.navigation().filteredList().size();
        opens.push_back(millisecondsSince(start));
        if (size != count) {
            std::fprintf(stderr, "unexpected list size %zu\n", size);
            return 1;
        }
    }
    std::vector<double> storeOpens;
    for (int run = 0; run < (smoke ? 1 : 7); ++run) {
        PXVaultStore store(path);
        const auto start = std::chrono::steady_clock::now();
        store.unlockWithHardwareMasterKey(*key);
        storeOpens.push_back(millisecondsSince(start));
    }
    std::printf(
        "%zu items: vault key in hand to first derived list: median %.1f ms, p95 %.1f ms, best %.1f ms "
        "(target 100 ms)\n"
        "  of which the store's opening of every record alone: median %.1f ms, p95 %.1f ms\n",
        count, median(opens), percentile(opens, 0.95), *std::min_element(opens.begin(), opens.end()),
        median(storeOpens), percentile(storeOpens, 0.95));

    // The password path, with one derivation timed apart.
    const Bytes salt(16, 7);
    auto kdfStart = std::chrono::steady_clock::now();
    VaultCrypto::deriveKeyArgon2id("benchmark password", salt, std::nullopt, params, 32)->wipe();
    const double kdf = millisecondsSince(kdfStart);
    // Cold: the derivation maps and faults in its memory; prepared: the
    // unlock screen had it faulted in while the password was typed.
    std::vector<double> cold, prepared;
    for (int run = 0; run < (smoke ? 2 : 10); ++run) {
        session.unlock().lockNow(std::nullopt);
        const bool ready = run % 2 == 1;
        if (ready) {
            session.unlock().prepareForUnlock();
            pumpUntil([] { return VaultCrypto::preparedDerivationMemoryBytes() > 0; });
        }
        const auto start = std::chrono::steady_clock::now();
        bool finished = false;
        session.unlock().unlockWithPassword("benchmark password", std::nullopt,
                                            [&](std::exception_ptr) { finished = true; });
        pumpUntil([&] { return finished; });
        session.navigation().filteredList();
        (ready ? prepared : cold).push_back(millisecondsSince(start));
    }
    std::printf(
        "password unlock to first list: median %.1f ms, p95 %.1f ms; with the memory prepared while typing: "
        "median %.1f ms, p95 %.1f ms (target 200 ms); one Argon2id derivation takes %.1f ms\n",
        median(cold), percentile(cold, 0.95), median(prepared), percentile(prepared, 0.95), kdf);

    // Keystrokes: each prefix of a query, then back to empty.
    const std::string query = "account 4711 example";
    std::vector<double> strokes;
    for (int round = 0; round < (smoke ? 1 : 3); ++round) {
        for (std::size_t n = 0; n <= query.size(); ++n) {
            const std::string text = query.substr(0, n);
            const auto t = std::chrono::steady_clock::now();
            session.navigation().setSearchQuery(text);
            const auto shown = session.navigation().filteredList().size();
            QCoreApplication::processEvents();
            strokes.push_back(millisecondsSince(t));
            if (shown == 0) std::fprintf(stderr, "no match for \"%s\"\n", text.c_str());
        }
    }
    std::printf(
        "search keystroke through the session: median %.2f ms, p95 %.2f ms, worst %.2f ms (target 16 ms)\n",
        median(strokes), percentile(strokes, 0.95), *std::max_element(strokes.begin(), strokes.end()));
    key->wipe();
    return 0;
}
