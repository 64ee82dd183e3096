// The tray's quick vault in the popup frame it lives in: unlocked with the
// expiry banner and its rows, a search that matches nothing, and locked.
#include <QFrame>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QVBoxLayout>
#include <filesystem>

#include "app/PeliskTrayIcon.hpp"
#include "gallery/GalleryScene.hpp"
#include "gallery/GallerySession.hpp"
#include "ui/quickvault/MenuBarQuickVaultView.hpp"

namespace {

using namespace pelisk;

// Each scene shows the quick vault inside the tray's popup frame, over a session on a sample
// vault. The popup builder makes the desktop and the frame, opens the session with the frame as
// owner, puts the view into the frame and, if a query is given, types it into the search field.
// The scenes differ only in three inputs: unlocked or locked, the query, and the fingerprint flag.
// Item dates are counted from fixed times rather than the current clock, so an expiry stays the
// same number of days away.
VaultItemSummary item(const PeliskGallery::Fixture& f, const char* vi, const char* en, VaultItemCategory c,
                      const char* subtitle, int expiresInDays = 0) {
    VaultItemSummary s;
    s.id = Uuid::random();
    s.category = c;
    s.title = f.text(vi, en).toStdString();
    s.subtitle = subtitle;
    s.createdAt = Date::fromSeconds(1'790'000'000);
    s.updatedAt = s.createdAt;
    // Zero, the default, means no expiry date and no reminder.
    if (expiresInDays > 0) {
        // Widened to 64 bits before multiplying. For 5 days this adds 432,000 seconds to the
        // gallery's fixed time, well inside the 30-day reminder set below.
        s.expiresAt = Date::fromSeconds(PeliskGallery::fixedNowSeconds + std::int64_t{expiresInDays} * 86400);
        s.renewalReminderDays = 30;
    }
    return s;
}

// A session over a new vault with a few items of different kinds.
VaultSessionController* fixtureSession(const PeliskGallery::Fixture& f, QObject* owner, bool unlocked,
                                       bool fingerprint) {
    // One folder for the whole run, removed at program exit, with a separate vault file for each
    // language.
    static QTemporaryDir folder;
    const std::filesystem::path file = std::filesystem::path(folder.path().toStdString()) /
                                       ("QuickVault-" + f.language.toStdString() + ".pxvault");
    // Only the domain entry passes a number of days, so it is the one item that expires.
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
        owner, unlocked, fingerprint);
}

// The popup's own frame, as the tray builds it, on a plain desktop below the
// tray's corner.
QWidget* popupScene(const PeliskGallery::Fixture& f, bool unlocked, const char* query = nullptr,
                    bool fingerprint = false) {
    auto* desktop = new QWidget;
    desktop->setObjectName(QStringLiteral("galleryDesktop"));
    auto* layout = new QHBoxLayout(desktop);
    layout->setContentsMargins(0, 0, 12, 0);
    // Qt::Widget makes the frame an ordinary child of the desktop instead of a popup window of its
    // own, so it can be laid out and shown inside the scene.
    QFrame* frame = PeliskTrayIcon::makePopupFrame(desktop, Qt::Widget);
    VaultSessionController* session = fixtureSession(f, frame, unlocked, fingerprint);
    auto* view = new MenuBarQuickVaultView(
        MenuBarQuickVaultView::Parts::of(*session), {}, [] {}, frame);
    view->setLocale(f.locale);
    frame->layout()->addWidget(view);
    // Takes the free width on the left and pushes the frame to the right edge, 12 px in. AlignTop
    // keeps the frame at its own height.
    layout->addStretch(1);
    layout->addWidget(frame, 0, Qt::AlignTop);
    // The field is found by its object name and used without a null check, so a rename in the view
    // must be repeated here.
    if (query != nullptr)
        view->findChild<QLineEdit*>(QStringLiteral("quickVaultSearchField"))->setText(query);
    return desktop;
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

PELISK_GALLERY_SCENE(quickVaultLockedFingerprint, "quick-vault-locked-fingerprint") {
    return popupScene(fixture, false, nullptr, true);
}
