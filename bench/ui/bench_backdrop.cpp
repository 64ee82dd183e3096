// Paint time of one frame of the moving backdrop behind a workspace-sized
// window (1440 x 900) with six glass cards, each holding a caption, a glass
// text field and a primary button: the whole window repainted through its
// backing store, as the animation does. Target: under 4 ms.
#include <QApplication>
#include <QElapsedTimer>
#include <QGridLayout>
#include <QLabel>
#include <QVBoxLayout>
#include <algorithm>
#include <cstdio>
#include <vector>

#include "ui/LiquidAmbientBackdrop.hpp"
#include "ui/LiquidGlassCard.hpp"
#include "ui/LiquidGlassFields.hpp"
#include "ui/LiquidGlassPrimaryButton.hpp"
#include "ui/PeliskFonts.hpp"

using namespace pelisk;

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    PeliskFonts::installApplicationFont(app);

    LiquidAmbientBackdrop window;
    auto* grid = new QGridLayout(&window);
    grid->setContentsMargins(48, 48, 48, 48);
    grid->setSpacing(40);
    for (int i = 0; i < 6; ++i) {
        auto* content = new QWidget;
        auto* column = new QVBoxLayout(content);
        column->setContentsMargins(0, 0, 0, 0);
        column->addWidget(new QLabel(QStringLiteral("Thẻ %1").arg(i + 1)));
        column->addWidget(
            new LiquidGlassTextField(QStringLiteral("Tìm kiếm"), QStringLiteral("magnifyingglass")));
        column->addWidget(
            new LiquidGlassPrimaryButton(QStringLiteral("Mở"), QStringLiteral("lock.open.fill")));
        column->addStretch(1);
        grid->addWidget(new LiquidGlassCard(24, 20, content), i / 3, i % 3);
    }
    window.resize(1440, 900);
    window.show();
    QCoreApplication::processEvents();

    // The first frames build the caches (blurred orbs, shadows, rims): not timed.
    for (int i = 0; i < 3; ++i) {
        window.freezeAt(i / 3.0);
        window.repaint();
    }
    constexpr int frames = 300;
    std::vector<double> ms;
    ms.reserve(frames);
    for (int i = 0; i < frames; ++i) {
        window.freezeAt(static_cast<double>(i) / frames);  // the orbs move every frame
        QElapsedTimer t;
        t.start();
        window.repaint();
        ms.push_back(static_cast<double>(t.nsecsElapsed()) / 1e6);
    }
    std::sort(ms.begin(), ms.end());
    double sum = 0;
    for (double v : ms) sum += v;
    // On a shared machine the fastest frames show the cost best; the others add waiting.
    std::printf(
        "backdrop frame, 1440x900, six cards: min %.2f ms, median %.2f ms, mean %.2f ms, p95 %.2f ms "
        "(target < 4 ms)\n",
        ms.front(), ms[frames / 2], sum / frames, ms[frames * 95 / 100]);
    return 0;
}
