// The item page: one tick of its one-second clock on a page with a one-time
// code (target under 1 ms, no widget created), and attaching then saving back
// a 100 MiB file (time, and peak memory above the start: at most twice the file),
// and showing an item whose note is one line of 1 MiB (target under 100 ms).
#include <QApplication>
#include <QElapsedTimer>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

#include "BenchSmoke.hpp"
#include "BenchSupport.hpp"
#include "session/UnlockService.hpp"
#include "session/VaultSessionController.hpp"
#include "settings/InMemorySettingsStore.hpp"
#include "settings/SettingsKeys.hpp"
#include "store/PXVaultStore.hpp"
#include "ui/item/ItemDetailAndEditorView.hpp"
#include "ui/item/ItemDetailPage.hpp"

using namespace pelisk;
using namespace pelisk::bench;

namespace {

void pump() {
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

// The attachment runs on the session's worker: the page's transfer line goes
// when the session reports the outcome.
bool waitForTransfer(const ItemDetailAndEditorView& view) {
    QElapsedTimer timer;
    timer.start();
    while (view.attachmentTransfer().has_value() && timer.elapsed() < 600'000)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    return !view.attachmentTransfer().has_value();
}

// Wall time that moves one second per step, as the page's clock sees it.
class SteppingClock final : public SessionClock {
public:
    Date wall = Date::fromSeconds(1'800'000'000);
    void step() { wall = Date::fromMilliseconds(wall.millisecondsSince1970 + 1000); }
    Date now() const override { return wall; }
    std::chrono::milliseconds monotonicNow() const override { return system_.monotonicNow(); }
    std::unique_ptr<ScheduledCall> callAfter(std::chrono::milliseconds delay,
                                             std::function<void()> action) override {
        return system_.callAfter(delay, std::move(action));
    }

private:
    SystemSessionClock system_;
};

}  // namespace

int main(int argc, char** argv) {
    const bool smoke = takeSmokeFlag(argc, argv);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ScratchDir dir;
    const auto vault = dir / "Bench.pxvault";
    Uuid itemID;
    Uuid longNoteID;
    {
        auto store = PXVaultStore::createNewVault(vault, "bench", std::nullopt, std::nullopt,
                                                  Argon2idParams::interactiveTest());
        FullVaultItem item = benchItem(1);
        item.secret.totpSecret = "GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ";
        item.summary.expiresAt = Date::fromSeconds(1'800'000'000 + 20LL * 86'400);
        itemID = store->saveItem(item.summary, item.secret).id;
        FullVaultItem note = benchItem(2);
        note.summary.category = VaultItemCategory::secureNote;
        note.secret.details = VaultCategoryDetails::empty(VaultItemCategory::secureNote);
        note.secret.notes = std::string(1 << 20, 'n');
        longNoteID = store->saveItem(note.summary, note.secret).id;
    }
    auto settings = std::make_shared<InMemorySettingsStore>();
    settings->setString(SettingsKeys::activeVaultPath, vault.string());
    VaultSessionServices services;
    services.settings = settings;
    services.hardenProcess = [] {};
    auto clock = std::make_shared<SteppingClock>();
    services.clock = clock;
    VaultSessionController session(std::move(services));
    bool unlocked = false;
    session.unlock().unlockWithPassword("bench", std::nullopt, [&](std::exception_ptr) { unlocked = true; });
    while (!unlocked) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    session.items().selectItem(itemID);

    ItemDetailAndEditorView view(ItemDetailAndEditorView::Parts::of(session));
    view.resize(900, 800);
    view.show();
    pump();

    // ---- tick ----
    const int widgetsBefore = static_cast<int>(view.findChildren<QWidget*>().size());
    std::vector<double> ticks;
    for (int i = 0; i < (smoke ? 20 : 2000); ++i) {
        clock->step();
        const auto start = std::chrono::steady_clock::now();
        view.tick();
        ticks.push_back(millisecondsSince(start));
    }
    pump();
    const int widgetsAfter = static_cast<int>(view.findChildren<QWidget*>().size());
    std::printf(
        "tick on a page with TOTP (clock one second on each): median %.4f ms, p99 %.4f ms (target < 1 ms); "
        "widgets %d -> %d\n",
        median(ticks), percentile(ticks, 0.99), widgetsBefore, widgetsAfter);

    // ---- the page of an item with a 1 MiB single-line note ----
    std::vector<double> notePages;
    for (int i = 0; i < (smoke ? 1 : 5); ++i) {
        session.items().selectItem(itemID);
        pump();
        const auto shown = std::chrono::steady_clock::now();
        session.items().selectItem(longNoteID);
        pump();
        view.repaint();
        notePages.push_back(millisecondsSince(shown));
    }
    std::printf("page of a 1 MiB single-line note, shown and painted: median %.1f ms (target < 100 ms)\n",
                median(notePages));
    session.items().selectItem(itemID);
    pump();

    // ---- 100 MiB attach and save ----
    const std::size_t size = (smoke ? 1u : 100u) * 1024 * 1024;
    const auto source = dir / "big.bin";
    {
        std::ofstream out(source, std::ios::binary);
        std::string block(1 << 20, '\0');
        for (std::size_t i = 0; i < block.size(); ++i) block[i] = static_cast<char>((i * 2654435761u) >> 13);
        for (std::size_t n = 0; n < size / block.size(); ++n)
            out.write(block.data(), static_cast<std::streamsize>(block.size()));
    }
    const long baseline = statusKiB("VmRSS:");
    resetPeak();
    auto start = std::chrono::steady_clock::now();
    view.attachFile(source);
    const bool attached = waitForTransfer(view);
    const double attachMs = millisecondsSince(start);
    const long attachPeak = statusKiB("VmHWM:");

    const auto* summary = [&]() -> const VaultItemSummary* {
        for (const auto& s : session.summaries())
            if (s.id == itemID) return &s;
        return nullptr;
    }();
    if (!attached || !summary || summary->attachments.empty()) {
        std::fprintf(stderr, "attach failed: %s\n",
                     session.notices().errorAlertMessage().value_or("?").c_str());
        return 1;
    }
    const Uuid attachmentID = summary->attachments.front().id;
    const long beforeSave = statusKiB("VmRSS:");
    resetPeak();
    start = std::chrono::steady_clock::now();
    view.saveAttachmentTo(itemID, attachmentID, session.sessionEpoch(), dir / "saved.bin");
    if (!waitForTransfer(view)) {
        std::fprintf(stderr, "save did not end: %s\n",
                     session.notices().errorAlertMessage().value_or("?").c_str());
        return 1;
    }
    const double saveMs = millisecondsSince(start);
    const long savePeak = statusKiB("VmHWM:");
    const double fileMiB = static_cast<double>(size) / (1024.0 * 1024.0);
    std::printf("attach %.0f MiB: %.0f ms, peak %.0f MiB above start (target <= %.0f MiB)\n", fileMiB,
                attachMs, static_cast<double>(attachPeak - baseline) / 1024.0, 2 * fileMiB);
    std::printf("save %.0f MiB:   %.0f ms, peak %.0f MiB above start (target <= %.0f MiB)\n", fileMiB, saveMs,
                static_cast<double>(savePeak - beforeSave) / 1024.0, 2 * fileMiB);
    return std::filesystem::file_size(dir / "saved.bin") == size ? 0 : 1;
}
