#pragma once
// Reads every readable mapping of another process (its heap with the freed
// blocks in it, stacks, the data of its libraries) through /proc/PID/mem and
// says where byte strings occur. Only places are reported, never the bytes.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "native/plx_native.h"

namespace pelisk::testing {

struct MemoryNeedle {
    std::string name;   // what it is, for the report
    std::string bytes;  // what to look for
};

struct MemoryHit {
    std::string needle;
    std::uintptr_t address = 0;
    std::string mapping;  // the mapping's path, or its kind ("[heap]", "anonymous")
    // The two bytes just before, as a UTF-16 unit: what kind of buffer it is.
    std::uint16_t precedingUnit = 0;
};

// The UTF-16 (little-endian) bytes of UTF-8 text.
inline std::string utf16Bytes(std::string_view utf8) {
    std::string out;
    for (std::size_t i = 0; i < utf8.size();) {
        const auto lead = static_cast<unsigned char>(utf8[i]);
        const std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        char32_t c = length == 1   ? lead
                     : length == 2 ? (lead & 0x1Fu)
                     : length == 3 ? (lead & 0x0Fu)
                                   : (lead & 0x07u);
        for (std::size_t k = 1; k < length && i + k < utf8.size(); ++k)
            c = (c << 6) | (static_cast<unsigned char>(utf8[i + k]) & 0x3Fu);
        i += length;
        const auto unit = [&out](char32_t u) {
            out.push_back(static_cast<char>(u & 0xFF));
            out.push_back(static_cast<char>((u >> 8) & 0xFF));
        };
        if (c >= 0x10000) {
            unit(0xD800 + ((c - 0x10000) >> 10));
            unit(0xDC00 + ((c - 0x10000) & 0x3FF));
        } else {
            unit(c);
        }
    }
    return out;
}

// Every place in pid's readable memory where a needle occurs.
inline std::vector<MemoryHit> scanProcessMemory(pid_t pid, const std::vector<MemoryNeedle>& needles,
                                                std::string* problem = nullptr) {
    std::vector<MemoryHit> hits;
    std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
    const int mem = ::open(("/proc/" + std::to_string(pid) + "/mem").c_str(), O_RDONLY | O_CLOEXEC);
    if (!maps || mem < 0) {
        if (problem) *problem = "cannot open the memory of process " + std::to_string(pid);
        if (mem >= 0) ::close(mem);
        return hits;
    }
    std::size_t longest = 1;
    for (const auto& n : needles) longest = std::max(longest, n.bytes.size());
    constexpr std::size_t chunk = std::size_t{8} << 20;
    std::vector<char> buffer(chunk + longest);
    std::size_t regionsRead = 0;
    std::string line;
    while (std::getline(maps, line)) {
        std::istringstream fields(line);
        std::string range, perms, offset, device, inode, path;
        fields >> range >> perms >> offset >> device >> inode;
        std::getline(fields >> std::ws, path);
        if (perms.empty() || perms[0] != 'r' || path == "[vvar]" || path == "[vsyscall]" ||
            path == "[vvar_vclock]")
            continue;
        const auto dash = range.find('-');
        const std::uintptr_t start = std::stoull(range.substr(0, dash), nullptr, 16);
        const std::uintptr_t end = std::stoull(range.substr(dash + 1), nullptr, 16);
        bool readAny = false;
        // Chunks overlap by the longest needle, so none is missed at a seam.
        std::size_t carried = 0;
        for (std::uintptr_t at = start; at < end;) {
            const std::size_t want = static_cast<std::size_t>(std::min<std::uintptr_t>(end - at, chunk));
            const ssize_t got = ::pread(mem, buffer.data() + carried, want, static_cast<off_t>(at));
            if (got <= 0) break;
            readAny = true;
            const std::size_t size = carried + static_cast<std::size_t>(got);
            const std::string_view view(buffer.data(), size);
            const std::uintptr_t base = at - carried;
            for (const auto& n : needles) {
                for (std::size_t p = view.find(n.bytes); p != std::string_view::npos;
                     p = view.find(n.bytes, p + 1)) {
                    // A hit wholly inside the carried bytes was found in the last chunk.
                    if (p + n.bytes.size() <= carried) continue;
                    MemoryHit hit{n.name, base + p, path.empty() ? "anonymous" : path, 0};
                    if (p >= 2)
                        hit.precedingUnit =
                            static_cast<std::uint16_t>(static_cast<unsigned char>(view[p - 2]) |
                                                       static_cast<unsigned char>(view[p - 1]) << 8);
                    hits.push_back(std::move(hit));
                }
            }
            carried = std::min(size, longest - 1);
            std::memmove(buffer.data(), buffer.data() + size - carried, carried);
            at += static_cast<std::uintptr_t>(got);
        }
        if (readAny) ++regionsRead;
    }
    plx_secure_zero(buffer.data(), buffer.size());
    ::close(mem);
    if (regionsRead == 0 && problem)
        *problem = "no mapping of process " + std::to_string(pid) + " could be read";
    return hits;
}

}  // namespace pelisk::testing
