// The security center's audit and hand-over card. Both run
// on the session's worker and come back through the GUI thread's event loop;
// a result is applied only under the epoch and store it was asked for, so a
// lock or a switch in between drops it.
#include <QMetaObject>
#include <QPointer>
#include <chrono>

#include "handover/OfflineHandoverCardGenerator.hpp"
#include "i18n/PLXLocalizer.hpp"
#include "session/HandoverItems.hpp"
#include "session/SecurityAudit.hpp"
#include "session/SecurityCenterService.hpp"
#include "session/SessionErrors.hpp"
#include "session/SessionNavigation.hpp"
#include "session/SessionServiceHost.hpp"
#include "store/AtomicFile.hpp"
#include "store/PXVaultStore.hpp"
#include "store/SecretWipe.hpp"

namespace pelisk {
namespace {

// Progress reaches the GUI thread at most this often, so a fast scan does not
// flood its event loop.
constexpr auto kProgressInterval = std::chrono::milliseconds(40);

}  // namespace

// The items are shared with the worker, so this runs when the last holder lets go, on whichever
// thread that is.
HandoverItems::~HandoverItems() {
    for (auto& item : items_) storewipe::wipe(item.secret);
}

// Step-up first, then a fresh key, the scan on the worker, and the result posted back to the GUI
// thread. The caller must hold the returned run: the callbacks keep only a weak reference to it
// and end without calling done once it is gone.
std::shared_ptr<SecurityAuditRun> SecurityCenterService::runSecurityAudit(AuditProgress progress,
                                                                          AuditCompletion done) {
    auto run = std::make_shared<SecurityAuditRun>();
    std::weak_ptr<SecurityAuditRun> weakRun = run;
    QPointer<SecurityCenterService> self(this);
    // Taken before the prompt opens, so a lock followed by an unlock during the prompt is noticed
    // although the vault is open again.
    const auto askedEpoch = core_.coreEpoch();
    core_.coreStepUp().requireStepUpAuthentication(
        core_.coreLocalizer().translate(SecurityAuditScan::stepUpReason),
        [self, weakRun, askedEpoch, progress = std::move(progress),
         done = std::move(done)](std::exception_ptr error) {
            auto started = weakRun.lock();
            SecurityCenterService* s = self.data();
            // A cancelled or dropped run gets no completion at all.
            if (!started || started->isFinished() || s == nullptr) return;
            if (error) {
                // The run ends before done is called, here and below, so the completion already
                // sees it as finished and without a key.
                started->end();
                done(std::nullopt, error);
                return;
            }
            if (askedEpoch != s->core_.coreEpoch() || !s->core_.coreIsUnlocked()) {
                started->end();
                done(std::nullopt, std::make_exception_ptr(SessionError::superseded()));
                return;
            }
            try {
                // A key for this scan alone: digests of two scans cannot be matched with each
                // other.
                started->key_ = SecureBytes::generatingRandom(32);
            } catch (...) {
                started->end();
                done(std::nullopt, std::current_exception());
                return;
            }
            // A lock or a switch ends the scan at once: the key is wiped, so
            // the worker stops at its next item.
            const auto onLockOrSwitch = [weakRun, self, done] {
                // This handler and the worker's posted result both look at isFinished() first.
                // Whichever comes first ends the run and calls done; the other returns, so done
                // runs once.
                auto r = weakRun.lock();
                if (!r || r->isFinished()) return;
                r->end();
                done(std::nullopt, std::make_exception_ptr(SessionError::superseded()));
            };
            // Kept in the run so that end() removes the handler, whichever way the run finishes.
            started->disconnect_ = s->core_.whenLockedOrSwitched(s, onLockOrSwitch);

            const auto epoch = s->core_.coreEpoch();
            // The worker gets its own hold on the store and a list of items made here on the GUI
            // thread, so it never reads the navigation while the user changes it.
            auto store = s->core_.coreSharedStore();
            auto items = std::make_shared<std::vector<VaultItemSummary>>(
                s->core_.coreNavigation().activeNonTrashedSummaries());
            auto key = started->key_;
            s->core_.startOnWorker(
                [owner = s, self, weakRun, started, store, items, key, epoch, progress, done] {
                    // Set one interval back so that the first report passes at once.
                    auto lastPost = std::chrono::steady_clock::now() - kProgressInterval;
                    const auto report = [&](std::int64_t n, std::int64_t total) {
                        const auto now = std::chrono::steady_clock::now();
                        // The last item always passes, so the display ends on the full count. A
                        // scan of 1000 items in 100 ms posts about four times: at the start, after
                        // 40 and 80 ms, and at the end.
                        if (!progress || (n < total && now - lastPost < kProgressInterval)) return;
                        lastPost = now;
                        // report runs on the worker, progress on the GUI thread. owner can be used
                        // here because the service's destructor joins the worker.
                        QMetaObject::invokeMethod(
                            owner,
                            [self, weakRun, epoch, progress, n, total] {
                                // A report may still be queued when the run ends or the vault
                                // locks, so everything is checked again on arrival.
                                auto r = weakRun.lock();
                                const SecurityCenterService* session = self.data();
                                if (!r || r->isFinished() || session == nullptr ||
                                    session->core_.coreEpoch() != epoch)
                                    return;
                                progress(n, total);
                            },
                            Qt::QueuedConnection);
                    };
                    auto found = SecurityAuditScan::scan(
                        *items, [&store](const Uuid& id) { return store->decryptSecret(id); }, *key,
                        started->stop_, report);
                    // The digests are no longer needed, so the key goes now and does not wait for
                    // the GUI thread to take the result.
                    key->wipe();
                    // The shared holder lets the queued call move the result out instead of
                    // copying its summaries.
                    auto result = std::make_shared<std::optional<SecurityAuditResult>>(std::move(found));
                    QMetaObject::invokeMethod(
                        owner,
                        [self, weakRun, store, epoch, result, done] {
                            auto r = weakRun.lock();
                            if (!r || r->isFinished()) return;
                            // Comes before the checks and done: it drops the lock handler, so a
                            // lock set off by the completion cannot report a second time.
                            r->end();
                            const SecurityCenterService* session = self.data();
                            // The result is empty when the scan was stopped or lost its key.
                            // Comparing the store as well as the epoch ties the findings to the
                            // vault that was scanned.
                            if (!*result || session == nullptr || session->core_.coreEpoch() != epoch ||
                                session->core_.coreSharedStore() != store) {
                                done(std::nullopt, std::make_exception_ptr(SessionError::superseded()));
                                return;
                            }
                            done(std::move(*result), nullptr);
                        },
                        Qt::QueuedConnection);
                });
        });
    return run;
}

// Builds the card on the worker and answers on the GUI thread with a package, the generator's
// error, or superseded when the epoch moved on. There is no run to cancel.
void SecurityCenterService::makeHandoverCard(std::string recipientTitle,
                                             std::shared_ptr<const HandoverItems> items,
                                             HandoverCompletion done) {
    QPointer<SecurityCenterService> self(this);
    const auto epoch = core_.coreEpoch();
    auto owned = std::move(items);
    // The closure holds the items until the worker is done with them, so the caller may let go at
    // once.
    core_.startOnWorker([owner = this, self, epoch, owned, title = std::move(recipientTitle), done] {
        auto package = std::make_shared<std::optional<HandoverPackageResult>>();
        std::exception_ptr error;
        try {
            *package = OfflineHandoverCardGenerator::generateHTMLCard(
                title, owned->items(), std::nullopt, OfflineHandoverCardGenerator::defaultIterations);
        } catch (...) {
            // The exception is carried over to the GUI thread, since it must not leave the
            // worker's task. The package stays empty then.
            error = std::current_exception();
        }
        QMetaObject::invokeMethod(
            owner,
            [self, epoch, package, error, done] {
                const SecurityCenterService* session = self.data();
                if (session == nullptr || session->core_.coreEpoch() != epoch) {
                    // Nobody receives a late card, so its PIN is wiped here. The test is needed
                    // because the package is empty when the generator failed.
                    if (*package) secureWipe((*package)->unlockPIN);
                    done(std::nullopt, std::make_exception_ptr(SessionError::superseded()));
                    return;
                }
                done(std::move(*package), error);
            },
            Qt::QueuedConnection);
    });
}

// There is no epoch check here: the file is written whatever the session does meanwhile, so done
// gets the true outcome even after a lock.
void SecurityCenterService::saveHandoverCard(std::filesystem::path to, std::string htmlDocument,
                                             Completion done) {
    // The destructor joins the worker, so `this` outlives the post.
    core_.startOnWorker([owner = this, to = std::move(to), html = std::move(htmlDocument), done] {
        std::exception_ptr error;
        try {
            // Mode 0600 leaves the card readable by its owner only.
            writeFileAtomically(to, asBytes(html), 0600);
        } catch (...) {
            error = std::current_exception();
        }
        QMetaObject::invokeMethod(
            owner, [done, error] { done(error); }, Qt::QueuedConnection);
    });
}

}  // namespace pelisk
