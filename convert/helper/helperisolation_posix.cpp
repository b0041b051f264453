// The conversion helper's limits on Linux, macOS and the other Unix-like systems.
#include "helper/helperisolation.h"

#include <algorithm>

#include <sys/resource.h>
#include <unistd.h>

int takeProtocolOutput() {
    const int protocol = dup(STDOUT_FILENO);
    dup2(STDERR_FILENO, STDOUT_FILENO);
    return protocol;
}

qint64 physicalMemory() {
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long pageSize = sysconf(_SC_PAGESIZE);
    return pages > 0 && pageSize > 0 ? qint64(pages) * pageSize : 0;
}

void lowerPriority() {
    // The window's bursts of work come first; the helper still takes what the rest of the
    // system leaves.
    constexpr int helperNiceness = 10;
    setpriority(PRIO_PROCESS, 0, helperNiceness);
}

bool limitProcess(qint64 bytes) {
#ifdef VELTRIA_ADDRESS_SANITIZER
    // AddressSanitizer reserves terabytes of address space for its shadow memory at start.
    Q_UNUSED(bytes);
    return false;
#else
    // A crash ends a process here anyway; only the memory needs a limit. One set lower already
    // (ulimit -v) stays.
    rlimit limit{};
    if (getrlimit(RLIMIT_AS, &limit) != 0)
        return false;
    limit.rlim_cur = limit.rlim_max = std::min(rlim_t(bytes), limit.rlim_max);
    return setrlimit(RLIMIT_AS, &limit) == 0;
#endif
}
