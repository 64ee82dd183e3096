#pragma once
// Timing helpers and item builders shared by the store benchmarks.
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "model/VaultItem.hpp"

namespace pelisk::bench {

inline double millisecondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

inline double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

inline double percentile(std::vector<double> v, double p) {
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, static_cast<std::size_t>(p * static_cast<double>(v.size())))];
}

inline long peakRssKiB() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// Resident memory now (what the process settles at), from /proc/self/statm.
inline long currentRssKiB() {
    std::FILE* statm = std::fopen("/proc/self/statm", "re");
    if (statm == nullptr) return 0;
    long pages = 0, resident = 0;
    const int read = std::fscanf(statm, "%ld %ld", &pages, &resident);
    std::fclose(statm);
    return read == 2 ? resident * (sysconf(_SC_PAGESIZE) / 1024) : 0;
}

// A field of /proc/self/status in KiB ("VmRSS:", "VmHWM:"), or -1.
inline long statusKiB(const char* field) {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind(field, 0) == 0) return std::stol(line.substr(std::strlen(field)));
    }
    return -1;
}

// Starts VmHWM again from the resident memory now.
inline void resetPeak() {
    std::ofstream clear("/proc/self/clear_refs");
    clear << "5";
}

class ScratchDir {
public:
    ScratchDir() {
        std::string pattern = (std::filesystem::temp_directory_path() / "pelisk-bench-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp");
        path_ = pattern;
    }
    ~ScratchDir() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};

// A login of ordinary size: the summary's JSON is a few hundred bytes.
inline FullVaultItem benchItem(std::size_t n) {
    FullVaultItem item;
    auto& s = item.summary;
    s.id = Uuid::random();
    s.category = VaultItemCategory::login;
    s.title = "Account " + std::to_string(n) + " at example";
    s.subtitle = "user" + std::to_string(n) + "@example.com";
    s.primaryURL = "https://login.example" + std::to_string(n % 97) + ".com/signin";
    s.folder = "Work";
    s.tags = {"email", "work"};
    s.revision = 1;
    s.createdAt = Date::now();
    s.updatedAt = s.createdAt;
    item.secret.password = "correct-horse-battery-" + std::to_string(n);
    item.secret.notes = "Recovery questions are in the safe.";
    item.secret.details = LoginDetails{s.subtitle, {}};
    return item;
}

}  // namespace pelisk::bench
