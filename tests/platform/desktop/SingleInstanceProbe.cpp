// Starts like the program does: the first start prints "first" and waits for
// an activation ("activated", exit 0); a later start asks the first one to
// come forward and exits 3 (4 when nobody answered).
#include <QCoreApplication>
#include <QTimer>
#include <cstdio>

#include "platform/desktop/SingleInstanceGuard.hpp"

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    pelisk::SingleInstanceGuard guard(argc > 1 ? std::filesystem::path(argv[1])
                                               : pelisk::SingleInstanceGuard::defaultFolder());
    if (!guard.claim()) return guard.notifyRunningInstance() ? 3 : 4;
    QObject::connect(&guard, &pelisk::SingleInstanceGuard::activationRequested, &app, [] {
        std::puts("activated");
        std::fflush(stdout);
        QCoreApplication::exit(0);
    });
    std::puts("first");
    std::fflush(stdout);
    QTimer::singleShot(30000, &app, [] { QCoreApplication::exit(5); });
    return app.exec();
}
