// Entry of pelix: no core files from the start; the process turns non-dumpable
// only once the reply is waiting, because the desktop program's peer check
// reads /proc/PID/exe, which a non-dumpable process hides from it.
#include <iostream>
#include <string>
#include <vector>

#include "PelixCLI.hpp"
#include "bridge/PelixUnixSocketTransport.hpp"
#include "native/plx_native.h"

int main(int argc, char** argv) {
    plx_harden_process(0);
    std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
    pelisk::PelixCLI::Setup setup;
    setup.socketPath = pelisk::PelixUnixSocketTransport::defaultSocketURL();
    setup.onReplyReadable = [] { plx_harden_process(1); };
    pelisk::PelixCLI cli(std::move(setup), std::cout, std::cerr);
    const int status = cli.main(args);
    std::cout.flush();
    return status;
}
