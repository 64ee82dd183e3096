#pragma once
// The session's file transfers: attachments in and out and their removal,
// the merge of a vault copy, the encrypted backup, the plaintext export with
// its approval, and new key files.
//
// Each does its file and store work on the session's worker and applies the
// result on the GUI thread only under the epoch it began in. The service
// reports the outcome itself: a success as its toast, a failure (a vault
// locked meanwhile included) in the error alert, and a file it was writing is
// complete or not there at all; views show nothing of their own. done, when
// given, runs once afterwards with the error or nullptr. Each returns false,
// calling nothing, when it cannot start (the vault is locked).
#include <QObject>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "base/Uuid.hpp"
#include "session/SessionCollaborators.hpp"
#include "session/SessionTransfers.hpp"

namespace pelisk {

class SessionServiceHost;

class TransferService final : public QObject {
    Q_OBJECT

public:
    using Completion = SessionCompletion;

    static constexpr std::int64_t maxAttachmentBytes = std::int64_t{256} << 20;

    // core outlives the service.
    explicit TransferService(SessionServiceHost& core, QObject* parent = nullptr);

    bool addAttachment(const Uuid& itemID, const std::filesystem::path& file, TransferProgress progress = {},
                       Completion done = {});
    bool saveAttachment(const Uuid& itemID, const Uuid& attachmentID, const std::filesystem::path& target,
                        TransferProgress progress = {}, Completion done = {});
    bool removeAttachment(const Uuid& itemID, const Uuid& attachmentID, Completion done = {});
    // One transaction, all or nothing; progress counts the copy's items looked at.
    bool mergeFromCopy(const std::filesystem::path& file, Completion done = {},
                       TransferProgress progress = {});
    bool backupVault(const std::filesystem::path& destination, Completion done = {});
    // Re-checks the master password (with the key file when the vault was
    // opened with one), then asks for step-up where biometrics exist. Unlike
    // the others its refusal goes to done only, for the sheet's own line.
    bool approvePlaintextExport(std::string password, std::optional<std::filesystem::path> keyfileURL,
                                Completion done);
    // The session's epoch now: what an export approved now passes as approvedEpoch.
    std::uint64_t sessionEpoch() const;
    // The export, refused unless the session is still at approvedEpoch.
    bool exportPlaintext(PlaintextExportFormat format, const std::filesystem::path& target,
                         std::uint64_t approvedEpoch, Completion done = {});
    // A new 64-byte key file (the unlock screen's); its failure goes to the alert.
    bool generateKeyfile(const std::filesystem::path& target, Completion done = {});

private:
    SessionServiceHost& core_;
};

}  // namespace pelisk
