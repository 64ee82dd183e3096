/*
 * Carries signals out of the handler through a pipe: onSignal() writes one byte, the notifier
 * wakes drain(), and drain() emits once per byte. The handler reaches the pipe through gWriteFd,
 * so the pipe is opened before the handlers are installed and closed after they are removed.
 */
#include "app/TerminationSignalWatcher.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <QSocketNotifier>
#include <cerrno>
#include <stdexcept>

namespace pelisk {
namespace {

volatile sig_atomic_t gWriteFd = -1;

void onSignal(int number) {
    // write() may change errno, and the interrupted code may be about to read its own.
    const int saved = errno;
    const unsigned char byte = static_cast<unsigned char>(number);
    if (gWriteFd >= 0) {
        [[maybe_unused]] const ssize_t n = ::write(gWriteFd, &byte, 1);
    }
    errno = saved;
}

}  // namespace

TerminationSignalWatcher::TerminationSignalWatcher(std::vector<int> numbers, QObject* parent)
    : QObject(parent), numbers_(std::move(numbers)) {
    int fds[2];
    // Non-blocking at both ends: a full pipe cannot hang the handler, and the last read in drain()
    // returns instead of waiting.
    if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) throw std::runtime_error("pipe2 failed");
    readFd_ = fds[0];
    gWriteFd = fds[1];
    notifier_ = new QSocketNotifier(readFd_, QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, &TerminationSignalWatcher::drain);

    struct sigaction action {};
    action.sa_handler = &onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int number : numbers_) ::sigaction(number, &action, nullptr);
}

TerminationSignalWatcher::~TerminationSignalWatcher() {
    for (int number : numbers_) ::signal(number, SIG_DFL);
    const int writeFd = gWriteFd;
    gWriteFd = -1;
    ::close(writeFd);
    ::close(readFd_);
}

void TerminationSignalWatcher::drain() {
    unsigned char bytes[16];
    for (;;) {
        const ssize_t n = ::read(readFd_, bytes, sizeof bytes);
        // An empty pipe gives -1 here, which is the normal way out of the loop.
        if (n <= 0) break;
        for (ssize_t i = 0; i < n; ++i) emit terminationRequested(bytes[i]);
    }
}

}  // namespace pelisk
