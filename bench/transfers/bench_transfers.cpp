// A 100 MiB attachment through the session: added from a file and saved back
// while the GUI thread keeps turning its event loop. Reports each direction's
// time, the longest the event loop went without a turn (target: under 16 ms)
// and the process's peak resident memory growth (target: under twice the file).
#include <QCoreApplication>
#include <QTimer>
#include <cstdio>
#include <fstream>
#include <random>

#include "BenchInstantTouchID.hpp"
#include "BenchSmoke.hpp"
#include "BenchSupport.hpp"
#include "session/TransferService.hpp"
#include "session/UnlockService.hpp"
#include "session/VaultSessionController.hpp"

using namespace pelisk;
using namespace pelisk::bench;

namespace {

std::int64_t peakResidentKiB() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmHWM:", 0) == 0) return std::stoll(line.substr(6));
    }
    return -1;
}

// Runs start(done) and turns the event loop until done; the longest gap
// between two turns, in milliseconds.
template <class Start>
double longestStall(Start start, double& elapsed) {
    bool finished = false;
    auto last = std::chrono::steady_clock::now();
    double worst = 0;
    QTimer tick;
    tick.setInterval(0);
    QObject::connect(&tick, &QTimer::timeout, [&] {
        const auto now = std::chrono::steady_clock::now();
        worst = std::max(worst, std::chrono::duration<double, std::milli>(now - last).count());
        last = now;
    });
    const auto begin = std::chrono::steady_clock::now();
    tick.start();
    start([&finished](std::exception_ptr e) {
        if (e) std::fprintf(stderr, "transfer failed\n");
        finished = true;
    });
    while (!finished) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    elapsed = millisecondsSince(begin);
    return worst;
}

}  // namespace

int main(int argc, char** argv) {
    const bool smoke = takeSmokeFlag(argc, argv);
    QCoreApplication app(argc, argv);
    ScratchDir dir;
    const auto path = dir / "bench.pxvault";
    SecureBytesRef key = makeFilledVault(path, 10, Argon2idParams::interactiveTest());
    VaultSessionController session(instantUnlockServices(path, key));
    bool unlocked = false;
    session.unlock().unlockWithTouchID([&](std::exception_ptr) { unlocked = true; });
    while (!unlocked) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    const Uuid item = session.summaries().front().id;

    const std::int64_t size = std::int64_t{smoke ? 1 : 100} << 20;
    const auto source = dir / "disk.img";
    {
        std::ofstream out(source, std::ios::binary);
        std::mt19937_64 random(7);
        std::vector<std::uint64_t> block(1 << 17);
        for (std::int64_t written = 0; written < size; written += 1 << 20) {
            for (auto& w : block) w = random();
            out.write(reinterpret_cast<const char*>(block.data()), 1 << 20);
        }
    }
    { std::ofstream("/proc/self/clear_refs") << "5"; }
    const auto before = peakResidentKiB();
    double addMs = 0, saveMs = 0;
    const double addStall =
        longestStall([&](auto done) { session.transfers().addAttachment(item, source, {}, done); }, addMs);
    const auto attachment = session.summaries().front().attachments.empty()
                                ? Uuid{}
                                : session.summaries().front().attachments.back().id;
    const double saveStall = longestStall(
        [&](auto done) { session.transfers().saveAttachment(item, attachment, dir / "copy.img", {}, done); },
        saveMs);
    const auto grown = peakResidentKiB() - before;
    std::printf(
        "attachment %lld MiB: add %.0f ms (longest event-loop gap %.1f ms), save %.0f ms (gap %.1f ms); "
        "peak memory grew %lld KiB (target < %lld KiB, gaps < 16 ms)\n",
        static_cast<long long>(size >> 20), addMs, addStall, saveMs, saveStall, static_cast<long long>(grown),
        static_cast<long long>(2 * size / 1024));
    return 0;
}
