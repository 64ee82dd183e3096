// The tray's quick vault in the popup frame it lives in: unlocked with the
// expiry banner and its rows, a search that matches nothing, and locked.
#include <QFrame>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QVBoxLayout>
#include <filesystem>

#include "gallery/GalleryScene.hpp"
#include "gallery/GallerySession.hpp"
#include "ui/PeliskTheme.hpp"
#include "ui/quickvault/MenuBarQuickVaultView.hpp"

namespace {

using namespace pelisk;

VaultItemSummary item(const PeliskGallery::Fixture& f, const char* vi, const char* en, VaultItemCategory c,
                      const char* subtitle, int expiresInDays = 0) {
    VaultItemSummary s;
    s.id = Uuid::random();
    s.category = c;
    s.title = f.text(vi, en).toStdString();
    s.subtitle = subtitle;
    s.createdAt = Date::fromSeconds(1'790'000'000);
    s.updatedAt = s.createdAt;
    if (expiresInDays > 0) {
        s.expiresAt = Date::now().addingSeconds(std::int64_t{expiresInDays} * 86400);
        s.renewalReminderDays = 30;
    }
    return s;
}

// A session over a new vault with a few items of different kinds.
VaultSessionController* fixtureSession(const PeliskGallery::Fixture& f, QObject* owner, bool unlocked) {
    static QTemporaryDir folder;
    const std::filesystem::path file = std::filesystem::path(folder.path().toStdString()) /
                                       ("QuickVault-" + f.language.toStdString() + ".pxvault");
    return PeliskGallery::openFixtureSession(
        file, f.language.toStdString(),
        {
            item(f, "Gmail cá nhân", "Personal Gmail", VaultItemCategory::login, "me@example.com"),
            item(f, "Máy chủ Tokyo", "Tokyo server", VaultItemCategory::serverSSH, "root@203.0.113.7"),
            item(f, "CSDL bán hàng", "Sales database", VaultItemCategory::database, "db.example.com:5432"),
            item(f, "Wi-Fi nhà", "Home Wi-Fi", VaultItemCategory::wifi, ""),
            item(f, "Tên miền example.com", "Domain example.com", VaultItemCategory::hosting, "", 5),
            item(f, "Ghi chú khóa cửa", "Door code note", VaultItemCategory::secureNote, ""),
        },
        owner, unlocked);
}

QWidget* popupScene(const PeliskGallery::Fixture& f, bool unlocked, const char* query = nullptr) {
    auto* frame = new QFrame;
    frame->setObjectName(QStringLiteral("trayPopup"));
    QPalette pal = frame->palette();
    pal.setColor(QPalette::Window, PeliskTheme::shieldNavyDark());
    pal.setColor(QPalette::WindowText, Qt::white);
    pal.setColor(QPalette::Text, Qt::white);
    pal.setColor(QPalette::ButtonText, Qt::white);
    pal.setColor(QPalette::Button, PeliskTheme::rgb(0.16, 0.18, 0.24));
    pal.setColor(QPalette::Base, PeliskTheme::rgb(0.10, 0.11, 0.15));
    frame->setPalette(pal);
    frame->setAutoFillBackground(true);
    auto* layout = new QVBoxLayout(frame);
    layout->setContentsMargins(8, 8, 8, 8);
    VaultSessionController* session = fixtureSession(f, frame, unlocked);
    auto* view = new MenuBarQuickVaultView(
        *session, {}, [] {}, frame);
    view->setLocale(f.locale);
    layout->addWidget(view, 0, Qt::AlignTop | Qt::AlignHCenter);
    layout->addStretch(1);
    if (query != nullptr)
        view->findChild<QLineEdit*>(QStringLiteral("quickVaultSearchField"))->setText(query);
    return frame;
}

}  // namespace

PELISK_GALLERY_SCENE(quickVaultUnlocked, "quick-vault-unlocked") {
    return popupScene(fixture, true);
}

PELISK_GALLERY_SCENE(quickVaultNoMatch, "quick-vault-no-match") {
    return popupScene(fixture, true, "zzzz");
}

PELISK_GALLERY_SCENE(quickVaultLocked, "quick-vault-locked") {
    return popupScene(fixture, false);
}
