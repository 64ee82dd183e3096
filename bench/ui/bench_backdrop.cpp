// Paint time of one frame of the moving backdrop behind a workspace-sized
// window (1440 x 900) with six glass cards, each holding a caption, a glass
// text field and a primary button: the orbs moved and what they changed
// repainted through the window's backing store, as the animation does.
// Target: under 4 ms. The whole window repainted (an expose, a resize) is
// reported beside it.
#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QGridLayout>
#include <QLabel>
#include <QVBoxLayout>
#include <algorithm>
#include <cstdio>
#include <ctime>
#include <vector>

#include "ui/LiquidAmbientBackdrop.hpp"
#include "ui/LiquidGlassCard.hpp"
#include "ui/LiquidGlassFields.hpp"
#include "ui/LiquidGlassPrimaryButton.hpp"
#include "ui/PeliskFonts.hpp"

using namespace pelisk;

namespace {

// This thread's processor time: what a frame costs without the waits for a
// processor that a shared machine adds.
double threadMilliseconds() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) / 1e6;
}

}  // namespace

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
    struct PaintCount : QObject {
        int paints = 0;
        bool eventFilter(QObject*, QEvent* e) override {
            if (e->type() == QEvent::Paint) ++paints;
            return false;
        }
    } count;
    window.installEventFilter(&count);

    constexpr int frames = 300;
    // Back and forth in steps of a hundredth: each moves both orbs by more than
    // a pixel, so every frame paints (the real motion's smaller steps paint
    // less often, and no more each time).
    auto phaseOf = [](int i) {
        const double t = (i % 200) / 100.0;
        return t <= 1 ? t : 2 - t;
    };
    std::vector<double> frame, frameProcessor, whole;
    int unpainted = 0;
    for (int i = 0; i < frames; ++i) {
        QElapsedTimer t;
        t.start();
        const double processorBefore = threadMilliseconds();
        window.freezeAt(phaseOf(i));
        const int before = count.paints;
        QCoreApplication::sendPostedEvents(&window, QEvent::UpdateRequest);
        frame.push_back(static_cast<double>(t.nsecsElapsed()) / 1e6);
        frameProcessor.push_back(threadMilliseconds() - processorBefore);
        if (count.paints == before) ++unpainted;
    }
    for (int i = 0; i < frames; ++i) {
        window.freezeAt(phaseOf(i));
        QCoreApplication::sendPostedEvents(&window, QEvent::UpdateRequest);
        QElapsedTimer t;
        t.start();
        window.repaint();
        whole.push_back(static_cast<double>(t.nsecsElapsed()) / 1e6);
    }
    // On a shared machine the fastest frames show the cost best; the others add waiting.
    auto report = [](const char* what, std::vector<double>& ms) {
        std::sort(ms.begin(), ms.end());
        double sum = 0;
        for (double v : ms) sum += v;
        const size_t n = ms.size();
        std::printf("%s: min %.2f ms, median %.2f ms, mean %.2f ms, p95 %.2f ms", what, ms.front(), ms[n / 2],
                    sum / static_cast<double>(n), ms[n * 95 / 100]);
    };
    report("backdrop frame, 1440x900, six cards", frame);
    std::printf(" (target < 4 ms)\n");
    report("  its processor time", frameProcessor);
    std::printf("\n");
    report("whole window repainted", whole);
    std::printf("\n");
    if (unpainted > 0) {
        std::printf("%d of %d frames painted nothing: the figures above do not hold\n", unpainted, frames);
        return 1;
    }
    return 0;
}
