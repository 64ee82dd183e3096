#pragma once
// The security center's side of the session: the decoy password, the
// recovery sheets' codes and their printing, the security audit and the
// hand-over card. Each runs its work on the session's worker and applies the
// result on the GUI thread only under the epoch it was asked for.
#include <QObject>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "session/RecoverySheetCodes.hpp"
#include "session/SessionCollaborators.hpp"

namespace pelisk {

class PXVaultStore;
class HandoverItems;
class SecurityAuditRun;
class SessionServiceHost;
struct HandoverPackageResult;
struct SecurityAuditResult;

class SecurityCenterService final : public QObject {
    Q_OBJECT

public:
    using Completion = SessionCompletion;

    // core outlives the service.
    explicit SecurityCenterService(SessionServiceHost& core, QObject* parent = nullptr);

    // ---- security settings (SecurityCenterService.cpp) ----
    // The open session is the decoy vault.
    bool isDecoySession() const;
    // Writes a new decoy key slot under decoyPassword after the real master
    // password (and the vault's key file, when it was opened with one) opened
    // the active slot; both derivations run on the worker. Returns false, and
    // never calls done, while another unlock, creation or derivation runs. A
    // vault opened with a key file and no keyfileURL gets keyfileRequired.
    bool configureDecoyPassword(std::string decoyPassword, std::string currentPrimaryPassword,
                                std::optional<std::filesystem::path> keyfileURL, Completion done);
    // Step-up, then done gets what makes the recovery codes: a copy of the
    // vault key split into three codes of which any two rebuild it, the key
    // copy wiped before it returns. Call it only when the codes are about to
    // be written (after the folder is chosen), so that none exist while a
    // dialog is open; it throws vaultLocked once the session was locked or
    // switched since the prompt. A decoy or locked session gets vaultLocked
    // after the prompt; a prompt answered after a lock or switch too.
    using RecoveryCodesMaker = std::function<std::shared_ptr<RecoverySheetCodes>()>;
    using RecoveryCodesCompletion = std::function<void(RecoveryCodesMaker make, std::exception_ptr error)>;
    void prepareRecoverySheetCodes(RecoveryCodesCompletion done);
    // Has make run and write (the sheet printer) put the codes into folder,
    // both on the worker; the codes are wiped when it returns. done gets the
    // files written, or the error; a result from before a lock or switch is
    // given as superseded.
    using RecoverySheetWriter = std::function<std::vector<std::filesystem::path>(
        const RecoverySheetCodes& codes, const std::string& vaultFileName,
        const std::filesystem::path& folder)>;
    using RecoverySheetsCompletion =
        std::function<void(std::vector<std::filesystem::path> written, std::exception_ptr error)>;
    void writeRecoverySheets(const RecoveryCodesMaker& make, std::filesystem::path folder,
                             RecoverySheetWriter write, RecoverySheetsCompletion done);

    // ---- security audit and hand-over card (SecurityCenterAudit.cpp) ----
    using AuditProgress = std::function<void(std::int64_t done, std::int64_t total)>;
    using AuditCompletion =
        std::function<void(std::optional<SecurityAuditResult> result, std::exception_ptr error)>;
    using HandoverCompletion =
        std::function<void(std::optional<HandoverPackageResult> package, std::exception_ptr error)>;
    // Asks for step-up, then scans the active items on the worker with a key
    // made for this scan. done runs once on the GUI thread: with the result;
    // with the step-up's error; or with SessionError::superseded when the
    // vault was locked or switched meanwhile (the key is wiped at that moment).
    // Never after the run's cancel(); the caller keeps the run for as long as
    // it wants the answer (a dropped run reports nothing).
    std::shared_ptr<SecurityAuditRun> runSecurityAudit(AuditProgress progress, AuditCompletion done);
    // Seals the items into a hand-over card on the worker (the PIN's key
    // derivation takes a while); the items' secrets are wiped once sealed.
    void makeHandoverCard(std::string recipientTitle, std::shared_ptr<const HandoverItems> items,
                          HandoverCompletion done);
    // Writes the card through the atomic writer with mode 0600, on the worker.
    void saveHandoverCard(std::filesystem::path to, std::string htmlDocument, Completion done);

private:
    // On the worker: the codes from the store of the prompt, while the session is still at epoch.
    std::shared_ptr<RecoverySheetCodes> makeRecoverySheetCodes(const std::shared_ptr<PXVaultStore>& store,
                                                               std::uint64_t epoch);

    SessionServiceHost& core_;
};

}  // namespace pelisk
