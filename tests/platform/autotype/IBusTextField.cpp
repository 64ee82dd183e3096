// A test-only Qt application standing in for a text field behind an input
// method: one window (named by its first argument) holding a line edit. Run
// with QT_IM_MODULE=ibus, every key goes through the IBus engine first (and
// with IBUS_ENABLE_SYNC_MODE=1, one key at a time, in the order they came).
// It prints, one line each:
//   ready <window id hex>     once the field has the keyboard focus
//   text <UTF-8 hex>          the field's committed text after every change
// A line "clear" on standard input empties the field.
#include <QApplication>
#include <QLineEdit>
#include <QSocketNotifier>
#include <QWindow>
#include <unistd.h>

#include <cstdio>

#include "support/ActivateWindow.hpp"

namespace {

void say(const QByteArray& line) {
    // Standard output is the pipe of the test that started us; what arrives
    // is only the tests' own sample text, never a vault's.
    std::fwrite(line.constData(), 1, static_cast<std::size_t>(line.size()), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const QString name = argc > 1 ? QString::fromUtf8(argv[1]) : QStringLiteral("field");
    QLineEdit field;
    field.setObjectName(QStringLiteral("ibusTextField"));
    field.setAccessibleName(name);
    field.setWindowTitle(name);
    field.resize(320, 40);
    QObject::connect(&field, &QLineEdit::textChanged,
                     [](const QString& text) { say("text " + text.toUtf8().toHex()); });
    bool ready = false;
    QObject::connect(&app, &QApplication::focusChanged, [&](QWidget*, QWidget* now) {
        if (ready || now != &field) return;
        ready = true;
        say("ready 0x" + QByteArray::number(static_cast<qulonglong>(field.windowHandle()->winId()), 16));
    });
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, [&] {
        char buffer[64];
        const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (n <= 0) return input.setEnabled(false);
        if (QByteArray(buffer, static_cast<int>(n)).contains("clear")) field.clear();
    });
    field.show();
    // The test waits for "ready"; if the focus never comes it times out.
    pelisk::testing::activateUntil(field, [&] { return field.hasFocus(); });
    return app.exec();
}
