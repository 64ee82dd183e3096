// The vault in a synchronised folder, 10,000 items: from the other computer's
// changed vault file renamed into place (as Syncthing does) to the session's
// list showing the item it brought. Target: 1 s.
#include <QCoreApplication>
#include <algorithm>
#include <cstdio>
#include <string>

#include "BenchInstantTouchID.hpp"
#include "BenchSmoke.hpp"
#include "BenchVaultFill.hpp"
#include "session/SyncService.hpp"
#include "session/UnlockService.hpp"
#include "session/VaultSessionController.hpp"
#include "store/PXVaultStore.hpp"

using namespace pelisk;
using namespace pelisk::bench;

namespace {

template <class Done>
bool pumpUntil(Done done) {
    const auto start = std::chrono::steady_clock::now();
    while (!done()) {
        if (millisecondsSince(start) > 60'000) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

bool listed(const VaultSessionController& session, const std::string& title) {
    const auto& items = session.summaries();
    return std::any_of(items.begin(), items.end(), [&](const auto& s) { return s.title == title; });
}

}  // namespace

int main(int argc, char** argv) {
    const bool smoke = takeSmokeFlag(argc, argv);
    QCoreApplication app(argc, argv);
    ScratchDir dir;
    const std::size_t count = smoke ? 100 : 10000;
    const auto path = dir / "Personal.pxvault";
    SecureBytesRef key = makeFilledVault(
        path, count, smoke ? Argon2idParams::interactiveTest() : Argon2idParams::production());
    VaultSessionController session(instantUnlockServices(path, key));
    bool finished = false;
    session.unlock().unlockWithTouchID([&](std::exception_ptr e) {
        if (e) std::fprintf(stderr, "unlock failed\n");
        finished = true;
    });
    pumpUntil([&] { return finished && !session.sync().isSyncPassPending(); });

    std::vector<double> arrivals;
    const int runs = smoke ? 2 : 7;
    for (int run = 0; run < runs; ++run) {
        const auto other = dir / ".incoming.pxvault";
        std::filesystem::copy_file(path, other, std::filesystem::copy_options::overwrite_existing);
        const std::string title = "From the desktop " + std::to_string(run);
        {
            PXVaultStore store(other);
            store.unlockWithHardwareMasterKey(*key);
            VaultItemSummary s;
            s.id = Uuid::random();
            s.title = title;
            s.revision = 1;
            store.saveItem(s, VaultItemSecret{});
        }
        const auto start = std::chrono::steady_clock::now();
        std::filesystem::rename(other, path);
        if (!pumpUntil([&] { return listed(session, title); })) {
            std::fprintf(stderr, "the item never arrived\n");
            return 1;
        }
        arrivals.push_back(millisecondsSince(start));
        pumpUntil([&] { return !session.sync().isSyncPassPending(); });
    }
    std::printf(
        "%zu items: changed vault file in the folder to its item listed: median %.1f ms, p95 %.1f ms, "
        "worst %.1f ms (target 1000 ms)\n",
        count, median(arrivals), percentile(arrivals, 0.95),
        *std::max_element(arrivals.begin(), arrivals.end()));
    key->wipe();
    return 0;
}
