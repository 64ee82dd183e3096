#include "bridge/KernelVerifiedPeer.hpp"

#include <filesystem>

namespace pelisk {

std::string KernelVerifiedPeer::executableName() const {
    return std::filesystem::path(executablePath).filename().string();
}

}  // namespace pelisk
