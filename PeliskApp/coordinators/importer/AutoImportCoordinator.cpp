#include "coordinators/importer/AutoImportCoordinator.hpp"

#include <QGuiApplication>
#include <QPointer>
#include <QProcess>
#include <QThreadPool>
#include <QWindow>
#include <memory>

#include "base/Translate.hpp"
#include "platform/importer/ExportRadar.hpp"
#include "session/ImportService.hpp"
#include "session/SessionErrors.hpp"
#include "session/UnlockService.hpp"
#include "session/VaultSessionController.hpp"
#include "store/PXVaultError.hpp"

namespace pelisk {

namespace {

namespace fs = std::filesystem;
using Kind = ExternalCredentialSource::Kind;

std::optional<std::int64_t> launchDetached(const ExternalCredentialSource& source) {
    if (source.command.empty()) return std::nullopt;
    QStringList arguments;
    for (std::size_t i = 1; i < source.command.size(); ++i)
        arguments << QString::fromStdString(source.command[i]);
    qint64 pid = 0;
    if (!QProcess::startDetached(QString::fromStdString(source.command.front()), arguments, QString(),
                                 &pid)) {
        return std::nullopt;
    }
    return pid;
}

void activateProgramWindows() {
    for (QWindow* window : QGuiApplication::topLevelWindows()) {
        if (!window->isVisible()) continue;
        window->raise();
        window->requestActivate();
    }
}

// A text of the string tables with its values put in place of "%@" (texts)
// and "%lld" (numbers), in order, after the lookup.
std::string filled(std::string_view key, const std::vector<std::string>& values) {
    std::string text = translateText(key);
    std::string out;
    std::size_t next = 0;
    for (std::size_t i = 0; i < text.size();) {
        const bool textMark = text.compare(i, 2, "%@") == 0;
        const bool numberMark = text.compare(i, 4, "%lld") == 0;
        if ((textMark || numberMark) && next < values.size()) {
            out += values[next++];
            i += textMark ? 2 : 4;
        } else {
            out += text[i++];
        }
    }
    return out;
}

std::string readFailure(const fs::path& file, ExportFile::ReadResult::Status status) {
    const std::string name = file.filename().string();
    if (status == ExportFile::ReadResult::Status::tooLarge) {
        return filled("Tệp %@ lớn hơn 64 MiB, Pelisk không nhập tệp này.", {name});
    }
    return filled("Không đọc được tệp %@.", {name});
}

}  // namespace

AutoImportCoordinator::RadarState AutoImportCoordinator::RadarState::listening(std::string sourceName,
                                                                               std::string hint) {
    RadarState s;
    s.kind = Case::listening;
    s.sourceName = std::move(sourceName);
    s.hint = std::move(hint);
    return s;
}

AutoImportCoordinator::RadarState AutoImportCoordinator::RadarState::processing(std::string fileName) {
    RadarState s;
    s.kind = Case::processing;
    s.fileName = std::move(fileName);
    return s;
}

AutoImportCoordinator::RadarState AutoImportCoordinator::RadarState::completed(SmartImportReport report) {
    RadarState s;
    s.kind = Case::completed;
    s.report = std::move(report);
    return s;
}

AutoImportCoordinator::RadarState AutoImportCoordinator::RadarState::failed(std::string message) {
    RadarState s;
    s.kind = Case::failed;
    s.message = std::move(message);
    return s;
}

AutoImportCoordinator::AutoImportCoordinator(VaultSessionController& session, AutoImportServices services,
                                             QObject* parent)
    : QObject(parent), session_(&session), services_(std::move(services)) {
    if (!services_.discoverSources)
        services_.discoverSources = [] { return ExternalCredentialSources::discoverInstalled(); };
    if (!services_.watchedDirectories) services_.watchedDirectories = &ExportRadar::watchedDirectories;
    if (!services_.launch) services_.launch = &launchDetached;
    if (!services_.keys) services_.keys = std::make_shared<X11BrowserKeySender>();
    if (!services_.bringToFront) services_.bringToFront = &activateProgramWindows;

    radar_ = new ExportRadar(this);
    radar_->setOnFound([this](ExportRadar::Found found) {
        ingestContent(found.path, std::move(found.content), found.identity, true);
    });
    radar_->setOnRefused([this](const fs::path& file) {
        if (VaultSessionController* s = session_.data()) {
            s->notices().showToast(readFailure(file, ExportFile::ReadResult::Status::tooLarge), toastSeconds);
        }
    });
    // A damaged export ends the watch: the user learns why nothing arrived,
    // and the file stays as it is.
    radar_->setOnDamaged([this](const fs::path&, const VaultImportError& error) {
        if (isImportingNow_) return;
        stopRadar();
        fail(error.errorDescription());
    });
    bridgeTimer_.setSingleShot(true);
    connect(&bridgeTimer_, &QTimer::timeout, this, [this] {
        auto drive = std::move(pendingDrive_);
        pendingDrive_ = nullptr;
        if (drive) drive();
    });
    connect(&session.unlock(), &UnlockService::isUnlockedChanged, this, [this] {
        const VaultSessionController* s = session_.data();
        if (s != nullptr && !s->unlock().isUnlocked()) sessionMovedOn();
    });
    connect(&session, &VaultSessionController::storeChanged, this, &AutoImportCoordinator::sessionMovedOn);

    availableSources_ = services_.discoverSources();
}

AutoImportCoordinator::~AutoImportCoordinator() {
    cancelTyping();
    stopRadar();
}

bool AutoImportCoordinator::canSendKeys() const {
    // Under Wayland (XWayland included) the active window cannot be trusted
    // to be the one we check, so nothing is typed there.
    if (QGuiApplication::platformName() != QLatin1String("xcb") ||
        qEnvironmentVariableIsSet("WAYLAND_DISPLAY")) {
        return false;
    }
    return services_.keys && services_.keys->isAvailable();
}

bool AutoImportCoordinator::isRadarArmed() const {
    return radar_->isArmed();
}

int AutoImportCoordinator::radarDescriptor() const {
    return radar_->inotifyDescriptor();
}

void AutoImportCoordinator::setState(RadarState state) {
    state_ = std::move(state);
    emit stateChanged();
}

void AutoImportCoordinator::stopRadar() {
    radar_->stop();
}

void AutoImportCoordinator::resetToIdle() {
    stopRadar();
    setState(RadarState::idle());
}

void AutoImportCoordinator::cancelTyping() {
    bridgeTimer_.stop();
    pendingDrive_ = nullptr;
    if (typingCancelled_) typingCancelled_->store(true);
    typingCancelled_.reset();
}

void AutoImportCoordinator::sessionMovedOn() {
    cancelTyping();
    stopRadar();
    if (state_.kind == RadarState::Case::listening) setState(RadarState::idle());
}

std::string AutoImportCoordinator::hintFor(const ExternalCredentialSource& source, bool keysWillBeSent) {
    if (source.kind == Kind::applePasswords) {
        // Its export menu is never pressed for the user: the hint names the way.
        return filled(
            "Đã mở %@! Trong menu của ứng dụng, bạn bấm Xuất (Export) rồi lưu tệp vào thư mục Tải về — "
            "Radar 0.2s của Pelisk đang canh sẵn để tự hút & xóa sạch file tạm ngay tức thì!",
            {source.name});
    }
    // The steps each browser's password page really has: a download button on
    // Chromium's settings page, an entry of the ⋯ menu on Firefox's.
    const bool firefox = source.kind == Kind::firefoxBrowser;
    if (keysWillBeSent) {
        return filled(firefox
                          ? "Đã tự mở trang about:logins của %@. Bấm nút ⋯ ở góc trên bên phải, chọn \"Xuất "
                            "mật khẩu…\" rồi lưu tệp vào thư mục Tải về — Pelisk đang canh sẵn để tự hút & "
                            "xóa sạch file tạm ngay tức thì!"
                          : "Đã tự mở trang Cài đặt của Trình quản lý mật khẩu trong %@. Ở dòng \"Xuất mật "
                            "khẩu\", bấm \"Tải tệp xuống\" rồi lưu tệp vào thư mục Tải về — Pelisk đang canh "
                            "sẵn để tự hút & xóa sạch file tạm ngay tức thì!",
                      {source.name});
    }
    return filled(firefox
                      ? "Đã mở %@ và chép sẵn địa chỉ `%@`! Bạn bấm Ctrl+T → Ctrl+V → Enter, bấm nút ⋯ ở góc "
                        "trên bên phải, chọn \"Xuất mật khẩu…\" rồi lưu tệp vào thư mục Tải về — Radar 0.2s "
                        "của Pelisk sẽ tự hút & xóa sạch file tạm ngay!"
                      : "Đã mở %@ và chép sẵn địa chỉ `%@`! Bạn bấm Ctrl+T → Ctrl+V → Enter, ở dòng \"Xuất "
                        "mật khẩu\" bấm \"Tải tệp xuống\" rồi lưu tệp vào thư mục Tải về — Radar 0.2s của "
                        "Pelisk sẽ tự hút & xóa sạch file tạm ngay!",
                  {source.name, source.internalPasswordURL.value_or("")});
}

std::string AutoImportCoordinator::completionToast(const SmartImportReport& report) {
    return filled("Đã tự động nhập %lld mới, cập nhật %lld mục!",
                  {std::to_string(report.insertedNewCount), std::to_string(report.updatedExistingCount)});
}

void AutoImportCoordinator::armLiveFileRadar(const std::string& sourceName, const std::string& hint) {
    stopRadar();
    const std::vector<fs::path> folders = services_.watchedDirectories();
    setState(RadarState::listening(sourceName, hint));
    radar_->arm(folders);
}

void AutoImportCoordinator::startAutomatedBridge(const ExternalCredentialSource& source) {
    cancelTyping();
    const bool typing = source.isBrowser() && source.internalPasswordURL && canSendKeys();
    VaultSessionController* session = session_.data();
    if (source.isBrowser() && source.internalPasswordURL && !typing && session != nullptr) {
        session->clipboard().copyConcealed(*source.internalPasswordURL, clipboardSecondsAtStart);
    }
    armLiveFileRadar(source.name, hintFor(source, typing));
    const std::optional<std::int64_t> pid = services_.launch(source);
    // Could not start: the radar keeps listening.
    if (!pid) return;
    pendingDrive_ = [this, source, pid = *pid] { driveSource(source, pid); };
    bridgeTimer_.start(services_.bridgeDelayMilliseconds);
}

void AutoImportCoordinator::driveSource(const ExternalCredentialSource& source, std::int64_t pid) {
    if (!source.isBrowser() || !source.internalPasswordURL) return;
    const std::string address = *source.internalPasswordURL;
    const auto copyInstead = [this, source, address] {
        VaultSessionController* session = session_.data();
        if (session == nullptr) return;
        session->clipboard().copyConcealed(address, clipboardSecondsAfterOpening);
        if (state_.kind == RadarState::Case::listening) {
            setState(RadarState::listening(state_.sourceName, hintFor(source, false)));
        }
    };
    if (!canSendKeys()) {
        copyInstead();
        return;
    }
    // Typing pauses between keys: it runs off the GUI thread and stops as soon
    // as the wizard goes or the vault locks.
    auto cancelled = std::make_shared<std::atomic<bool>>(false);
    typingCancelled_ = cancelled;
    auto keys = services_.keys;
    QPointer<AutoImportCoordinator> self(this);
    QThreadPool::globalInstance()->start([self, keys, pid, address, cancelled, copyInstead] {
        const bool typed = keys->typeAddress(pid, address, *cancelled);
        if (typed || cancelled->load()) return;
        QMetaObject::invokeMethod(
            qApp,
            [self, cancelled, copyInstead] {
                if (!self.isNull() && !cancelled->load()) copyInstead();
            },
            Qt::QueuedConnection);
    });
}

void AutoImportCoordinator::ingestFileDirectly(const fs::path& file, bool shredSourceFileAfterImport) {
    if (isImportingNow_) return;
    if (session_.isNull()) {
        setState(RadarState::failed(sessionClosedMessage));
        return;
    }
    isImportingNow_ = true;
    stopRadar();
    setState(RadarState::processing(file.filename().string()));
    const std::uint64_t generation = ++importGeneration_;
    ExportRadar::readInBackground(
        this, file, nullptr, [this, generation, file, shredSourceFileAfterImport](ExportRadar::Read& read) {
            if (generation != importGeneration_) return;
            if (read.file.status != ExportFile::ReadResult::Status::ok) {
                fail(readFailure(file, read.file.status));
                return;
            }
            startImport(file, std::move(read.file.content), read.file.identity, shredSourceFileAfterImport);
        });
}

void AutoImportCoordinator::ingestContent(const fs::path& file, Bytes content, ExportFile::Identity identity,
                                          bool shred) {
    if (isImportingNow_) {
        secureWipe(content);
        return;
    }
    isImportingNow_ = true;
    stopRadar();
    startImport(file, std::move(content), identity, shred);
}

void AutoImportCoordinator::startImport(const fs::path& file, Bytes content, ExportFile::Identity identity,
                                        bool shred) {
    progressDone_ = 0;
    progressTotal_ = 0;
    setState(RadarState::processing(file.filename().string()));
    VaultSessionController* session = session_.data();
    if (session == nullptr) {
        secureWipe(content);
        setState(RadarState::failed(sessionClosedMessage));
        isImportingNow_ = false;
        return;
    }
    auto data = std::make_shared<Bytes>(std::move(content));
    const std::uint64_t generation = ++importGeneration_;
    QPointer<AutoImportCoordinator> self(this);
    const bool started = session->importer().importExportData(
        data, shred,
        [self, generation](std::int64_t done, std::int64_t total) {
            AutoImportCoordinator* c = self.data();
            if (c == nullptr || generation != c->importGeneration_) return;
            c->progressDone_ = done;
            c->progressTotal_ = total;
            emit c->progressChanged();
        },
        [self, generation, file, identity, shred](std::optional<SmartImportReport> report,
                                                  std::exception_ptr error) {
            AutoImportCoordinator* c = self.data();
            if (c == nullptr || generation != c->importGeneration_) return;
            c->finishImport(file, identity, shred, std::move(report), error);
        });
    if (!started) {
        secureWipe(*data);
        fail(session->unlock().isUnlocked()
                 ? sessionClosedMessage
                 : errorText(std::make_exception_ptr(PXVaultError::vaultLocked())));
    }
}

void AutoImportCoordinator::finishImport(const fs::path& file, const ExportFile::Identity& identity,
                                         bool shred, std::optional<SmartImportReport> report,
                                         std::exception_ptr error) {
    if (error || !report) {
        fail(isSuperseded(error) || !error ? std::string(sessionClosedMessage) : errorText(error));
        return;
    }
    // The session has applied the new list already.
    if (!shred) {
        report->sourceFileShredded = false;
        completeImport(std::move(*report));
        return;
    }
    // The file is shredded only while it is still the file whose bytes were
    // imported; overwriting and syncing it runs off the GUI thread.
    auto finished = std::make_shared<SmartImportReport>(std::move(*report));
    QPointer<AutoImportCoordinator> self(this);
    const std::uint64_t generation = importGeneration_;
    QThreadPool::globalInstance()->start([self, generation, file, identity, finished] {
        const bool shredded = ExportFile::shred(file, identity);
        QMetaObject::invokeMethod(
            qApp,
            [self, generation, finished, shredded] {
                AutoImportCoordinator* c = self.data();
                if (c == nullptr || generation != c->importGeneration_) return;
                finished->sourceFileShredded = shredded;
                c->completeImport(std::move(*finished));
            },
            Qt::QueuedConnection);
    });
}

void AutoImportCoordinator::completeImport(SmartImportReport report) {
    VaultSessionController* session = session_.data();
    if (session == nullptr) {
        fail(sessionClosedMessage);
        return;
    }
    services_.bringToFront();
    const std::string toast = completionToast(report);
    setState(RadarState::completed(std::move(report)));
    session->notices().showToast(toast, toastSeconds);
    isImportingNow_ = false;
}

void AutoImportCoordinator::fail(std::string message) {
    services_.bringToFront();
    setState(RadarState::failed(std::move(message)));
    isImportingNow_ = false;
}

}  // namespace pelisk
