#pragma once
// How much memory a large allocation may take right now: the kernel's
// estimate of available memory, lowered to what the process's cgroup (and
// each cgroup above it) still allows. Linux only.
#include <cstdint>
#include <filesystem>
#include <optional>

namespace pelisk {

// Absent when neither /proc/meminfo nor a cgroup limit could be read.
std::optional<std::uint64_t> availableMemoryBytes();

// The same reading over another root (tests point it at a fake /proc and
// /sys/fs/cgroup tree).
std::optional<std::uint64_t> availableMemoryBytes(const std::filesystem::path& procRoot,
                                                  const std::filesystem::path& cgroupRoot);

}  // namespace pelisk
