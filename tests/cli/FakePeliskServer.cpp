// Stand-in for the desktop program's end of the bridge, for the tool's tests:
// listens where pelix looks (XDG_RUNTIME_DIR), checks each peer, records what
// it saw and answers every request with the same reply file.
//
//   pelix_fake_server --reply FILE --record FILE [--count N] [--enforce] [--shared]
//
// --shared opens the folder and socket to other users, so that the peer check
// (not the file system) is what refuses them. Prints "ready" once listening.
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "bridge/PelixUnixSocketTransport.hpp"
#include "json/Json.hpp"

using namespace pelisk;
namespace transport = pelisk::PelixUnixSocketTransport;

int main(int argc, char** argv) {
    std::string replyFile, recordFile;
    int count = 1;
    bool enforce = false, shared = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--reply" && i + 1 < argc)
            replyFile = argv[++i];
        else if (arg == "--record" && i + 1 < argc)
            recordFile = argv[++i];
        else if (arg == "--count" && i + 1 < argc)
            count = std::stoi(argv[++i]);
        else if (arg == "--enforce")
            enforce = true;
        else if (arg == "--shared")
            shared = true;
    }
    std::stringstream reply;
    reply << std::ifstream(replyFile).rdbuf();

    const auto path = transport::defaultSocketURL();
    const int listenFD = transport::createListeningSocket(path);
    if (shared) {
        ::chmod(path.parent_path().c_str(), 0711);
        ::chmod(path.c_str(), 0666);
    }
    std::cout << "ready" << std::endl;

    std::ofstream record(recordFile, std::ios::app);
    for (int served = 0; served < count; ++served) {
        const int fd = ::accept(listenFD, nullptr, nullptr);
        if (fd < 0) continue;
        std::string answer = reply.str();
        try {
            const KernelVerifiedPeer peer = transport::verifySameUserPeer(fd, enforce);
            const Bytes line =
                transport::readLineFrame(fd, transport::requestCapBytes, std::chrono::seconds(5));
            record << "peer " << peer.uid << ' ' << peer.pid << ' ' << peer.executablePath << '\n'
                   << "request " << std::string(line.begin(), line.end()) << '\n';
        } catch (const PelixIPCError& refusal) {
            record << "refused " << refusal.errorDescription() << '\n';
            answer = encodeJson(PelixIPCResponse::refusal(refusal.errorDescription()));
        }
        record.flush();
        try {
            transport::writeAll(fd, asBytes(answer));
        } catch (const PelixIPCError&) {
        }
        ::close(fd);
    }
    transport::closeListeningSocket(listenFD);
    ::unlink(path.c_str());
    return 0;
}
