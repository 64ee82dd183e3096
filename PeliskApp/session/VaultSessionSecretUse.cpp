// A secret handed to a view or a coordinator for one use.
#include <QMetaObject>
#include <QPointer>
#include <utility>

#include "model/VaultItemWipe.hpp"
#include "session/SessionErrors.hpp"
#include "session/VaultSessionController.hpp"
#include "store/PXVaultStore.hpp"

namespace pelisk {

namespace {

// A secret read on the reader thread on its way to the GUI thread; wiped when
// its last holder lets go, whether it was used or dropped.
struct SecretAnswer {
    VaultItemSecret secret;
    std::exception_ptr error;
    ~SecretAnswer() { storewipe::wipe(secret); }
};

}  // namespace

QThreadPool& VaultSessionController::readers() {
    if (!readers_) {
        readers_ = std::make_unique<QThreadPool>();
        readers_->setMaxThreadCount(1);
    }
    return *readers_;
}

void VaultSessionController::readAside(std::function<void(PXVaultStore&)> read,
                                       std::function<void(std::exception_ptr)> apply) {
    auto error = std::make_shared<std::exception_ptr>();
    // The destructor joins the reader before `this` goes; a post still queued
    // then is dropped with the session, and what it holds let go.
    readers().start(
        [this, store = store_, epoch = epoch_, read = std::move(read), apply = std::move(apply), error] {
            try {
                if (workerEpoch_.load() != epoch) throw SessionError::superseded();
                read(*store);  // waits for the store's lock here
            } catch (...) {
                *error = std::current_exception();
            }
            QMetaObject::invokeMethod(
                this,
                [this, store, epoch, apply, error] {
                    if (!isUnlocked_ || epoch != epoch_ || store != store_)
                        return apply(std::make_exception_ptr(SessionError::superseded()));
                    apply(*error);
                },
                Qt::QueuedConnection);
        });
}

void VaultSessionController::readSecretAside(const Uuid& id, SecretReadAnswer apply) {
    auto answer = std::make_shared<SecretAnswer>();
    readAside(
        [id, answer](PXVaultStore& store) {
            VaultItemSecret secret = store.decryptSecret(id);
            storewipe::WipedSecret wipe{secret};
            answer->secret = secret;
        },
        [answer, apply = std::move(apply)](std::exception_ptr error) {
            apply(error ? nullptr : &answer->secret, error);
            storewipe::wipe(answer->secret);
        });
}

void VaultSessionController::withVaultKey(
    std::function<void(SecureBytesRef key, std::exception_ptr error)> use) {
    try {
        if (SecureBytesRef key = store_->tryExportPrimaryMasterKeyForHardwareWrap()) return use(key, nullptr);
    } catch (...) {
        return use(nullptr, std::current_exception());
    }
    // Wiped when no one took it: a late answer for a session that moved on.
    struct Held {
        SecureBytesRef key;
        ~Held() {
            if (key) key->wipe();
        }
    };
    auto held = std::make_shared<Held>();
    readAside([held](PXVaultStore& store) { held->key = store.exportPrimaryMasterKeyForHardwareWrap(); },
              [held, use = std::move(use)](std::exception_ptr error) {
                  if (error) return use(nullptr, error);
                  use(std::exchange(held->key, nullptr), nullptr);
              });
}

void VaultSessionController::useSecretOnce(const VaultItemSummary& summary, const std::string& reason,
                                           std::function<void(const VaultItemSecret&)> use, Completion done) {
    // Failures go to done when there is one, else to the alert; a session
    // destroyed meanwhile reports nothing.
    auto report = std::make_shared<Completion>(std::move(done));
    auto fail = [report](VaultSessionController& session, std::exception_ptr error) {
        if (*report) return (*report)(error);
        if (!isSuperseded(error)) session.notices().setErrorAlertMessage(errorText(error));
    };
    if (!isUnlocked_) return fail(*this, std::make_exception_ptr(SessionError::superseded()));
    const std::uint64_t epoch = epoch_;
    const QPointer<VaultSessionController> self(this);
    auto proceed = [self, epoch, id = summary.id, use = std::move(use), report, fail] {
        VaultSessionController* session = self.data();
        if (session == nullptr) return;
        if (!session->isUnlocked_ || session->epoch_ != epoch)
            return fail(*session, std::make_exception_ptr(SessionError::superseded()));
        VaultItemSecret secret;  // filled in place: no moved-from copy
        storewipe::WipedSecret wipe{secret};
        bool opened = false;
        try {
            opened = session->store_->tryDecryptSecret(id, secret);
        } catch (...) {
            return fail(*session, std::current_exception());
        }
        if (opened) {
            use(secret);
            if (*report) (*report)(nullptr);
            return;
        }
        // A write holds the store (a save committing): the reader waits for it,
        // never the GUI thread, and its answer counts only for this epoch.
        session->readSecretAside(
            id, [self, use, report, fail](const VaultItemSecret* read, std::exception_ptr error) {
                VaultSessionController* owner = self.data();
                if (owner == nullptr) return;
                if (read == nullptr) return fail(*owner, error);
                try {
                    use(*read);
                } catch (...) {
                    return fail(*owner, std::current_exception());
                }
                if (*report) (*report)(nullptr);
            });
    };
    const bool released = navigation_->selectedItemID() == summary.id && isCurrentSecretAuthenticated_;
    if (!summary.requiresStepUpAuth || released) return proceed();
    stepUpAuthenticator().requireStepUpAuthentication(
        reason, [self, epoch, fail, proceed = std::move(proceed)](std::exception_ptr error) {
            VaultSessionController* session = self.data();
            if (session == nullptr) return;
            if (session->epoch_ != epoch) error = std::make_exception_ptr(SessionError::superseded());
            if (error) return fail(*session, error);
            proceed();
        });
}

}  // namespace pelisk
