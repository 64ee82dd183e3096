#include <dirent.h>
#include <grp.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/ptrace.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "native/plx_native.h"

namespace {

constexpr uid_t kNobody = 65534;

// Runs body in a forked child and returns its exit code (-1 when it died of a
// signal), so process-wide changes never reach the test process.
int inChild(const std::function<int()>& body) {
    const pid_t child = fork();
    if (child < 0) return -2;
    if (child == 0) _exit(body());
    int status = 0;
    if (waitpid(child, &status, 0) != child) return -2;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Root passes every limit and permission check, so subjects run as nobody.
// A uid change clears the dumpable flag; it is set again so that only the
// code under test changes it.
bool becomeUnprivileged() {
    if (getuid() == 0) {
        if (setgroups(0, nullptr) != 0 || setgid(kNobody) != 0 || setuid(kNobody) != 0) return false;
        if (prctl(PR_SET_DUMPABLE, 1, 0, 0, 0) != 0) return false;
    }
    return getuid() != 0 && geteuid() != 0;
}

TEST(NativeMemory, SecureZeroClearsExactlyTheRangeAndIgnoresNullOrZero) {
    std::vector<std::uint8_t> buffer(8, 0xAA);
    plx_secure_zero(nullptr, 16);
    plx_secure_zero(buffer.data(), 0);
    EXPECT_EQ(buffer, std::vector<std::uint8_t>(8, 0xAA));
    plx_secure_zero(buffer.data() + 1, 6);
    EXPECT_EQ(buffer, (std::vector<std::uint8_t>{0xAA, 0, 0, 0, 0, 0, 0, 0xAA}));
}

TEST(NativeMemory, LockNullOrZeroReturnsZeroWithoutASystemCall) {
    // The kernel refuses an unmapped range, so 0 here means no call was made.
    EXPECT_EQ(plx_mlock(nullptr, 4096), 0);
    EXPECT_EQ(plx_munlock(nullptr, 4096), 0);
    std::uint8_t byte = 0;
    EXPECT_EQ(plx_mlock(&byte, 0), 0);
    EXPECT_EQ(plx_munlock(&byte, 0), 0);
}

TEST(NativeMemory, LockBeyondTheLimitIsRefusedAndMemoryStaysUsable) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "AddressSanitizer replaces mlock with a call that always succeeds";
#endif
    const int code = inChild([] {
        const struct rlimit small = {16 * 1024, 16 * 1024};
        if (setrlimit(RLIMIT_MEMLOCK, &small) != 0) return 10;
        if (!becomeUnprivileged()) return 11;
        const std::size_t size = 1 << 20;
        void* mapping = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (mapping == MAP_FAILED) return 12;
        auto* bytes = static_cast<std::uint8_t*>(mapping);
        if (plx_mlock(bytes, size) != -1) return 1;
        std::memset(bytes, 0x5A, size);
        for (std::size_t i = 0; i < size; i += 4096) {
            if (bytes[i] != 0x5A) return 2;
        }
        // Within the limit locking still works, and unlocking reports success.
        if (plx_mlock(bytes, 4096) != 0) return 3;
        if (plx_munlock(bytes, 4096) != 0) return 4;
        return 0;
    });
    EXPECT_EQ(code, 0);
}

int coreLimitAndDumpable(int flag) {
    struct rlimit core {};
    if (getrlimit(RLIMIT_CORE, &core) != 0) return 10;
    // A non-zero limit first, so that the change is visible.
    const rlim_t wanted =
        core.rlim_max == RLIM_INFINITY || core.rlim_max > (1u << 20) ? (1u << 20) : core.rlim_max;
    core.rlim_cur = wanted;
    if (setrlimit(RLIMIT_CORE, &core) != 0) return 11;
    const int dumpableBefore = prctl(PR_GET_DUMPABLE, 0, 0, 0, 0);
    if (plx_harden_process(flag) != 0) return 1;
    if (getrlimit(RLIMIT_CORE, &core) != 0 || core.rlim_cur != 0 || core.rlim_max != 0) return 2;
    const int dumpable = prctl(PR_GET_DUMPABLE, 0, 0, 0, 0);
    if (flag == 0 && dumpable != dumpableBefore) return 3;
    if (flag != 0 && dumpable != 0) return 4;
    // Calling again is harmless.
    if (plx_harden_process(flag) != 0) return 5;
    return 0;
}

TEST(NativeHarden, FlagZeroOnlyStopsCoreFiles) {
    EXPECT_EQ(inChild([] { return coreLimitAndDumpable(0); }), 0);
}

TEST(NativeHarden, FlagOneAlsoMakesTheProcessNonDumpable) {
    EXPECT_EQ(inChild([] { return coreLimitAndDumpable(1); }), 0);
    EXPECT_EQ(inChild([] { return becomeUnprivileged() ? coreLimitAndDumpable(1) : 11; }), 0);
}

// A child that crashes with a core-dumping signal in folder dir, after a core
// limit of 1 MiB and, when asked, the hardening. True when it left a core.
bool crashLeavesCore(const std::string& dir, int hardenFlag) {
    const pid_t child = fork();
    if (child < 0) return false;
    if (child == 0) {
        const struct rlimit some = {1u << 20, 1u << 20};
        if (chdir(dir.c_str()) != 0 || setrlimit(RLIMIT_CORE, &some) != 0) _exit(10);
        if (hardenFlag >= 0) plx_harden_process(hardenFlag);
        raise(SIGQUIT);
        _exit(11);
    }
    int status = 0;
    if (waitpid(child, &status, 0) != child || !WIFSIGNALED(status)) return false;
    bool fileLeft = false;
    if (DIR* folder = opendir(dir.c_str())) {
        while (const dirent* entry = readdir(folder)) {
            const std::string name = entry->d_name;
            if (name != "." && name != "..") {
                fileLeft = true;
                unlink((dir + "/" + name).c_str());
            }
        }
        closedir(folder);
    }
    return WCOREDUMP(status) || fileLeft;
}

TEST(NativeHarden, CrashAfterHardeningLeavesNoCore) {
    char pattern[] = "/tmp/plx-core-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::string dir = pattern;
    // Without hardening this machine must write a core, or the test shows nothing.
    const bool control = crashLeavesCore(dir, -1);
    std::ifstream corePattern("/proc/sys/kernel/core_pattern");
    std::string handler;
    std::getline(corePattern, handler);
    if (control) {
        EXPECT_FALSE(crashLeavesCore(dir, 1));
        // The core limit alone stops a core file (a handler program reads no limit).
        if (!handler.starts_with("|")) {
            EXPECT_FALSE(crashLeavesCore(dir, 0));
        }
    }
    rmdir(dir.c_str());
    if (!control) GTEST_SKIP() << "this machine writes no core files";
}

enum AttachResult { kAttached = 0, kRefused = 1 };

// An unprivileged process tries to attach to its own child of the same uid
// (allowed even under Yama's restricted mode), which hardens itself first when asked.
int attachToChild(bool harden) {
    if (!becomeUnprivileged()) return 11;
    int ready[2];
    if (pipe(ready) != 0) return 12;
    const pid_t target = fork();
    if (target < 0) return 13;
    if (target == 0) {
        close(ready[0]);
        if (harden && plx_harden_process(1) != 0) _exit(1);
        const char byte = 1;
        if (write(ready[1], &byte, 1) != 1) _exit(1);
        for (;;) pause();
    }
    close(ready[1]);
    char byte = 0;
    const bool started = read(ready[0], &byte, 1) == 1;
    int result = 14;
    if (started) {
        if (ptrace(PTRACE_ATTACH, target, nullptr, nullptr) == 0) {
            int status = 0;
            waitpid(target, &status, 0);
            ptrace(PTRACE_DETACH, target, nullptr, nullptr);
            result = kAttached;
        } else {
            result = errno == EPERM ? kRefused : 15;
        }
    }
    kill(target, SIGKILL);
    waitpid(target, nullptr, 0);
    return result;
}

TEST(NativeHarden, NonDumpableProcessRefusesADebugger) {
    const int control = inChild([] { return attachToChild(false); });
    if (control != kAttached) GTEST_SKIP() << "ptrace is not available here (" << control << ")";
    EXPECT_EQ(inChild([] { return attachToChild(true); }), kRefused);
}

}  // namespace
