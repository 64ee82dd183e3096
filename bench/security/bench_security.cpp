// The security center at vault scale: the hot-spot ranking and the
// dependency map's whole rebuild (ranking, root analysis and widgets) at
// 1,000 and 10,000 items with the links of a real vault (a few mailboxes,
// cards and servers most items hang off, some chains); and the audit of a
// 10,000-item vault through the session, its items per second and the GUI
// thread's longest stall while it runs. Targets: 50 ms at 10,000 for the map,
// 16 ms for the stall. Run offscreen.
#include <QApplication>
#include <QTimer>
#include <cstdio>
#include <random>

#include "BenchInstantTouchID.hpp"
#include "BenchSmoke.hpp"
#include "BenchVaultFill.hpp"
#include "analysis/AccountGraphAnalyzer.hpp"
#include "session/SecurityAudit.hpp"
#include "session/SecurityCenterService.hpp"
#include "session/UnlockService.hpp"
#include "session/VaultSessionController.hpp"
#include "ui/security/DependencyGraphDashboardView.hpp"

using namespace pelisk;
using namespace pelisk::bench;

namespace {

class PassingStepUp final : public StepUpAuthenticator {
public:
    void requireStepUpAuthentication(const std::string&, SessionCompletion done) override { done(nullptr); }
};

// 2 % hubs (mail, card, server); every other item links to one or two hubs,
// and one in ten also to an earlier ordinary item, which makes chains.
std::vector<VaultItemSummary> linkedItems(std::size_t count) {
    std::mt19937 random(7);
    std::vector<VaultItemSummary> items;
    items.reserve(count);
    const std::size_t hubs = std::max<std::size_t>(count / 50, 3);
    for (std::size_t i = 0; i < count; ++i) {
        VaultItemSummary s;
        s.id = Uuid::random();
        s.title = (i < hubs ? "hub " : "item ") + std::to_string(i);
        s.category = i < hubs ? VaultItemCategory::login : VaultItemCategory::hosting;
        if (i >= hubs) {
            const int links = 1 + static_cast<int>(random() % 2);
            for (int k = 0; k < links; ++k)
                s.links.push_back({Uuid::random(), items[random() % hubs].id,
                                   static_cast<DependencyRelationKind>(random() % 6), ""});
            if (random() % 10 == 0 && i > hubs + 1)
                s.links.push_back({Uuid::random(), items[hubs + random() % (i - hubs)].id,
                                   DependencyRelationKind::hostedOnServer, ""});
        }
        items.push_back(std::move(s));
    }
    return items;
}

template <class Done>
void pumpUntil(Done done) {
    while (!done()) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

}  // namespace

int main(int argc, char** argv) {
    const bool smoke = takeSmokeFlag(argc, argv);
    const std::size_t small = smoke ? 100 : 1000, large = smoke ? 150 : 10000;
    const int runs = smoke ? 1 : 7;
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);

    for (const std::size_t count : {small, large}) {
        const auto items = linkedItems(count);
        std::vector<double> ranking;
        for (int run = 0; run < runs; ++run) {
            const auto start = std::chrono::steady_clock::now();
            const auto top = AccountGraphAnalyzer::topSinglePointsOfFailure(items, 8);
            ranking.push_back(millisecondsSince(start));
            if (top.size() != 8) return 1;
        }
        std::printf("topSinglePointsOfFailure, %zu items: median %.2f ms\n", count, median(ranking));
    }

    // The map's rebuild inside a session whose list holds the linked items.
    ScratchDir dir;
    for (const std::size_t count : {small, large}) {
        const auto path = dir / ("map-" + std::to_string(count) + ".pxvault");
        SecureBytesRef key;
        {
            auto store = PXVaultStore::createNewVault(path, "benchmark password", std::nullopt, std::nullopt,
                                                      Argon2idParams::interactiveTest());
            key = store->exportPrimaryMasterKeyForHardwareWrap();
            VaultItemSecret secret;
            for (const auto& s : linkedItems(count)) store->saveItem(s, secret);
        }
        VaultSessionController session(instantUnlockServices(path, key));
        bool unlocked = false;
        session.unlock().unlockWithTouchID([&](std::exception_ptr) { unlocked = true; });
        pumpUntil([&] { return unlocked; });
        DependencyGraphDashboardView view(SecurityCenterParts::of(session));
        view.resize(1000, 800);
        std::vector<double> rebuilds;
        for (int run = 0; run < runs; ++run) {
            const auto start = std::chrono::steady_clock::now();
            view.rebuild();
            QCoreApplication::processEvents();
            rebuilds.push_back(millisecondsSince(start));
        }
        std::printf("dependency map rebuild, %zu items: median %.2f ms\n", count, median(rebuilds));
    }

    // The audit of 10,000 items.
    const auto path = dir / "audit.pxvault";
    SecureBytesRef key = makeFilledVault(path, large, Argon2idParams::interactiveTest());
    auto services = instantUnlockServices(path, key);
    services.stepUp = std::make_shared<PassingStepUp>();
    VaultSessionController session(std::move(services));
    bool unlocked = false;
    session.unlock().unlockWithTouchID([&](std::exception_ptr) { unlocked = true; });
    pumpUntil([&] { return unlocked; });
    for (int run = 0; run < (smoke ? 1 : 3); ++run) {
        double longestStall = 0;
        auto last = std::chrono::steady_clock::now();
        QTimer ticker;
        ticker.setInterval(1);
        QObject::connect(&ticker, &QTimer::timeout, [&] {
            longestStall = std::max(longestStall, millisecondsSince(last));
            last = std::chrono::steady_clock::now();
        });
        bool finished = false;
        std::size_t weak = 0;
        const auto start = std::chrono::steady_clock::now();
        ticker.start();
        auto runHandle = session.securityCenter().runSecurityAudit(
            [](std::int64_t, std::int64_t) {},
            [&](std::optional<SecurityAuditResult> r, std::exception_ptr e) {
                if (e || !r) std::fprintf(stderr, "audit failed\n");
                if (r) weak = r->weakItems.size();
                finished = true;
            });
        pumpUntil([&] { return finished; });
        const double ms = millisecondsSince(start);
        ticker.stop();
        std::printf(
            "audit, %zu items: %.0f ms, %.0f items/s, GUI thread's longest stall %.2f ms (target < 16 ms) "
            "(%zu weak)\n",
            large, ms, static_cast<double>(large) / (ms / 1000.0), longestStall, weak);
    }
    return 0;
}
