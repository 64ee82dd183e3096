/*
 * Estimates how many bytes can still be used on Linux, as the smaller of the kernel's MemAvailable
 * figure and the room left under the process's cgroup limits. Either source may be missing, and
 * the other then decides alone; with neither there is no result. Both roots are parameters, so the
 * same code can read another directory tree.
 */
#include "base/AvailableMemory.hpp"

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>

namespace pelisk {
namespace fs = std::filesystem;

namespace {

std::optional<std::uint64_t> readNumber(const fs::path& file) {
    std::ifstream in(file);
    std::string word;
    // "max" is how cgroup v2 writes "no limit", so it counts as no number.
    if (!(in >> word) || word == "max") return std::nullopt;
    try {
        std::size_t used = 0;
        const unsigned long long value = std::stoull(word, &used);
        // stoull stops at the first non-digit, so "12ab" would pass as 12 without this test.
        if (used != word.size()) return std::nullopt;
        return value;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

std::optional<std::uint64_t> memAvailable(const fs::path& procRoot) {
    std::ifstream in(procRoot / "meminfo");
    std::string line;
    while (std::getline(in, line)) {
        if (!line.starts_with("MemAvailable:")) continue;
        // 13 is the length of "MemAvailable:"; the figure is in KiB, hence the factor 1024.
        std::istringstream fields(line.substr(13));
        std::uint64_t kib = 0;
        if (fields >> kib) return kib * 1024;
    }
    return std::nullopt;
}

// Room left under the unified (v2) hierarchy's limits of our cgroup and its
// ancestors, or under the v1 memory controller's limit.
std::optional<std::uint64_t> cgroupRoom(const fs::path& procRoot, const fs::path& cgroupRoot) {
    std::ifstream in(procRoot / "self" / "cgroup");
    std::string line;
    std::optional<std::uint64_t> room;
    const auto lower = [&room](std::uint64_t limit, std::uint64_t used) {
        // Usage can exceed a limit, and the unsigned difference would then wrap to a huge number.
        const std::uint64_t left = limit > used ? limit - used : 0;
        room = room ? std::min(*room, left) : left;
    };
    while (std::getline(in, line)) {
        const auto first = line.find(':');
        const auto second = line.find(':', first + 1);
        if (first == std::string::npos || second == std::string::npos) continue;
        const std::string controllers = line.substr(first + 1, second - first - 1);
        // The leading slash is dropped because joining an absolute path would replace cgroupRoot.
        fs::path relative = fs::path(line.substr(second + 1)).relative_path();
        if (controllers.empty()) {
            // A v2 line has no controllers ("0::/a/b"). An ancestor's limit binds too, so b, a and
            // the root are read in turn and the least room wins.
            for (fs::path at = cgroupRoot / relative;; at = at.parent_path()) {
                const auto limit = readNumber(at / "memory.max");
                const auto used = readNumber(at / "memory.current");
                if (limit && used) lower(*limit, *used);
                if (at == cgroupRoot || at.parent_path() == at ||
                    !at.string().starts_with(cgroupRoot.string()))
                    break;
            }
        } else if (controllers.find("memory") != std::string::npos) {
            const fs::path at = cgroupRoot / "memory" / relative;
            const auto limit = readNumber(at / "memory.limit_in_bytes");
            const auto used = readNumber(at / "memory.usage_in_bytes");
            if (limit && used) lower(*limit, *used);
        }
    }
    return room;
}

}  // namespace

std::optional<std::uint64_t> availableMemoryBytes(const fs::path& procRoot, const fs::path& cgroupRoot) {
    const auto system = memAvailable(procRoot);
    const auto cgroup = cgroupRoom(procRoot, cgroupRoot);
    if (system && cgroup) return std::min(*system, *cgroup);
    return system ? system : cgroup;
}

std::optional<std::uint64_t> availableMemoryBytes() {
    return availableMemoryBytes("/proc", "/sys/fs/cgroup");
}

}  // namespace pelisk
