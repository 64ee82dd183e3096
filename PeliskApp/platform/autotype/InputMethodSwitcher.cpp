#include "platform/autotype/InputMethodSwitcher.hpp"

#include <QPointer>
#include <QProcess>
#include <QTimer>

namespace pelisk {

namespace {

constexpr int kSettleMs = 25;
// A tool that hangs (a bus that does not answer) must not hold typing back.
constexpr int kToolTimeoutMs = 2000;

}  // namespace

InputMethodSwitcher::InputMethodSwitcher(QObject* parent) : QObject(parent) {}

InputMethodSwitcher::~InputMethodSwitcher() {
    // Last chance to give the user their input method back.
    if (kind_ == Kind::ibus && savedLayout_.isEmpty())
        QProcess::startDetached(QStringLiteral("ibus"), {QStringLiteral("engine"), savedEngine_});
    if (kind_ == Kind::ibus && !savedLayout_.isEmpty()) {
        // The layout after the engine; the values go as arguments, never into the script.
        const QString script = QStringLiteral("ibus engine \"$1\"; shift; setxkbmap \"$@\"");
        QProcess::startDetached(
            QStringLiteral("sh"),
            QStringList{QStringLiteral("-c"), script, QStringLiteral("sh"), savedEngine_} + savedLayout_);
    }
    if (kind_ == Kind::fcitx)
        QProcess::startDetached(QStringLiteral("fcitx5-remote"), {QStringLiteral("-o")});
}

void InputMethodSwitcher::run(const QString& program, const QStringList& arguments,
                              std::function<void(int, QString)> then) {
    auto* process = new QProcess(this);
    auto* timeout = new QTimer(process);
    timeout->setSingleShot(true);
    auto finish = std::make_shared<std::function<void(int, QString)>>(std::move(then));
    auto complete = [process, finish](int code) {
        if (!*finish) return;
        auto callback = std::move(*finish);
        *finish = nullptr;
        const QString out = QString::fromUtf8(process->readAllStandardOutput()).trimmed();
        process->deleteLater();
        callback(code, out);
    };
    connect(process, &QProcess::finished, this, [process, complete](int code, QProcess::ExitStatus status) {
        complete(status == QProcess::NormalExit ? code : -1);
        Q_UNUSED(process);
    });
    connect(process, &QProcess::errorOccurred, this, [complete](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart) complete(-1);
    });
    connect(timeout, &QTimer::timeout, this, [process, complete] {
        process->kill();
        complete(-1);
    });
    process->setStandardErrorFile(QProcess::nullDevice());
    timeout->start(kToolTimeoutMs);
    process->start(program, arguments);
}

void InputMethodSwitcher::switchToPlain(std::function<void()> done) {
    if (kind_ != Kind::none) return done();  // already switched by an earlier sequence
    run(QStringLiteral("ibus"), {QStringLiteral("engine")},
        [this, done = std::move(done)](int code, const QString& engine) mutable {
            if (code != 0 || engine.isEmpty()) return tryFcitx(std::move(done));
            // xkb: engines are plain keyboard layouts: nothing to transform.
            if (engine.startsWith(QLatin1String("xkb:"))) return done();
            run(QStringLiteral("setxkbmap"), {QStringLiteral("-query")},
                [this, engine, done = std::move(done)](int queried, const QString& query) mutable {
                    const QStringList layout = queried == 0 ? layoutArguments(query) : QStringList();
                    run(QStringLiteral("ibus"),
                        {QStringLiteral("engine"), QString::fromLatin1(kPlainIBusEngine)},
                        [this, engine, layout, done = std::move(done)](int switched, const QString&) mutable {
                            if (switched != 0) return done();
                            kind_ = Kind::ibus;
                            savedEngine_ = engine;
                            savedLayout_ = layout;
                            afterSettle(std::move(done));
                        });
                });
        });
}

void InputMethodSwitcher::tryFcitx(std::function<void()> done) {
    // fcitx5-remote prints 2 while an input method is active, 1 while inactive.
    run(QStringLiteral("fcitx5-remote"), {},
        [this, done = std::move(done)](int code, const QString& state) mutable {
            if (code != 0 || state != QLatin1String("2")) return done();
            run(QStringLiteral("fcitx5-remote"), {QStringLiteral("-c")},
                [this, done = std::move(done)](int closed, const QString&) mutable {
                    if (closed != 0) return done();
                    kind_ = Kind::fcitx;
                    afterSettle(std::move(done));
                });
        });
}

void InputMethodSwitcher::restore(std::function<void()> done) {
    if (!done) done = [] {};
    if (kind_ == Kind::none) return done();
    const Kind kind = kind_;
    const QString engine = savedEngine_;
    const QStringList layout = savedLayout_;
    kind_ = Kind::none;
    savedEngine_.clear();
    savedLayout_.clear();
    afterSettle([this, kind, engine, layout, done = std::move(done)]() mutable {
        auto finished = [done = std::move(done)](int, const QString&) { done(); };  // its result is ignored
        if (kind == Kind::fcitx)
            return run(QStringLiteral("fcitx5-remote"), {QStringLiteral("-o")}, std::move(finished));
        // The engine sets a layout of its own, or fails to: the one from before goes after it.
        run(QStringLiteral("ibus"), {QStringLiteral("engine"), engine},
            [this, layout, finished = std::move(finished)](int code, const QString& out) mutable {
                if (layout.isEmpty()) return finished(code, out);
                run(QStringLiteral("setxkbmap"), layout, std::move(finished));
            });
    });
}

QStringList InputMethodSwitcher::layoutArguments(const QString& query) {
    // Lines such as "layout:     de" and "variant:    nodeadkeys".
    QString layout, variant;
    for (const QString& line : query.split(QLatin1Char('\n'))) {
        const qsizetype colon = line.indexOf(QLatin1Char(':'));
        if (colon < 0) continue;
        const QString name = line.left(colon).trimmed();
        const QString value = line.mid(colon + 1).trimmed();
        if (name == QLatin1String("layout")) layout = value;
        if (name == QLatin1String("variant")) variant = value;
    }
    if (layout.isEmpty()) return {};
    QStringList arguments{QStringLiteral("-layout"), layout};
    if (!variant.isEmpty()) arguments << QStringLiteral("-variant") << variant;
    return arguments;
}

void InputMethodSwitcher::afterSettle(std::function<void()> done) {
    QTimer::singleShot(kSettleMs, this, std::move(done));
}

}  // namespace pelisk
