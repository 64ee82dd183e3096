/* Process hardening: no core files, and on request no debugger. On Linux a
 * non-dumpable process also refuses ptrace attachment by other processes of
 * the same user (and hides /proc/PID/exe from them). */
#include "plx_native.h"

#include <sys/prctl.h>
#include <sys/resource.h>

int plx_harden_process(int flag) {
    struct rlimit none = {0, 0};
    int status = setrlimit(RLIMIT_CORE, &none) == 0 ? 0 : -1;
    if (flag != 0) {
        status = prctl(PR_SET_DUMPABLE, 0, 0, 0, 0) == 0 ? 0 : -1;
    }
    return status;
}
