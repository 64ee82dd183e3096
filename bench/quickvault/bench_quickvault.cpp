// The tray's quick vault over 10,000 items: one keystroke in its search, from
// the field to the repainted seven rows (the search over every item outside
// the trash, the row rebuild and the paint). Target: 16 ms.
//   bench_quickvault [count...]     (offscreen unless QT_QPA_PLATFORM is set)
#include <stdlib.h>

#include <QApplication>
#include <QLineEdit>
#include <QVBoxLayout>
#include <chrono>
#include <cstdio>
#include <string>

#include "BenchInstantTouchID.hpp"
#include "BenchSmoke.hpp"
#include "BenchVaultFill.hpp"
#include "session/UnlockService.hpp"
#include "session/VaultSessionController.hpp"
#include "ui/quickvault/MenuBarQuickVaultView.hpp"

using namespace pelisk;
using namespace pelisk::bench;

namespace {

void run(std::size_t count) {
    ScratchDir dir;
    const auto path = dir / "bench.pxvault";
    SecureBytesRef key = makeFilledVault(path, count, Argon2idParams::interactiveTest());
    VaultSessionController session(instantUnlockServices(path, key));
    bool finished = false;
    session.unlock().unlockWithTouchID([&](std::exception_ptr) { finished = true; });
    while (!finished) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);

    QWidget popup;
    auto* layout = new QVBoxLayout(&popup);
    auto* view = new MenuBarQuickVaultView(
        MenuBarQuickVaultView::Parts::of(session), {}, [] {}, &popup);
    layout->addWidget(view);
    popup.show();
    QCoreApplication::processEvents();
    auto* field = view->findChild<QLineEdit*>(QStringLiteral("quickVaultSearchField"));

    const std::string query = "account 4711 example";
    std::vector<double> strokes;
    for (int round = 0; round < 5; ++round) {
        for (std::size_t n = 0; n <= query.size(); ++n) {
            const auto start = std::chrono::steady_clock::now();
            field->setText(QString::fromStdString(query.substr(0, n)));
            QCoreApplication::processEvents();
            popup.repaint();
            strokes.push_back(millisecondsSince(start));
        }
    }
    std::printf(
        "%zu items: quick vault keystroke median %.2f ms, p95 %.2f ms, worst %.2f ms (target 16 ms)\n", count,
        median(strokes), percentile(strokes, 0.95), *std::max_element(strokes.begin(), strokes.end()));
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
    if (counts.empty()) counts = {smoke ? std::size_t{100} : std::size_t{10000}};
    for (std::size_t n : counts) run(n);
    return 0;
}
