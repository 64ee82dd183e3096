#pragma once
// The screenshot gallery's scenes. A scene is a named function that builds a
// top-level widget from a small fixture; the gallery shows each scene in every
// fixture language and size and saves what it shows.
//
// A screen joins by adding a file to PeliskApp/gallery/scenes/:
//
//   #include "gallery/GalleryScene.hpp"
//   PELISK_GALLERY_SCENE(unlockScreen, "unlock-screen") {
//       auto* view = new UnlockAndSetupView(...);
//       view->setWindowTitle(fixture.text("Mở khóa", "Unlock"));
//       return view;
//   }
#include <QLocale>
#include <QScrollArea>
#include <QScrollBar>
#include <QSize>
#include <QString>
#include <QTimer>
#include <QWidget>
#include <algorithm>
#include <functional>
#include <vector>

namespace PeliskGallery {

struct Fixture {
    QString language;  // "vi" or "en"
    QLocale locale;
    QSize size;
    // An empty folder of a fixed name for this scene, language and size, so
    // a path shown on screen is the same in every run.
    QString folder;

    // Sample data in the fixture's language (not a view's own fixed text).
    QString text(const char* vietnamese, const char* english) const;
    // A view's fixed text, looked up as the views do.
    QString viewText(const QString& key) const;
};

using SceneFactory = std::function<QWidget*(const Fixture&)>;

struct Scene {
    QString name;
    SceneFactory build;
};

// The one moment every scene is drawn at (14 March 2026, 09:30 UTC), so
// dates, countdowns and codes are the same in every run.
inline constexpr long long fixedNowSeconds = 1'773'480'600;

bool registerScene(const QString& name, SceneFactory build);

// Scrolls just far enough from the top for the widget named target to show
// with margin below it, and again whenever the layout moves it, so the result
// does not depend on when the window got its size or the widget was made.
inline void keepScrolledTo(QScrollArea* scroll, const QString& target, int margin) {
    if (scroll == nullptr) return;
    auto place = [scroll, target, margin] {
        QWidget* content = scroll->widget();
        QWidget* widget = content != nullptr ? content->findChild<QWidget*>(target) : nullptr;
        if (widget == nullptr) return;
        const int top = widget->mapTo(content, QPoint(0, 0)).y();
        const int wanted =
            std::min(top + widget->height() + margin - scroll->viewport()->height(), top - margin);
        QScrollBar* bar = scroll->verticalScrollBar();
        bar->setValue(std::clamp(wanted, bar->minimum(), bar->maximum()));
    };
    auto* timer = new QTimer(scroll);
    timer->setInterval(50);
    QObject::connect(timer, &QTimer::timeout, scroll, place);
    timer->start();
    place();
}
// In name order.
std::vector<Scene> scenes();

}  // namespace PeliskGallery

#define PELISK_GALLERY_SCENE(identifier, name)                         \
    static QWidget* identifier(const PeliskGallery::Fixture& fixture); \
    [[maybe_unused]] static const bool identifier##Registered =        \
        PeliskGallery::registerScene(name, identifier);                \
    static QWidget* identifier([[maybe_unused]] const PeliskGallery::Fixture& fixture)
