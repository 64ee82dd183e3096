// The radar's whole path over a 10,000-item vault: a writer saves a 5,000-row
// browser export into Downloads and closes it; timed from the close to the
// coordinator's completed state (import, shred, list reload), with the
// longest gap between the GUI thread's 1 ms ticks meanwhile, up to the first
// tick after completion. Targets: the
// import plus 0.3 s, and 16 ms.
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <QGuiApplication>
#include <QTimer>
#include <cstdio>
#include <string>

#include "BenchInstantTouchID.hpp"
#include "BenchSmoke.hpp"
#include "coordinators/importer/AutoImportCoordinator.hpp"
#include "session/UnlockService.hpp"

using namespace pelisk;
using namespace pelisk::bench;

namespace {

template <class Done>
void pumpUntil(Done done) {
    while (!done()) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

std::string chromeExport(std::size_t rows, int run) {
    std::string csv = "name,url,username,password,note\n";
    for (std::size_t i = 0; i < rows; ++i) {
        const std::string n = std::to_string(run) + "-" + std::to_string(i);
        csv += "shop" + n + ".example.org,https://shop" + n + ".example.org/login,buyer" + n +
               "@mail.example.net,pw-" + n + "-x9!,\n";
    }
    return csv;
}

}  // namespace

int main(int argc, char** argv) {
    const bool smoke = takeSmokeFlag(argc, argv);
    const std::size_t vaultItems = smoke ? 100 : 10000, exportRows = smoke ? 50 : 5000;
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    ScratchDir dir;
    ::setenv("HOME", (dir / "home").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (dir / "config").c_str(), 1);
    ::setenv("XDG_DATA_HOME", (dir / "data").c_str(), 1);
    std::filesystem::create_directories(dir / "home/Downloads");
    QGuiApplication app(argc, argv);

    const auto path = dir / "bench.pxvault";
    SecureBytesRef key = makeFilledVault(path, vaultItems, Argon2idParams::interactiveTest());
    VaultSessionController session(instantUnlockServices(path, key));
    bool unlocked = false;
    session.unlock().unlockWithTouchID([&](std::exception_ptr) { unlocked = true; });
    pumpUntil([&] { return unlocked; });

    AutoImportServices services;
    services.discoverSources = [] { return std::vector<ExternalCredentialSource>{}; };
    services.bringToFront = [] {};
    AutoImportCoordinator coordinator(session, services);

    std::vector<double> latencies;
    std::vector<double> stalls;
    for (int run = 0; run < (smoke ? 1 : 3); ++run) {
        const std::string csv = chromeExport(exportRows, run);
        coordinator.resetToIdle();
        coordinator.armLiveFileRadar("Chromium", "");
        const auto file = dir / ("home/Downloads/export" + std::to_string(run) + ".csv");
        const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
        if (fd < 0 || ::write(fd, csv.data(), csv.size()) != static_cast<ssize_t>(csv.size())) return 1;

        double longestGap = 0;
        auto lastTick = std::chrono::steady_clock::now();
        QTimer ticks;
        ticks.setInterval(1);
        QObject::connect(&ticks, &QTimer::timeout, [&] {
            const auto now = std::chrono::steady_clock::now();
            longestGap =
                std::max(longestGap, std::chrono::duration<double, std::milli>(now - lastTick).count());
            lastTick = now;
        });
        ::close(fd);
        const auto closedAt = std::chrono::steady_clock::now();
        lastTick = closedAt;
        ticks.start();
        pumpUntil([&] {
            const auto k = coordinator.state().kind;
            return k == AutoImportCoordinator::RadarState::Case::completed ||
                   k == AutoImportCoordinator::RadarState::Case::failed;
        });
        latencies.push_back(millisecondsSince(closedAt));
        // The tick after completion measures the gap that holds it (applying
        // the list, the toast).
        int ticksAfter = 0;
        QObject::connect(&ticks, &QTimer::timeout, [&] { ++ticksAfter; });
        pumpUntil([&] { return ticksAfter >= 2; });
        ticks.stop();
        stalls.push_back(longestGap);
        if (coordinator.state().kind != AutoImportCoordinator::RadarState::Case::completed ||
            coordinator.state().report.insertedNewCount != static_cast<std::int64_t>(exportRows)) {
            std::fprintf(stderr, "import failed: %s\n", coordinator.state().message.c_str());
            return 1;
        }
    }
    key->wipe();
    std::printf(
        "radar, 5,000-row export into a vault of 10,000+ items: close() to completed: median %.0f ms, best "
        "%.0f ms\n",
        median(latencies), *std::min_element(latencies.begin(), latencies.end()));
    std::printf("  longest GUI-thread stall meanwhile: median %.1f ms, worst %.1f ms (target 16 ms)\n",
                median(stalls), *std::max_element(stalls.begin(), stalls.end()));
    return 0;
}
