#include "platform/terminal/SshAddKeyAgent.hpp"

#include <sys/socket.h>
#include <unistd.h>

#include <QPointer>
#include <QProcess>
#include <QSocketNotifier>
#include <QTimer>
#include <cerrno>

namespace pelisk {

namespace {

// One ssh-add run; deletes itself when it is over.
class AddKeyRequest final : public QObject {
public:
    AddKeyRequest(QObject* parent, SecureBytesRef key, SSHKeyAgent::Done done)
        : QObject(parent), key_(std::move(key)), done_(std::move(done)) {}
    ~AddKeyRequest() override {
        closeWriter();
        key_->wipe();
        if (process_ != nullptr && process_->state() != QProcess::NotRunning) {
            process_->disconnect(this);
            process_->kill();
            process_->waitForFinished(1000);  // reaps a killed child; never a running one
        }
    }

    void start(const QString& program, std::chrono::seconds lifetime, std::chrono::milliseconds timeout) {
        int pair[2];
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) return finish(false);
        writer_ = pair[0];
        const int reader = pair[1];

        process_ = new QProcess(this);
        process_->setProgram(program);
        process_->setArguments(
            {QStringLiteral("-t"), QString::number(lifetime.count()), QStringLiteral("-")});
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("SSH_ASKPASS_REQUIRE"), QStringLiteral("never"));
        env.remove(QStringLiteral("DISPLAY"));
        env.remove(QStringLiteral("WAYLAND_DISPLAY"));
        env.remove(QStringLiteral("SSH_ASKPASS"));
        process_->setProcessEnvironment(env);
        process_->setStandardOutputFile(QProcess::nullDevice());
        process_->setStandardErrorFile(QProcess::nullDevice());
        // Runs in the child after QProcess set up its channels: our socket
        // becomes standard input, and a new session leaves no terminal to
        // prompt on.
        process_->setChildProcessModifier([reader] {
            ::dup2(reader, STDIN_FILENO);
            ::setsid();
        });
        connect(process_, &QProcess::finished, this, [this](int code, QProcess::ExitStatus status) {
            finish(status == QProcess::NormalExit && code == 0);
        });
        connect(process_, &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
            if (error == QProcess::FailedToStart) finish(false);
        });
        process_->start(QIODevice::WriteOnly);
        ::close(reader);
        if (done_ == nullptr) return;  // failed to start
        process_->closeWriteChannel();

        auto* timer = new QTimer(this);
        timer->setSingleShot(true);
        connect(timer, &QTimer::timeout, this, [this] { process_->kill(); });
        timer->start(timeout);

        notifier_ = new QSocketNotifier(writer_, QSocketNotifier::Write, this);
        connect(notifier_, &QSocketNotifier::activated, this, &AddKeyRequest::writeSome);
        writeSome();
    }

    void cancel() { done_ = nullptr; }

private:
    void writeSome() {
        if (writer_ < 0) return;
        bool failed = false;
        bool complete = key_->withUnsafeBytes([&](ByteView bytes) {
            while (written_ < bytes.size()) {
                ssize_t n = ::send(writer_, bytes.data() + written_, bytes.size() - written_,
                                   MSG_NOSIGNAL | MSG_DONTWAIT);
                if (n > 0) {
                    written_ += static_cast<std::size_t>(n);
                } else if (n < 0 && errno == EINTR) {
                    continue;
                } else {
                    failed = !(n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK));
                    return false;
                }
            }
            return true;
        });
        // Done or broken: either way the buffer has nothing more to give.
        if (complete || failed) {
            closeWriter();
            key_->wipe();
        }
    }

    void closeWriter() {
        if (notifier_ != nullptr) {
            notifier_->setEnabled(false);
            delete notifier_;
            notifier_ = nullptr;
        }
        if (writer_ >= 0) {
            ::close(writer_);
            writer_ = -1;
        }
    }

    void finish(bool loaded) {
        closeWriter();
        key_->wipe();
        SSHKeyAgent::Done done = std::move(done_);
        done_ = nullptr;
        deleteLater();
        if (done) done(loaded);
    }

    SecureBytesRef key_;
    SSHKeyAgent::Done done_;
    QProcess* process_ = nullptr;
    QSocketNotifier* notifier_ = nullptr;
    int writer_ = -1;
    std::size_t written_ = 0;
};

}  // namespace

SshAddKeyAgent::SshAddKeyAgent(QString program, std::chrono::milliseconds timeout, QObject* parent)
    : QObject(parent), program_(std::move(program)), timeout_(timeout) {}

SshAddKeyAgent::~SshAddKeyAgent() {
    cancelAll();
}

void SshAddKeyAgent::addKey(SecureBytesRef key, std::chrono::seconds lifetime, Done done) {
    auto* request = new AddKeyRequest(this, std::move(key), std::move(done));
    request->start(program_, lifetime, timeout_);
}

void SshAddKeyAgent::cancelAll() {
    for (auto* request : findChildren<AddKeyRequest*>(Qt::FindDirectChildrenOnly)) {
        request->cancel();
        delete request;
    }
}

}  // namespace pelisk
