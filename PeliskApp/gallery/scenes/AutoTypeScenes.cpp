// The quick auto-type panel on a dark desktop: unlocked with its rows, a
// search that matches nothing, and locked.
#include <QFrame>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QVBoxLayout>
#include <filesystem>

#include "gallery/GalleryScene.hpp"
#include "gallery/GallerySession.hpp"
#include "ui/autotype/QuickSpotlightOverlayView.hpp"

namespace {

using namespace pelisk;

VaultItemSummary item(const PeliskGallery::Fixture& f, const char* vi, const char* en, VaultItemCategory c,
                      const char* subtitle, int age) {
    VaultItemSummary s;
    s.id = Uuid::random();
    s.category = c;
    s.title = f.text(vi, en).toStdString();
    s.subtitle = subtitle;
    s.createdAt = Date::fromSeconds(1'790'000'000 - age);
    s.updatedAt = s.createdAt;
    return s;
}

VaultSessionController* fixtureSession(const PeliskGallery::Fixture& f, QObject* owner, bool unlocked,
                                       bool fingerprint) {
    static QTemporaryDir folder;
    const std::filesystem::path file = std::filesystem::path(folder.path().toStdString()) /
                                       ("AutoType-" + f.language.toStdString() + ".pxvault");
    return PeliskGallery::openFixtureSession(
        file, f.language.toStdString(),
        {
            item(f, "Gmail cá nhân", "Personal Gmail", VaultItemCategory::login, "me@example.com", 0),
            item(f, "Ngân hàng trực tuyến", "Online banking", VaultItemCategory::login, "", 10),
            item(f, "Bảng điều khiển hosting", "Hosting panel", VaultItemCategory::hosting, "admin", 20),
            item(f, "Máy chủ Tokyo", "Tokyo server", VaultItemCategory::serverSSH, "root@203.0.113.7", 30),
            item(f, "CSDL bán hàng", "Sales database", VaultItemCategory::database, "db.example.com:5432",
                 40),
        },
        owner, unlocked, fingerprint);
}

// The panel over a plain desktop: it paints its own ground and takes the
// program's language from the session, whatever the system's locale.
QWidget* panelScene(const PeliskGallery::Fixture& f, bool unlocked, const char* query = nullptr,
                    bool fingerprint = false) {
    auto* frame = new QFrame;
    frame->setObjectName(QStringLiteral("autoTypeDesktop"));
    auto* layout = new QVBoxLayout(frame);
    VaultSessionController* session = fixtureSession(f, frame, unlocked, fingerprint);
    auto* view = new QuickSpotlightOverlayView(
        QuickSpotlightOverlayView::Parts::of(*session), f.text("Trình duyệt Firefox", "Firefox web browser"),
        [] {}, {}, frame);
    layout->addWidget(view, 0, Qt::AlignCenter);
    if (query != nullptr) view->findChild<QLineEdit*>(QStringLiteral("quickSpotlightSearch"))->setText(query);
    return frame;
}

}  // namespace

PELISK_GALLERY_SCENE(quickSpotlightUnlocked, "quick-spotlight-unlocked") {
    return panelScene(fixture, true);
}

PELISK_GALLERY_SCENE(quickSpotlightNoMatch, "quick-spotlight-no-match") {
    return panelScene(fixture, true, "zzzz");
}

PELISK_GALLERY_SCENE(quickSpotlightLocked, "quick-spotlight-locked") {
    return panelScene(fixture, false);
}

PELISK_GALLERY_SCENE(quickSpotlightLockedFingerprint, "quick-spotlight-locked-fingerprint") {
    return panelScene(fixture, false, nullptr, true);
}
