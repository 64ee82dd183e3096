// The screenshot gallery: shows every registered scene in Vietnamese and
// English at 960 x 640 and 1440 x 900 and saves each as a PNG.
//   pelisk_gallery --out DIR [--scene NAME]...   exit 1 if Qt warned, a file
//                                               failed or an English screen
//                                               showed a Vietnamese text
//   pelisk_gallery --list
// Needs a display (the rig's Xvfb); it is a development tool, never installed.
#include <QAbstractAnimation>
#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QCursor>
#include <QDir>
#include <QElapsedTimer>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QLockFile>
#include <QPainter>
#include <QPlainTextEdit>
#include <QStringList>
#include <QStyleFactory>
#include <QTextEdit>
#include <QWindow>
#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>

#include "base/Translate.hpp"
#include "gallery/GalleryScene.hpp"
#include "i18n/PLXLocalizer.hpp"
#include "settings/InMemorySettingsStore.hpp"
#include "support/ShownTexts.hpp"
#include "support/SpinUntil.hpp"
#include "ui/LiquidAmbientBackdrop.hpp"
#include "ui/PeliskFonts.hpp"
#include "ui/PeliskViewText.hpp"

using namespace pelisk;

namespace PeliskGallery {

QString Fixture::text(const char* vietnamese, const char* english) const {
    return QString::fromUtf8(language == QLatin1String("vi") ? vietnamese : english);
}

QString Fixture::viewText(const QString& key) const {
    return PeliskViewText::lookup(key, locale);
}

namespace {
std::map<QString, SceneFactory>& registry() {
    static std::map<QString, SceneFactory> r;
    return r;
}
}  // namespace

bool registerScene(const QString& name, SceneFactory build) {
    registry()[name] = std::move(build);
    return true;
}

std::vector<Scene> scenes() {
    std::vector<Scene> out;
    for (const auto& [name, build] : registry()) out.push_back({name, build});
    return out;
}

}  // namespace PeliskGallery

namespace {

QStringList warnings;

void collect(QtMsgType type, const QMessageLogContext&, const QString& message) {
    if (type == QtDebugMsg || type == QtInfoMsg) return;
    warnings << message;
    std::fprintf(stderr, "Qt: %s\n", qPrintable(message));
}

// Whether a control is still easing in (a focus glow, a hover, a toast). A
// looping animation (a radar pulse) never ends; it is shown at its start.
bool animating(QWidget* window) {
    const auto animations = window->findChildren<QAbstractAnimation*>();
    return std::any_of(animations.begin(), animations.end(), [](const QAbstractAnimation* a) {
        return a->state() == QAbstractAnimation::Running && a->loopCount() >= 0;
    });
}

void finishEasing(QWidget* window) {
    for (auto* animation : window->findChildren<QAbstractAnimation*>()) {
        if (animation->state() == QAbstractAnimation::Running && animation->loopCount() >= 0)
            animation->setCurrentTime(animation->totalDuration());
    }
}

// Until the window is exposed and active (the window manager's focus, and
// with it the focus glow), with nothing easing in. Activation is asked for
// again while it has not come: one request can be lost while the window is
// being managed.
void settle(QWidget* window) {
    auto settled = [window] {
        return window->windowHandle() && window->windowHandle()->isExposed() && window->isActiveWindow() &&
               !animating(window);
    };
    QElapsedTimer timer;
    timer.start();
    qint64 asked = -1;
    pelisk::testing::EventLoopTurner loop;
    while (!settled() && timer.elapsed() < 20'000) {
        // Asked once the window is shown: a request before that is lost.
        const bool exposed = window->windowHandle() && window->windowHandle()->isExposed();
        if (exposed && !window->isActiveWindow() && (asked < 0 || timer.elapsed() - asked > 300)) {
            window->activateWindow();
            asked = timer.elapsed();
        }
        // What eases in is shown at its end, where it would come to rest.
        if (exposed && window->isActiveWindow()) finishEasing(window);
        loop.turn();
    }
    QCoreApplication::processEvents();
}

}  // namespace

int main(int argc, char** argv) {
    qInstallMessageHandler(collect);
    QApplication app(argc, argv);
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    // A text cursor that does not blink, so two drawings of a focused field agree.
    QApplication::setCursorFlashTime(0);
    PeliskFonts::installApplicationFont(app);

    QString out;
    QStringList only;
    bool list = false;
    const QStringList args = QApplication::arguments();
    for (qsizetype i = 1; i < args.size(); ++i) {
        if (args[i] == QLatin1String("--out") && i + 1 < args.size())
            out = args[++i];
        else if (args[i] == QLatin1String("--scene") && i + 1 < args.size())
            only << args[++i];
        else if (args[i] == QLatin1String("--list"))
            list = true;
        else {
            std::fprintf(stderr, "usage: pelisk_gallery --out DIR [--scene NAME]... | --list\n");
            return 2;
        }
    }
    if (list) {
        for (const auto& scene : PeliskGallery::scenes()) std::printf("%s\n", qPrintable(scene.name));
        return 0;
    }
    if (out.isEmpty() || !QDir().mkpath(out)) {
        std::fprintf(stderr, "pelisk_gallery: no output folder\n");
        return 2;
    }

    // Made now, so its own translation hook is in place before the scenes' are.
    pelisk::PLXLocalizer& sharedLocalizer = pelisk::PLXLocalizer::shared();
    const QSize sizes[] = {{960, 640}, {1440, 900}};
    const std::pair<const char*, const char*> languages[] = {{"vi", "vi_VN"}, {"en", "en_US"}};
    int failures = 0, written = 0;
    QStringList untranslated;
    const QString folders = QDir::temp().filePath(QStringLiteral("pelisk-gallery"));
    for (const auto& scene : PeliskGallery::scenes()) {
        if (!only.isEmpty() && !only.contains(scene.name)) continue;
        // The scene's vault folders have fixed names, since a scene may show
        // them; another gallery drawing the same scene (a second build tree)
        // waits until this one is done with them.
        QDir().mkpath(folders);
        QLockFile sceneLock(QDir(folders).filePath(scene.name + QStringLiteral(".lock")));
        sceneLock.setStaleLockTime(0);
        sceneLock.lock();
        for (const auto& [language, localeName] : languages) {
            // The scene's own language for the model's display names too, so
            // nothing is left over from the scene before.
            auto localizer = std::make_unique<pelisk::PLXLocalizer>(
                std::make_shared<pelisk::InMemorySettingsStore>(),
                pelisk::PLXLocalizer::defaultStringsDirectory(), std::vector<std::string>{language});
            sharedLocalizer.setLanguage(*pelisk::AppLanguage::fromRawValue(language), false);
            for (const QSize& size : sizes) {
                pelisk::PLXLocalizer* active = localizer.get();
                pelisk::setTranslateHook([active](std::string_view s) { return active->translate(s); });
                const QString folder = QDir(folders).filePath(QStringLiteral("%1/%2-%3x%4")
                                                                  .arg(scene.name, QLatin1String(language))
                                                                  .arg(size.width())
                                                                  .arg(size.height()));
                QDir(folder).removeRecursively();
                QDir().mkpath(folder);
                const PeliskGallery::Fixture fixture{QString::fromLatin1(language),
                                                     QLocale(QString::fromLatin1(localeName)), size, folder};
                QLocale::setDefault(fixture.locale);
                std::unique_ptr<QWidget> window(scene.build(fixture));
                window->setLocale(fixture.locale);
                // Still frames: the orbs held halfway through their motion.
                for (auto* backdrop : window->findChildren<LiquidAmbientBackdrop*>()) backdrop->freezeAt(0.5);
                if (auto* backdrop = qobject_cast<LiquidAmbientBackdrop*>(window.get()))
                    backdrop->freezeAt(0.5);
                // No frame of the window manager, so 1440 x 900 fits the screen whole.
                window->setWindowFlag(Qt::FramelessWindowHint);
                window->resize(size);
                // The pointer in the corner, over no control, so no hover shows.
                QCursor::setPos(0, 0);
                window->show();
                settle(window.get());
                window->resize(size);
                // A looping animation (a radar pulse) is shown at its start, so
                // two drawings agree.
                for (auto* animation : window->findChildren<QAbstractAnimation*>()) {
                    if (animation->loopCount() < 0 && animation->state() == QAbstractAnimation::Running) {
                        animation->pause();
                        animation->setCurrentTime(0);
                    }
                }
                QCoreApplication::processEvents();
                // Drawn until two drawings in a row agree at the asked size with
                // nothing easing in, so a state still arriving (the window
                // manager's focus or a configure of its own, a late layout) is
                // in. Events are handled between the two even when the process
                // got no time for the whole pause.
                auto draw = [&] {
                    QImage drawn(size, QImage::Format_ARGB32_Premultiplied);
                    drawn.fill(Qt::black);
                    window->render(&drawn);
                    return drawn;
                };
                QImage image = draw();
                for (int attempt = 0; attempt < 50; ++attempt) {
                    pelisk::testing::EventLoopTurner().turnFor(100);
                    if (window->size() != size) window->resize(size);
                    QImage again = draw();
                    if (again == image && window->size() == size && !animating(window.get())) break;
                    image = std::move(again);
                }
                if (fixture.language == QLatin1String("en"))
                    for (const QString& text : pelisk::testing::vietnameseTexts(window.get()))
                        untranslated << QStringLiteral("%1 (%2x%3): %4")
                                            .arg(scene.name)
                                            .arg(size.width())
                                            .arg(size.height())
                                            .arg(text);
                const QString file = QDir(out).filePath(QStringLiteral("%1-%2-%3x%4.png")
                                                            .arg(scene.name, fixture.language)
                                                            .arg(size.width())
                                                            .arg(size.height()));
                if (window->size() != size || !image.save(file, "PNG")) {
                    std::fprintf(stderr, "pelisk_gallery: could not write %s\n", qPrintable(file));
                    ++failures;
                } else {
                    ++written;
                }
                window->close();
                window.reset();
                QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
                pelisk::setTranslateHook(nullptr);
                QDir(folder).removeRecursively();
            }
        }
    }
    std::printf("pelisk_gallery: %d images in %s\n", written, qPrintable(out));
    if (written == 0) ++failures;
    if (const QStringList missing = PeliskViewText::missingKeys(); !missing.isEmpty()) {
        std::fprintf(stderr, "pelisk_gallery: %lld view texts have no string-table entry:\n",
                     static_cast<long long>(missing.size()));
        for (const QString& key : missing) std::fprintf(stderr, "  %s\n", qPrintable(key));
        ++failures;
    }
    if (!untranslated.isEmpty()) {
        std::fprintf(stderr, "pelisk_gallery: %lld Vietnamese texts on English screens:\n",
                     static_cast<long long>(untranslated.size()));
        for (const QString& text : untranslated) std::fprintf(stderr, "  %s\n", qPrintable(text));
        ++failures;
    }
    if (!warnings.isEmpty()) {
        std::fprintf(stderr, "pelisk_gallery: %lld warnings from Qt\n",
                     static_cast<long long>(warnings.size()));
        ++failures;
    }
    return failures == 0 ? 0 : 1;
}
