// A save while another process holds the vault file's write lock: the session
// waits for it on its worker, so the GUI thread's event loop keeps turning and
// the item page still reads secrets. A 1 ms timer on the GUI thread measures
// the longest gap between two turns of its loop; an item is selected every few
// milliseconds meanwhile, as on the item page. Target: no gap and no selection
// over 16 ms on the GUI thread. While the save's own commit holds the store,
// the secret comes from the session's reader once the commit ends: the time
// from a selection until the page has a secret is printed beside it.
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <cstdio>
#include <optional>
#include <thread>

#include "BenchInstantTouchID.hpp"
#include "BenchSmoke.hpp"
#include "BenchVaultFill.hpp"
#include "session/UnlockService.hpp"
#include "session/VaultSessionController.hpp"

using namespace pelisk;
using namespace pelisk::bench;

namespace {

constexpr double kTargetMs = 16.0;

// The other process: on each 'h' it takes the file's write lock, answers 'k',
// holds it for holdMs and lets go; 'q' ends it. Forked before any thread runs.
[[noreturn]] void holdTheFile(const std::filesystem::path& path, int commands, int answers, int holdMs) {
    char command = 0;
    while (read(commands, &command, 1) == 1 && command == 'h') {
        sqlite3* db = nullptr;
        char answer = 'k';
        if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK ||
            sqlite3_exec(db, "BEGIN IMMEDIATE;", nullptr, nullptr, nullptr) != SQLITE_OK)
            answer = 'e';
        if (write(answers, &answer, 1) != 1) _exit(1);
        std::this_thread::sleep_for(std::chrono::milliseconds(holdMs));
        sqlite3_exec(db, "COMMIT;", nullptr, nullptr, nullptr);
        sqlite3_close(db);
    }
    _exit(0);
}

}  // namespace

int main(int argc, char** argv) {
    const bool smoke = takeSmokeFlag(argc, argv);
    const int holdMs = smoke ? 100 : 1500;
    const int rounds = smoke ? 1 : 5;
    ScratchDir dir;
    const auto path = dir / "busy.pxvault";
    int toChild[2], fromChild[2];
    if (pipe(toChild) != 0 || pipe(fromChild) != 0) return 1;
    const pid_t child = fork();
    if (child < 0) return 1;
    if (child == 0) {
        close(toChild[1]);
        close(fromChild[0]);
        holdTheFile(path, toChild[0], fromChild[1], holdMs);
    }
    close(toChild[0]);
    close(fromChild[1]);

    QCoreApplication app(argc, argv);
    const auto params = smoke ? Argon2idParams::interactiveTest() : Argon2idParams::production();
    SecureBytesRef key = makeFilledVault(path, smoke ? 50 : 2000, params);
    VaultSessionController session(instantUnlockServices(path, key));
    bool unlocked = false;
    session.unlock().unlockWithTouchID([&](std::exception_ptr e) {
        if (e) std::fprintf(stderr, "unlock failed\n");
        unlocked = true;
    });
    while (!unlocked) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    if (!session.unlock().isUnlocked() || session.navigation().filteredList().empty()) return 1;
    // The item page's two items in turn: each selection reads its secret.
    const Uuid shown[2] = {
        session.navigation().filteredList().front().id,
        session.navigation().filteredList()[session.navigation().filteredList().size() - 1].id};
    std::size_t next = 0;

    // Timed apart: while the other process holds the lock, and from its
    // letting go until the save has landed (the save's own commit).
    struct Figures {
        std::vector<double> gaps, reads, answers;
    } waiting, landing;
    const auto phase = [&](std::chrono::steady_clock::time_point start) -> Figures& {
        return millisecondsSince(start) < holdMs ? waiting : landing;
    };
    std::vector<double> saves;
    int failures = 0;
    for (int round = 0; round < rounds; ++round) {
        char answer = 0;
        if (write(toChild[1], "h", 1) != 1 || read(fromChild[0], &answer, 1) != 1 || answer != 'k') {
            std::fprintf(stderr, "the other process could not take the write lock\n");
            return 1;
        }
        const auto start = std::chrono::steady_clock::now();
        QElapsedTimer sinceTurn;
        QTimer turn;
        turn.setInterval(1);
        QObject::connect(&turn, &QTimer::timeout, [&] {
            phase(start).gaps.push_back(static_cast<double>(sinceTurn.nsecsElapsed()) / 1e6);
            sinceTurn.restart();
        });
        // Since when the page has been without the secret of the item it shows.
        std::optional<std::chrono::steady_clock::time_point> waitingSince;
        const auto pageHasItsSecret = [&] {
            const auto& id = session.navigation().selectedItemID();
            return id && session.items().decryptedCurrentSecret(*id) != nullptr;
        };
        const auto answered =
            QObject::connect(&session.items(), &ItemsService::decryptedCurrentSecretChanged, [&] {
                if (!waitingSince || !pageHasItsSecret()) return;
                phase(start).answers.push_back(millisecondsSince(*waitingSince));
                waitingSince.reset();
            });
        QTimer reader;
        reader.setInterval(4);
        QObject::connect(&reader, &QTimer::timeout, [&] {
            const auto asked = std::chrono::steady_clock::now();
            if (!waitingSince) waitingSince = asked;
            session.items().selectItem(shown[next++ % 2]);
            phase(start).reads.push_back(millisecondsSince(asked));
        });
        FullVaultItem item = benchItem(100000 + static_cast<std::size_t>(round));
        bool saved = false;
        sinceTurn.start();
        turn.start();
        reader.start();
        session.items().saveItem(item.summary, item.secret, [&](std::exception_ptr e) {
            if (e) ++failures;
            saved = true;
        });
        while (!saved) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        saves.push_back(millisecondsSince(start));
        turn.stop();
        reader.stop();
        // The last selection's secret arrives too.
        const auto landed = std::chrono::steady_clock::now();
        while (waitingSince && millisecondsSince(landed) < 5000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        if (waitingSince) ++failures;
        QObject::disconnect(answered);
    }
    if (write(toChild[1], "q", 1) != 1) return 1;
    waitpid(child, nullptr, 0);
    if (failures != 0 || waiting.gaps.empty() || waiting.reads.empty()) {
        std::fprintf(stderr, "%d saves or reads failed\n", failures);
        return 1;
    }
    std::printf(
        "save while another process holds the write lock for %d ms (%d saves, each landed after "
        "median %.0f ms):\n",
        holdMs, rounds, median(saves));
    const auto report = [](const char* when, const Figures& f) {
        if (f.gaps.empty() || f.reads.empty()) return;
        const double gap = *std::max_element(f.gaps.begin(), f.gaps.end());
        const double read = *std::max_element(f.reads.begin(), f.reads.end());
        std::printf(
            "  %s: GUI event loop %zu turns, longest gap %.2f ms; item page's selection %zu times, "
            "median %.3f ms, max %.3f ms (target %.0f ms): %s\n",
            when, f.gaps.size(), gap, f.reads.size(), median(f.reads), read, kTargetMs,
            std::max(gap, read) <= kTargetMs ? "met" : "MISSED");
        if (!f.answers.empty())
            std::printf("    the page had its secret after median %.3f ms, max %.3f ms (%zu answers)\n",
                        median(f.answers), *std::max_element(f.answers.begin(), f.answers.end()),
                        f.answers.size());
    };
    report("while the other process holds it", waiting);
    report("as the save itself commits      ", landing);
    key->wipe();
    return 0;
}
