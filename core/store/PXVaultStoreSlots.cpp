// Key slots, unlocking and the decoy partition.
#include <array>
#include <exception>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>

#include "crypto/VaultCrypto.hpp"
#include "store/PXVaultStore.hpp"
#include "store/VaultFileFormat.hpp"
#include "text/Unicode.hpp"

namespace pelisk {

namespace {

// Owns a key until it is handed over; wiped when the scope ends otherwise.
struct PendingKey {
    SecureBytesRef key;
    ~PendingKey() {
        if (key) key->wipe();
    }
    SecureBytesRef release() { return std::exchange(key, nullptr); }
};

// Wipes a temporary copy of key bytes on every exit.
struct WipedBytes {
    Bytes& bytes;
    ~WipedBytes() { secureWipe(bytes); }
};

SecureBytesRef copyKey(const SecureBytes& key) {
    Bytes bytes = key.copyData();
    const WipedBytes wipe{bytes};
    return SecureBytes::fromBytes(bytes);
}

const vaultfile::SlotRow* slotAt(const std::vector<vaultfile::SlotRow>& slots, std::int64_t index) {
    for (const auto& slot : slots) {
        if (slot.index == index) return &slot;
    }
    return nullptr;
}

}  // namespace

void PXVaultStore::beginUnlockLocked() {
    // An open session's version of the file is kept before it is dropped; the
    // unlock then reads the file now at the path through a fresh connection.
    if (activeMasterKey_) {
        try {
            guardVaultFileLocked(false);
        } catch (...) {
        }
    }
    wipeSessionLocked();
    closeDatabaseLocked();
    try {
        openAndValidateHeaderLocked();
        if (!vaultUUID_) throw PXVaultError::invalidVaultFormat();
    } catch (...) {
        closeDatabaseLocked();
        throw;
    }
}

VaultUnlockOutcome PXVaultStore::activateMasterKeyLocked(SecureBytesRef masterKey,
                                                         std::optional<std::int64_t> slotIndex, bool isDecoy,
                                                         const Uuid& vaultID) {
    PendingKey pending{std::move(masterKey)};
    auto shares = vaultfile::openAllSummaries(dbLocked(), *pending.key, vaultID,
                                              [this] { return openSameFileReaderLocked(); });
    std::size_t total = 0;
    for (const auto& share : shares) total += share.size();
    std::vector<VaultItemSummary> summaries;
    summaries.reserve(total);
    std::optional<Uuid> sentinel;
    // Each share is let go of as soon as it is taken.
    for (auto& share : shares) {
        for (auto& record : share) {
            if (record.envelope.isSentinel) {
                sentinel = record.recordID;
                if (!slotIndex) slotIndex = record.envelope.slotIndex;
            } else if (record.envelope.summary) {
                // The record's own id names the item, whatever the summary says.
                record.envelope.summary->id = record.recordID;
                summaries.push_back(std::move(*record.envelope.summary));
            }
        }
        std::vector<vaultfile::OpenedRecord>().swap(share);
    }
    VaultUnlockOutcome outcome;
    outcome.isDecoySession = isDecoy;
    outcome.vaultUUID = vaultID;
    for (const auto& summary : summaries) {
        if (!summary.isTrashed) ++outcome.itemCount;
    }
    activeMasterKey_ = pending.release();
    activeSlotIndex_ = slotIndex;
    activeIsDecoy_ = isDecoy;
    sentinelRecordID_ = sentinel;
    cachedSummaries_.adopt(std::move(summaries));
    sessionChangedLocked();
    return outcome;
}

VaultUnlockOutcome PXVaultStore::unlock(std::string_view password, std::optional<ByteView> keyfileData) {
    // The header and slots are read under the lock; the derivation runs
    // without it, so state queries and other callers do not wait for it.
    std::vector<vaultfile::SlotRow> slots;
    Uuid vaultID;
    Argon2idParams params;
    std::uint64_t generation = 0;
    {
        std::lock_guard<std::mutex> guard(lock_);
        beginUnlockLocked();
        try {
            vaultID = *vaultUUID_;
            params = kdfParams_;
            slots = vaultfile::readAllSlots(dbLocked());
            if (slots.size() != 2) throw PXVaultError::invalidVaultFormat();
            requireMemoryForDerivation(params);
        } catch (...) {
            closeDatabaseLocked();
            throw;
        }
        generation = generation_;
    }
    // A failed unlock leaves no connection behind: the next one reads the
    // file that is at the path then.
    const auto closeIfStill = [&] {
        std::lock_guard<std::mutex> guard(lock_);
        if (generation == generation_ && !activeMasterKey_) closeDatabaseLocked();
    };
    std::array<std::optional<vaultfile::SlotPayload>, 2> payloads;
    struct WipePayloads {
        std::array<std::optional<vaultfile::SlotPayload>, 2>& p;
        ~WipePayloads() {
            for (auto& payload : p)
                if (payload) secureWipe(payload->masterKey);
        }
    } wipePayloads{payloads};
    const auto tryOpen = [&](std::size_t i) {
        payloads[i] = vaultfile::tryOpenSlot(slots[i], password, keyfileData, vaultID, params);
    };
    try {
        // Index 0, then 1 only when 0 did not open. The second derivation
        // takes the first's wiped memory instead of faulting in a new area,
        // and the unlock never holds more than one derivation's memory.
        VaultCrypto::ScopedDerivationMemoryReuse reuse;
        tryOpen(0);
        if (!payloads[0]) tryOpen(1);
    } catch (...) {
        closeIfStill();
        throw;
    }
    for (std::size_t i = 0; i < payloads.size(); ++i) {
        auto& payload = payloads[i];
        if (!payload) continue;
        PendingKey key;
        key.key = SecureBytes::fromBytes(payload->masterKey);
        std::lock_guard<std::mutex> guard(lock_);
        // A lock, another unlock or a closed file in between: this result is stale.
        if (generation != generation_ || !db_ || vaultUUID_ != vaultID) throw PXVaultError::vaultLocked();
        try {
            return activateMasterKeyLocked(key.release(), slots[i].index, payload->isDecoyPartition, vaultID);
        } catch (...) {
            wipeSessionLocked();
            closeDatabaseLocked();
            throw;
        }
    }
    closeIfStill();
    throw PXVaultError::invalidCredentials();
}

VaultUnlockOutcome PXVaultStore::unlockWithHardwareMasterKey(const SecureBytes& masterKey) {
    std::lock_guard<std::mutex> guard(lock_);
    beginUnlockLocked();
    try {
        auto outcome = activateMasterKeyLocked(copyKey(masterKey), std::nullopt, false, *vaultUUID_);
        if (!sentinelRecordID_) throw PXVaultError::invalidCredentials();
        return outcome;
    } catch (...) {
        wipeSessionLocked();
        closeDatabaseLocked();
        throw;
    }
}

SecureBytesRef PXVaultStore::exportPrimaryMasterKeyForHardwareWrap() {
    std::lock_guard<std::mutex> guard(lock_);
    if (!activeMasterKey_ || activeIsDecoy_) throw PXVaultError::vaultLocked();
    return copyKey(*activeMasterKey_);
}

SecureBytesRef PXVaultStore::tryExportPrimaryMasterKeyForHardwareWrap() {
    std::unique_lock<std::mutex> guard(lock_, std::try_to_lock);
    if (!guard.owns_lock()) return nullptr;
    if (!activeMasterKey_ || activeIsDecoy_) throw PXVaultError::vaultLocked();
    return copyKey(*activeMasterKey_);
}

bool PXVaultStore::verifyActiveMasterPassword(std::string_view password,
                                              std::optional<ByteView> keyfileData) {
    std::optional<vaultfile::SlotRow> active;
    Uuid vaultID;
    Argon2idParams params;
    {
        std::lock_guard<std::mutex> guard(lock_);
        if (!activeMasterKey_ || !activeSlotIndex_ || !vaultUUID_) throw PXVaultError::vaultLocked();
        const auto slots = vaultfile::readAllSlots(dbLocked());
        if (const auto* row = slotAt(slots, *activeSlotIndex_)) active = *row;
        vaultID = *vaultUUID_;
        params = kdfParams_;
    }
    if (!active) throw PXVaultError::invalidVaultFormat();
    return vaultfile::slotOpens(*active, password, keyfileData, vaultID, params);
}

void PXVaultStore::configureDecoyPassword(std::string_view decoyPassword,
                                          std::string_view currentPrimaryPassword,
                                          std::optional<ByteView> keyfileData) {
    if (decoyPassword.empty()) throw PXVaultError::invalidCredentials();
    if (text::canonicallyEquivalent(decoyPassword, currentPrimaryPassword)) {
        throw PXVaultError::decoyMatchesPrimaryPassword();
    }
    std::lock_guard<std::mutex> guard(lock_);
    if (!activeMasterKey_ || activeIsDecoy_ || !activeSlotIndex_ || !vaultUUID_)
        throw PXVaultError::vaultLocked();
    auto& db = dbLocked();
    const auto slots = vaultfile::readAllSlots(db);
    const auto* active = slotAt(slots, *activeSlotIndex_);
    if (active == nullptr) throw PXVaultError::invalidVaultFormat();
    if (!vaultfile::slotOpens(*active, currentPrimaryPassword, keyfileData, *vaultUUID_, kdfParams_)) {
        throw PLXCryptoError::authenticationFailed();
    }
    const auto otherIndex = static_cast<std::int32_t>(1 - *activeSlotIndex_);
    PendingKey decoyKey{SecureBytes::generatingRandom(vaultfile::kVaultKeySize)};
    vaultfile::writeKeySlot(db, otherIndex, decoyPassword, std::nullopt, *decoyKey.key, true, *vaultUUID_,
                            kdfParams_);
    vaultfile::writeSentinelRecord(db, *decoyKey.key, otherIndex, *vaultUUID_);
}

std::vector<ShamirSecretSharing::Share> PXVaultStore::generateEmergencyRecoveryShares(std::uint8_t threshold,
                                                                                      std::uint8_t total) {
    PendingKey exported{exportPrimaryMasterKeyForHardwareWrap()};
    return ShamirSecretSharing::split(*exported.key, threshold, total);
}

VaultUnlockOutcome PXVaultStore::recoverPrimaryPasswordWithShares(
    const std::vector<ShamirSecretSharing::Share>& shares, std::string_view newMasterPassword,
    std::optional<ByteView> newKeyfileData) {
    PendingKey candidate{ShamirSecretSharing::combine(shares)};
    std::lock_guard<std::mutex> guard(lock_);
    beginUnlockLocked();
    const Uuid vaultID = *vaultUUID_;
    VaultUnlockOutcome outcome;
    try {
        outcome = activateMasterKeyLocked(candidate.release(), std::nullopt, false, vaultID);
        if (!sentinelRecordID_ || !activeSlotIndex_) throw PXVaultError::invalidCredentials();
    } catch (...) {
        wipeSessionLocked();
        closeDatabaseLocked();
        throw;
    }
    try {
        auto& db = dbLocked();
        // A new master password that opens the other slot would make the two
        // partitions indistinguishable to the unlock.
        const auto slots = vaultfile::readAllSlots(db);
        for (const auto& slot : slots) {
            if (slot.index != *activeSlotIndex_ &&
                vaultfile::slotOpens(slot, newMasterPassword, std::nullopt, vaultID, kdfParams_)) {
                throw PXVaultError::decoyMatchesPrimaryPassword();
            }
        }
        vaultfile::writeKeySlot(db, static_cast<std::int32_t>(*activeSlotIndex_), newMasterPassword,
                                newKeyfileData, *activeMasterKey_, false, vaultID, kdfParams_);
    } catch (const PXVaultError& e) {
        if (e.kind() == PXVaultError::Case::decoyMatchesPrimaryPassword) wipeSessionLocked();
        throw;
    }
    return outcome;
}

}  // namespace pelisk
