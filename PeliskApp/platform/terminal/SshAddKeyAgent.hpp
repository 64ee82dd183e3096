#pragma once
// SSHKeyAgent through `ssh-add -t <lifetime> -`: the key travels only through
// a socket pair standing as ssh-add's standard input, written from the
// self-wiping buffer, never through an argument, the environment or a file.
// ssh-add runs in a session of its own (no terminal to prompt on) with
// SSH_ASKPASS_REQUIRE=never and no DISPLAY, so a key with a passphrase fails
// at once instead of asking; a request that has not finished within the
// time-out is killed and counts as not loaded. It finds the agent through the
// inherited SSH_AUTH_SOCK.
#include <QObject>
#include <QString>

#include "platform/terminal/SSHKeyAgent.hpp"

namespace pelisk {

class SshAddKeyAgent final : public QObject, public SSHKeyAgent {
    Q_OBJECT
public:
    explicit SshAddKeyAgent(QString program = QStringLiteral("/usr/bin/ssh-add"),
                            std::chrono::milliseconds timeout = std::chrono::seconds(10),
                            QObject* parent = nullptr);
    ~SshAddKeyAgent() override;

    void addKey(SecureBytesRef key, std::chrono::seconds lifetime, Done done) override;
    void cancelAll() override;

private:
    QString program_;
    std::chrono::milliseconds timeout_;
};

}  // namespace pelisk
