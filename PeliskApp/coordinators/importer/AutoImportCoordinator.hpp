#pragma once
// The import assistant's engine. It lists the export sources installed here,
// opens one and drives it to its password export after arming the export
// radar, and imports a file (found by the radar, picked or dropped) into the
// session's vault on the session's worker, shredding it afterwards when asked.
// Its state says what it is doing; every screen of the wizard follows it.
//
// One coordinator belongs to one session: a lock or a switch of the vault
// stops the radar and any typing, and the import then under way ends in
// failure. The radar stays off after every import until a source is started
// again. GUI thread only.
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/importer/BrowserKeySender.hpp"
#include "platform/importer/ExportFile.hpp"
#include "platform/importer/ExternalCredentialSource.hpp"
#include "smartimport/SmartImportReport.hpp"

namespace pelisk {

class ExportRadar;
class VaultSessionController;

// What the coordinator is built with; unset members get the real ones.
struct AutoImportServices {
    std::function<std::vector<ExternalCredentialSource>()> discoverSources;
    std::function<std::vector<std::filesystem::path>()> watchedDirectories;
    // Starts the source's program; its process id, or nothing when it could not start.
    std::function<std::optional<std::int64_t>(const ExternalCredentialSource&)> launch;
    std::shared_ptr<BrowserKeySender> keys;
    std::function<void()> bringToFront;
    int bridgeDelayMilliseconds = 750;
};

class AutoImportCoordinator final : public QObject {
    Q_OBJECT
public:
    struct RadarState {
        enum class Case { idle, listening, processing, completed, failed };
        Case kind = Case::idle;
        std::string sourceName;    // listening
        std::string hint;          // listening
        std::string fileName;      // processing
        SmartImportReport report;  // completed
        std::string message;       // failed

        static RadarState idle() { return {}; }
        static RadarState listening(std::string sourceName, std::string hint);
        static RadarState processing(std::string fileName);
        static RadarState completed(SmartImportReport report);
        static RadarState failed(std::string message);
        friend bool operator==(const RadarState&, const RadarState&) = default;
    };

    static constexpr const char* sessionClosedMessage = "Phiên làm việc của Kho đã đóng.";
    static constexpr double toastSeconds = 3.2;
    static constexpr int clipboardSecondsAtStart = 45;
    static constexpr int clipboardSecondsAfterOpening = 30;

    explicit AutoImportCoordinator(VaultSessionController& session, AutoImportServices services = {},
                                   QObject* parent = nullptr);
    ~AutoImportCoordinator() override;

    const RadarState& state() const { return state_; }
    const std::vector<ExternalCredentialSource>& availableSources() const { return availableSources_; }
    // Whether the bridge can type into a browser here (X11 with XTest).
    bool canSendKeys() const;
    bool isImportingNow() const { return isImportingNow_; }
    // Rows of the running import looked at so far, and how many its file has.
    std::int64_t progressDone() const { return progressDone_; }
    std::int64_t progressTotal() const { return progressTotal_; }
    bool isRadarArmed() const;
    int radarDescriptor() const;

    void stopRadar();
    void resetToIdle();
    // Shows a state without doing its work, for the screenshot gallery.
    void presentStateForPreview(RadarState state) { setState(std::move(state)); }
    // Arms the radar with the source's hint, opens the source and, after a
    // short wait, types its password page into it or copies the address.
    void startAutomatedBridge(const ExternalCredentialSource& source);
    void armLiveFileRadar(const std::string& sourceName, const std::string& hint);
    // Shows it as processing at once, reads the file (no link followed, at
    // most the export cap) on a pool thread, then imports it.
    void ingestFileDirectly(const std::filesystem::path& file, bool shredSourceFileAfterImport);

    // The hint of the listening screen for a source.
    static std::string hintFor(const ExternalCredentialSource& source, bool keysWillBeSent);
    // The toast after a successful import.
    static std::string completionToast(const SmartImportReport& report);

signals:
    void stateChanged();
    void progressChanged();

private:
    void setState(RadarState state);
    void ingestContent(const std::filesystem::path& file, Bytes content, ExportFile::Identity identity,
                       bool shred);
    // The import once isImportingNow_ is set and the radar stopped.
    void startImport(const std::filesystem::path& file, Bytes content, ExportFile::Identity identity,
                     bool shred);
    void finishImport(const std::filesystem::path& file, const ExportFile::Identity& identity, bool shred,
                      std::optional<SmartImportReport> report, std::exception_ptr error);
    void completeImport(SmartImportReport report);
    void fail(std::string message);
    void driveSource(const ExternalCredentialSource& source, std::int64_t pid);
    void cancelTyping();
    void sessionMovedOn();

    QPointer<VaultSessionController> session_;
    AutoImportServices services_;
    RadarState state_;
    std::vector<ExternalCredentialSource> availableSources_;
    ExportRadar* radar_ = nullptr;
    bool isImportingNow_ = false;
    std::int64_t progressDone_ = 0;
    std::int64_t progressTotal_ = 0;
    // The wait between opening a source and driving it; owned here, so a
    // closed wizard never drives a source.
    QTimer bridgeTimer_;
    std::function<void()> pendingDrive_;
    std::shared_ptr<std::atomic<bool>> typingCancelled_;
    std::uint64_t importGeneration_ = 0;
};

}  // namespace pelisk
