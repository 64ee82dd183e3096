#include "platform/desktop/SingleInstanceGuard.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <QLocalServer>
#include <QLocalSocket>
#include <QTimer>

#include "bridge/PelixUnixSocketTransport.hpp"
#include "store/AtomicFile.hpp"

namespace pelisk {

namespace {

const char* const kLockName = "instance.lock";
const char* const kSocketName = "instance.sock";
const QByteArray kActivate = "activate\n";

}  // namespace

std::filesystem::path SingleInstanceGuard::defaultFolder() {
    return PelixUnixSocketTransport::defaultSocketURL().parent_path();
}

SingleInstanceGuard::SingleInstanceGuard(std::filesystem::path folder, QObject* parent)
    : QObject(parent), folder_(std::move(folder)) {}

SingleInstanceGuard::~SingleInstanceGuard() {
    if (server_ != nullptr) {
        server_->close();  // removes our socket file
        delete server_;
    }
    if (lockFd_ >= 0) ::close(lockFd_);
}

bool SingleInstanceGuard::claim() {
    if (lockFd_ >= 0) return true;
    try {
        createPrivateDirectories(folder_);
    } catch (const std::exception&) {
        return false;
    }
    const std::string lockPath = (folder_ / kLockName).string();
    int fd = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return false;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return false;
    }
    lockFd_ = fd;

    // Holding the lock, any socket file left here is a dead instance's.
    const QString socketPath = QString::fromStdString((folder_ / kSocketName).string());
    QLocalServer::removeServer(socketPath);
    server_ = new QLocalServer;
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    server_->setMaxPendingConnections(4);
    // Without the socket a later start cannot reach us, but we still are the
    // running program: the lock alone keeps a second one out.
    if (server_->listen(socketPath)) {
        connect(server_, &QLocalServer::newConnection, this, &SingleInstanceGuard::acceptConnections);
    }
    return true;
}

void SingleInstanceGuard::acceptConnections() {
    while (QLocalSocket* peer = server_->nextPendingConnection()) {
        peer->setParent(this);
        peer->setReadBufferSize(kActivate.size());
        auto handle = [this, peer] {
            if (peer->bytesAvailable() < kActivate.size()) return;
            if (peer->read(kActivate.size()) == kActivate) emit activationRequested();
            peer->disconnectFromServer();
        };
        connect(peer, &QLocalSocket::readyRead, this, handle);
        connect(peer, &QLocalSocket::disconnected, peer, &QObject::deleteLater);
        // A peer that says nothing is not kept.
        QTimer::singleShot(2000, peer, [peer] {
            peer->abort();
            peer->deleteLater();
        });
        handle();
    }
}

bool SingleInstanceGuard::notifyRunningInstance(int timeoutMs) {
    QLocalSocket socket;
    socket.connectToServer(QString::fromStdString((folder_ / kSocketName).string()));
    if (!socket.waitForConnected(timeoutMs)) return false;
    socket.write(kActivate);
    bool sent = socket.waitForBytesWritten(timeoutMs);
    socket.disconnectFromServer();
    if (socket.state() != QLocalSocket::UnconnectedState) socket.waitForDisconnected(timeoutMs);
    return sent;
}

}  // namespace pelisk
