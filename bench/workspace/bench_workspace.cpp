// The workspace over 10,000 and 100,000 items: one search keystroke from the
// field to the repainted list (the session's search, the sidebar recount, the
// list model's update and the paint of the visible rows), for each sort
// order, and the keystroke that empties the field; then the program's peak
// memory with the larger vault open. Targets: 16 ms (10,000) and 100 ms
// (100,000) a keystroke.
//   bench_workspace [count...]     (offscreen unless QT_QPA_PLATFORM is set)
#include <stdlib.h>

#include <QApplication>
#include <QLineEdit>
#include <QListView>
#include <chrono>
#include <cstdio>
#include <string>

#include "BenchInstantTouchID.hpp"
#include "BenchSmoke.hpp"
#include "BenchVaultFill.hpp"
#include "search/VaultSortOrder.hpp"
#include "session/UnlockService.hpp"
#include "session/VaultSessionController.hpp"
#include "ui/workspace/VaultWorkspaceView.hpp"
#include "ui/workspace/WorkspaceItemListColumn.hpp"
#include "ui/workspace/WorkspaceSearchBar.hpp"
#include "ui/workspace/WorkspaceSidebar.hpp"

using namespace pelisk;
using namespace pelisk::bench;

namespace {

struct Stroke {
    double total = 0, search = 0;
};

// One keystroke as the field delivers it; the view repaints synchronously.
Stroke keystroke(VaultSessionController& session, VaultWorkspaceView& view, const std::string& text) {
    QLineEdit* field = view.itemListColumn()->searchBar()->field();
    QListView* list = view.itemListColumn()->listView();
    const auto start = std::chrono::steady_clock::now();
    field->setText(QString::fromStdString(text));
    const auto searchStart = std::chrono::steady_clock::now();
    session.navigation().setSearchQuery(text);  // filters, sorts and re-selects at once
    session.navigation().filteredList();
    Stroke s;
    s.search = millisecondsSince(searchStart);
    QCoreApplication::processEvents();  // the coalesced change: sidebar, list model, bar
    list->viewport()->repaint();
    view.sidebar()->list()->viewport()->repaint();
    s.total = millisecondsSince(start);
    return s;
}

void run(std::size_t count) {
    ScratchDir dir;
    const auto path = dir / "bench.pxvault";
    SecureBytesRef key = makeFilledVault(path, count, Argon2idParams::interactiveTest());
    VaultSessionController session(instantUnlockServices(path, key));
    bool finished = false;
    session.unlock().unlockWithTouchID([&](std::exception_ptr) { finished = true; });
    while (!finished) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);

    const auto viewStart = std::chrono::steady_clock::now();
    VaultWorkspaceView view(session, {}, {});
    view.resize(1280, 800);
    view.show();
    QCoreApplication::processEvents();
    view.repaint();
    const double firstShow = millisecondsSince(viewStart);
    std::printf("%zu items: workspace built and first painted in %.1f ms; peak memory so far %ld MiB\n",
                count, firstShow, peakRssKiB() / 1024);

    const std::string query = "account 4711 example";
    for (const VaultSortOrder order : allCases<VaultSortOrder>()) {
        session.preferences().setSortOrder(order);
        keystroke(session, view, "");
        std::vector<double> totals, searches, blanks;
        for (int round = 0; round < 5; ++round) {
            for (std::size_t n = 1; n <= query.size(); ++n) {
                const Stroke s = keystroke(session, view, query.substr(0, n));
                totals.push_back(s.total);
                searches.push_back(s.search);
            }
            blanks.push_back(keystroke(session, view, "").total);
        }
        std::printf(
            "  %-9s keystroke: median %.2f ms, p95 %.2f ms, worst %.2f ms (search alone median %.2f ms); "
            "emptying the field: median %.2f ms, p95 %.2f ms (target %s)\n",
            std::string(rawValue(order)).c_str(), median(totals), percentile(totals, 0.95),
            *std::max_element(totals.begin(), totals.end()), median(searches), median(blanks),
            percentile(blanks, 0.95), count > 10000 ? "50 ms, p95 100 ms" : "16 ms, p95 25 ms");
    }
    std::printf("  memory with the vault open: peak %ld MiB, settled %ld MiB%s\n", peakRssKiB() / 1024,
                currentRssKiB() / 1024, count >= 100000 ? " (target: peak <= 247 MiB)" : "");
    // The first keystroke after an unlock meets whatever the search has not
    // prepared yet: lock, unlock and show a new workspace each round (after
    // the memory figure, which the old lists would otherwise swell).
    {
        std::vector<double> firsts;
        for (int round = 0; round < 7; ++round) {
            session.unlock().lockNow(std::nullopt);
            bool again = false;
            session.unlock().unlockWithTouchID([&](std::exception_ptr) { again = true; });
            while (!again) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            VaultWorkspaceView fresh(session, {}, {});
            fresh.resize(1280, 800);
            fresh.show();
            QCoreApplication::processEvents();
            fresh.repaint();
            firsts.push_back(keystroke(session, fresh, query.substr(0, 1)).total);
            keystroke(session, fresh, "");
        }
        std::printf("  first keystroke after unlock: median %.2f ms, p95 %.2f ms (target %s)\n",
                    median(firsts), percentile(firsts, 0.95),
                    count > 10000 ? "50 ms, p95 100 ms" : "16 ms, p95 25 ms");
    }
    session.unlock().lockNow(std::nullopt);
    key->wipe();
}

}  // namespace

int main(int argc, char** argv) {
    const bool smoke = pelisk::bench::takeSmokeFlag(argc, argv);
    if (!getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    std::vector<std::size_t> counts;
    for (int i = 1; i < argc; ++i) counts.push_back(static_cast<std::size_t>(std::stoul(argv[i])));
    if (counts.empty())
        counts = smoke ? std::vector<std::size_t>{100} : std::vector<std::size_t>{10000, 100000};
    for (std::size_t n : counts) run(n);
    return 0;
}
