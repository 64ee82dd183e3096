// The import wizard in its sheet window over an empty sample vault, with a
// fixed set of sources: the picker, the radar, and the processing, summary and
// failure screens.
#include <QAbstractButton>
#include <QCoreApplication>
#include <QDialog>
#include <QDragEnterEvent>
#include <QLayout>
#include <QMimeData>
#include <QProgressBar>
#include <QTemporaryDir>
#include <QUrl>
#include <algorithm>
#include <memory>

#include "base/Translate.hpp"
#include "gallery/GalleryScene.hpp"
#include "gallery/GallerySession.hpp"
#include "i18n/PLXLocalizer.hpp"
#include "session/VaultSessionController.hpp"
#include "settings/InMemorySettingsStore.hpp"
#include "ui/import/ApplePasswordsImportWizardSheet.hpp"
#include "ui/workspace/VaultWorkspaceView.hpp"

namespace {

using namespace pelisk;
using Kind = ExternalCredentialSource::Kind;
using RadarState = AutoImportCoordinator::RadarState;

ExternalCredentialSource gallerySource(const char* id, const char* name, const char* icon, Kind kind) {
    ExternalCredentialSource s;
    s.id = id;
    s.name = name;
    s.subtitle = kind == Kind::applePasswords ? "Tự mở & kích hoạt Xuất — bạn chỉ cần bấm Lưu" : "";
    s.iconName = icon;
    s.kind = kind;
    if (kind == Kind::chromiumBrowser) s.internalPasswordURL = "chrome://password-manager/settings";
    if (kind == Kind::firefoxBrowser) s.internalPasswordURL = "about:logins";
    s.command = {"/bin/true"};
    return s;
}

// A desktop where no key can be sent to a browser (Wayland).
class NoKeys final : public BrowserKeySender {
public:
    bool isAvailable() const override { return false; }
    bool typeAddress(std::int64_t, const std::string&, const std::atomic<bool>&) override { return false; }
};

// Owns the vault folder, the session and the sheet; the sheet goes first.
class ImportSceneHost final : public QWidget {
public:
    explicit ImportSceneHost(const PeliskGallery::Fixture& fixture, bool keysSent = true) {
        settings_ = std::make_shared<InMemorySettingsStore>();
        const std::string language = fixture.language.toStdString();
        localizer_ = std::make_unique<PLXLocalizer>(settings_, PLXLocalizer::defaultStringsDirectory(),
                                                    std::vector<std::string>{language});
        PLXLocalizer* localizer = localizer_.get();
        setTranslateHook([localizer](std::string_view s) { return localizer->translate(s); });
        const std::filesystem::path file =
            std::filesystem::path(dir_.path().toStdString()) / "Personal.pxvault";
        PeliskGallery::writeFixtureVault(file, "gallery-mật-khẩu");
        session_.reset(
            PeliskGallery::openUnlockedSession(file, "gallery-mật-khẩu", nullptr, settings_, localizer));
        session_->preferences().setAppLanguage(*AppLanguage::fromRawValue(language));

        AutoImportServices services;
        services.discoverSources = [] {
            return std::vector<ExternalCredentialSource>{
                gallerySource("apple-passwords", "Mật khẩu và Khóa", "org.gnome.seahorse.Application",
                              Kind::applePasswords),
                gallerySource("google-chrome", "Google Chrome", "google-chrome", Kind::chromiumBrowser),
                gallerySource("chromium", "Chromium", "chromium", Kind::chromiumBrowser),
                gallerySource("firefox", "Mozilla Firefox", "firefox-esr", Kind::firefoxBrowser)};
        };
        services.watchedDirectories = [] { return std::vector<std::filesystem::path>{}; };
        services.launch = [](const ExternalCredentialSource&) { return std::optional<std::int64_t>(); };
        services.bringToFront = [] {};
        if (!keysSent) services.keys = std::make_shared<NoKeys>();
        setLocale(fixture.locale);
        sheet_ = new ApplePasswordsImportWizardSheet(
            std::make_unique<AutoImportCoordinator>(*session_, services), this);
        sheet_->setLocale(fixture.locale);
        // In the workspace's sheet window, drawn in place: as tall as the
        // screen shown asks for, within the desktop less a title bar.
        frame_ = VaultWorkspaceView::sheetFrame(this, QStringLiteral("importWizardDialog"), sheet_);
        frame_->setWindowFlags(Qt::Widget);
        frame_->show();
        connect(
            &sheet_->coordinator(), &AutoImportCoordinator::stateChanged, this, [this] { place(); },
            Qt::QueuedConnection);
    }
    ~ImportSceneHost() override {
        delete frame_;
        session_.reset();
        setTranslateHook(nullptr);
    }
    ApplePasswordsImportWizardSheet& sheet() { return *sheet_; }

protected:
    void resizeEvent(QResizeEvent* event) override {
        QWidget::resizeEvent(event);
        place();
    }

private:
    void place() {
        if (QLayout* own = frame_->layout()) own->activate();
        const QSize wanted = frame_->sizeHint();
        const int shown =
            std::min(wanted.height(), height() - ApplePasswordsImportWizardSheet::titleBarAllowance);
        frame_->setGeometry((width() - wanted.width()) / 2, (height() - shown) / 2, wanted.width(), shown);
    }

    QTemporaryDir dir_;
    std::shared_ptr<InMemorySettingsStore> settings_;
    std::unique_ptr<PLXLocalizer> localizer_;
    std::unique_ptr<VaultSessionController> session_;
    ApplePasswordsImportWizardSheet* sheet_ = nullptr;
    QDialog* frame_ = nullptr;
};

SmartImportReport sampleReport() {
    SmartImportReport r;
    r.insertedNewCount = 42;
    r.updatedExistingCount = 5;
    r.skippedDuplicateCount = 3;
    r.totalProcessed = 50;
    r.autoLinkedDependenciesCount = 12;
    r.stepUpProtectedCount = 4;
    r.sourceFileShredded = true;
    const std::pair<VaultItemCategory, std::int64_t> counts[] = {
        {VaultItemCategory::login, 18},    {VaultItemCategory::socialMedia, 7},
        {VaultItemCategory::serverSSH, 5}, {VaultItemCategory::hosting, 4},
        {VaultItemCategory::database, 4},  {VaultItemCategory::apiEnv, 3},
        {VaultItemCategory::bankCard, 2},  {VaultItemCategory::cryptoWallet, 2},
        {VaultItemCategory::wifi, 1},      {VaultItemCategory::softwareLicense, 1}};
    for (const auto& [c, n] : counts) r.categoryBreakdown.push_back({c, n});
    return r;
}

}  // namespace

PELISK_GALLERY_SCENE(importPicker, "import-picker") {
    return new ImportSceneHost(fixture);
}

PELISK_GALLERY_SCENE(importRadar, "import-radar") {
    auto* host = new ImportSceneHost(fixture);
    if (auto* featured =
            host->sheet().findChild<QAbstractButton*>(QStringLiteral("importBrowser_google-chrome"))) {
        featured->click();
    }
    return host;
}

// No key can be sent: the picker says the address is pasted instead.
PELISK_GALLERY_SCENE(importPickerNoKeys, "import-picker-no-keys") {
    return new ImportSceneHost(fixture, false);
}

// A file dragged over the drop zone.
PELISK_GALLERY_SCENE(importPickerDropHover, "import-picker-drop-hover") {
    auto* host = new ImportSceneHost(fixture);
    if (auto* zone = host->findChild<QWidget*>(QStringLiteral("importDropZone"))) {
        QMimeData dragged;
        dragged.setUrls({QUrl::fromLocalFile(QStringLiteral("/home/user/Downloads/Passwords.csv"))});
        QDragEnterEvent enter(zone->rect().center(), Qt::CopyAction, &dragged, Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(zone, &enter);
    }
    return host;
}

// The radar listening with no source it started (the file is expected by
// hand), with the steps of Firefox's page.
PELISK_GALLERY_SCENE(importRadarNoSource, "import-radar-no-source") {
    auto* host = new ImportSceneHost(fixture);
    const auto firefox = gallerySource("firefox", "Mozilla Firefox", "firefox-esr", Kind::firefoxBrowser);
    host->sheet().coordinator().presentStateForPreview(
        RadarState::listening(firefox.name, AutoImportCoordinator::hintFor(firefox, false)));
    return host;
}

PELISK_GALLERY_SCENE(importProcessing, "import-processing") {
    auto* host = new ImportSceneHost(fixture);
    host->sheet().coordinator().presentStateForPreview(RadarState::processing("Chrome Passwords.csv"));
    // A bar part-way, not the busy one: the style animates that one on its own.
    if (auto* bar = host->findChild<QProgressBar*>(QStringLiteral("importProgress"))) {
        bar->setRange(0, 100);
        bar->setValue(40);
    }
    return host;
}

PELISK_GALLERY_SCENE(importSummary, "import-summary") {
    auto* host = new ImportSceneHost(fixture);
    host->sheet().coordinator().presentStateForPreview(RadarState::completed(sampleReport()));
    return host;
}

PELISK_GALLERY_SCENE(importSummaryUnchanged, "import-summary-unchanged") {
    auto* host = new ImportSceneHost(fixture);
    SmartImportReport r;
    r.totalProcessed = 7;
    r.skippedDuplicateCount = 7;
    host->sheet().coordinator().presentStateForPreview(RadarState::completed(r));
    return host;
}

PELISK_GALLERY_SCENE(importFailure, "import-failure") {
    auto* host = new ImportSceneHost(fixture);
    host->sheet().coordinator().presentStateForPreview(
        RadarState::failed(fixture
                               .text("Tệp không phải là bản xuất mật khẩu CSV hoặc JSON mà Pelisk đọc được.",
                                     "The file is not a CSV or JSON password export that Pelisk can read.")
                               .toStdString()));
    return host;
}
