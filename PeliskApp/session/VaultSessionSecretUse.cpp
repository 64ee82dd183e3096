// The reader beside the worker: what the GUI thread would wait for while a
// write holds the store (the bridge's and the items service's secrets, the
// fingerprint enrolment's key) is read there under the epoch rule.
#include <QMetaObject>
#include <QPointer>
#include <utility>

#include "session/SessionErrors.hpp"
#include "session/VaultSessionController.hpp"
#include "store/PXVaultStore.hpp"

namespace pelisk {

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

}  // namespace pelisk
