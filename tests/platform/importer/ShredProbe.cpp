// Shreds the file named by its argument, as the coordinator does after an
// import, so a test can watch the system calls under strace. Exit 0 when the
// file is gone.
#include <cstdio>

#include "platform/importer/ExportFile.hpp"

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    const auto identity = pelisk::ExportFile::identityAt(argv[1]);
    if (!identity) return 3;
    return pelisk::ExportFile::shred(argv[1], *identity) ? 0 : 1;
}
