#pragma once
// The smart import of an export file's bytes into the open vault, on the
// session's worker, with the result applied on the GUI thread only under the
// epoch it began in.
#include <QObject>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>

#include "base/Bytes.hpp"
#include "smartimport/SmartImportReport.hpp"

namespace pelisk {

class SessionServiceHost;

class ImportService final : public QObject {
    Q_OBJECT

public:
    // core outlives the service.
    explicit ImportService(SessionServiceHost& core, QObject* parent = nullptr);

    using ImportProgressHandler = std::function<void(std::int64_t rowsDone, std::int64_t rowsTotal)>;
    using ImportCompletion =
        std::function<void(std::optional<SmartImportReport> report, std::exception_ptr error)>;
    // Smart import of an export's bytes into the open vault, on the session's
    // worker; the bytes are wiped when it ends. progress and done run on the
    // GUI thread, done exactly once: the report, the importer's or store's
    // error, or superseded when the vault was locked or switched meanwhile.
    // The list is read again on the worker and applied just before done, also
    // after an error (items saved before it stay saved). Returns false,
    // without calling done, while another import runs or the vault is locked.
    bool importExportData(std::shared_ptr<Bytes> rawData, bool sourceFileShredded,
                          ImportProgressHandler progress, ImportCompletion done);
    bool isImportInProgress() const { return inProgress_; }

private:
    SessionServiceHost& core_;
    bool inProgress_ = false;
};

}  // namespace pelisk
