#pragma once
// Turns SIGTERM and SIGHUP into a Qt signal on the GUI thread: the handler
// only writes the signal's number to a pipe, which a socket notifier reads.
// One watcher at a time per process.
#include <QObject>
#include <csignal>
#include <vector>

class QSocketNotifier;

namespace pelisk {

class TerminationSignalWatcher final : public QObject {
    Q_OBJECT
public:
    explicit TerminationSignalWatcher(std::vector<int> numbers = {SIGTERM, SIGHUP},
                                      QObject* parent = nullptr);
    // Puts the default handlers back.
    ~TerminationSignalWatcher() override;

signals:
    void terminationRequested(int signalNumber);

private:
    void drain();

    std::vector<int> numbers_;
    int readFd_ = -1;
    QSocketNotifier* notifier_ = nullptr;
};

}  // namespace pelisk
