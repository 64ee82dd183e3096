// The security audit and the hand-over card as session operations. Both run
// on the session's worker and come back through the GUI thread's event loop;
// a result is applied only under the epoch and store it was asked for, so a
// lock or a switch in between drops it.
#include <QMetaObject>
#include <QPointer>
#include <QtConcurrent/QtConcurrentRun>
#include <chrono>

#include "handover/OfflineHandoverCardGenerator.hpp"
#include "i18n/PLXLocalizer.hpp"
#include "session/HandoverItems.hpp"
#include "session/SecurityAudit.hpp"
#include "session/SessionErrors.hpp"
#include "session/VaultSessionController.hpp"
#include "store/AtomicFile.hpp"
#include "store/PXVaultStore.hpp"
#include "store/SecretWipe.hpp"

namespace pelisk {
namespace {

// Progress reaches the GUI thread at most this often, so a fast scan does not
// flood its event loop.
constexpr auto kProgressInterval = std::chrono::milliseconds(40);

}  // namespace

HandoverItems::~HandoverItems() {
    for (auto& item : items_) storewipe::wipe(item.secret);
}

std::shared_ptr<SecurityAuditRun> VaultSessionController::runSecurityAudit(AuditProgress progress,
                                                                           AuditCompletion done) {
    auto run = std::make_shared<SecurityAuditRun>();
    std::weak_ptr<SecurityAuditRun> weakRun = run;
    QPointer<VaultSessionController> self(this);
    const auto askedEpoch = epoch_;
    services_.stepUp->requireStepUpAuthentication(
        localizer_->translate(SecurityAuditScan::stepUpReason),
        [self, weakRun, askedEpoch, progress = std::move(progress),
         done = std::move(done)](std::exception_ptr error) {
            auto started = weakRun.lock();
            VaultSessionController* s = self.data();
            if (!started || started->isFinished() || s == nullptr) return;
            if (error) {
                started->end();
                done(std::nullopt, error);
                return;
            }
            if (askedEpoch != s->epoch_ || !s->isUnlocked_) {
                started->end();
                done(std::nullopt, std::make_exception_ptr(SessionError::superseded()));
                return;
            }
            try {
                started->key_ = SecureBytes::generatingRandom(32);
            } catch (...) {
                started->end();
                done(std::nullopt, std::current_exception());
                return;
            }
            // A lock or a switch ends the scan at once: the key is wiped, so
            // the worker stops at its next item.
            const auto onLockOrSwitch = [weakRun, self, done] {
                auto r = weakRun.lock();
                if (!r || r->isFinished()) return;
                r->end();
                done(std::nullopt, std::make_exception_ptr(SessionError::superseded()));
            };
            const auto locked =
                QObject::connect(s, &VaultSessionController::isUnlockedChanged, s, onLockOrSwitch);
            const auto switched =
                QObject::connect(s, &VaultSessionController::storeChanged, s, onLockOrSwitch);
            started->disconnect_ = [locked, switched] {
                QObject::disconnect(locked);
                QObject::disconnect(switched);
            };

            const auto epoch = s->epoch_;
            auto store = s->store_;
            auto items =
                std::make_shared<std::vector<VaultItemSummary>>(s->navigation().activeNonTrashedSummaries());
            auto key = started->key_;
            static_cast<void>(QtConcurrent::run(s->workers_.get(), [owner = s, self, weakRun, started, store,
                                                                    items, key, epoch, progress, done] {
                auto lastPost = std::chrono::steady_clock::now() - kProgressInterval;
                const auto report = [&](std::int64_t n, std::int64_t total) {
                    const auto now = std::chrono::steady_clock::now();
                    if (!progress || (n < total && now - lastPost < kProgressInterval)) return;
                    lastPost = now;
                    QMetaObject::invokeMethod(
                        owner,
                        [self, weakRun, epoch, progress, n, total] {
                            auto r = weakRun.lock();
                            const VaultSessionController* session = self.data();
                            if (!r || r->isFinished() || session == nullptr || session->epoch_ != epoch)
                                return;
                            progress(n, total);
                        },
                        Qt::QueuedConnection);
                };
                auto found = SecurityAuditScan::scan(
                    *items, [&store](const Uuid& id) { return store->decryptSecret(id); }, *key,
                    started->stop_, report);
                key->wipe();
                auto result = std::make_shared<std::optional<SecurityAuditResult>>(std::move(found));
                QMetaObject::invokeMethod(
                    owner,
                    [self, weakRun, store, epoch, result, done] {
                        auto r = weakRun.lock();
                        if (!r || r->isFinished()) return;
                        r->end();
                        const VaultSessionController* session = self.data();
                        if (!*result || session == nullptr || session->epoch_ != epoch ||
                            session->store_ != store) {
                            done(std::nullopt, std::make_exception_ptr(SessionError::superseded()));
                            return;
                        }
                        done(std::move(*result), nullptr);
                    },
                    Qt::QueuedConnection);
            }));
        });
    return run;
}

void VaultSessionController::makeHandoverCard(std::string recipientTitle,
                                              std::shared_ptr<const HandoverItems> items,
                                              HandoverCompletion done) {
    QPointer<VaultSessionController> self(this);
    const auto epoch = epoch_;
    auto owned = std::move(items);
    static_cast<void>(QtConcurrent::run(
        workers_.get(), [owner = this, self, epoch, owned, title = std::move(recipientTitle), done] {
            auto package = std::make_shared<std::optional<HandoverPackageResult>>();
            std::exception_ptr error;
            try {
                *package = OfflineHandoverCardGenerator::generateHTMLCard(
                    title, owned->items(), std::nullopt, OfflineHandoverCardGenerator::defaultIterations);
            } catch (...) {
                error = std::current_exception();
            }
            QMetaObject::invokeMethod(
                owner,
                [self, epoch, package, error, done] {
                    const VaultSessionController* session = self.data();
                    if (session == nullptr || session->epoch_ != epoch) {
                        if (*package) secureWipe((*package)->unlockPIN);
                        done(std::nullopt, std::make_exception_ptr(SessionError::superseded()));
                        return;
                    }
                    done(std::move(*package), error);
                },
                Qt::QueuedConnection);
        }));
}

void VaultSessionController::saveHandoverCard(std::filesystem::path to, std::string htmlDocument,
                                              Completion done) {
    // The destructor joins the worker, so `this` outlives the post.
    static_cast<void>(QtConcurrent::run(
        workers_.get(), [owner = this, to = std::move(to), html = std::move(htmlDocument), done] {
            std::exception_ptr error;
            try {
                writeFileAtomically(to, asBytes(html), 0600);
            } catch (...) {
                error = std::current_exception();
            }
            QMetaObject::invokeMethod(
                owner, [done, error] { done(error); }, Qt::QueuedConnection);
        }));
}

}  // namespace pelisk
