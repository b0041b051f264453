#include "peakmemory.h"

#include <QtGlobal>

#ifdef Q_OS_UNIX
#include <sys/resource.h>
#elif defined(Q_OS_WIN)
#include <windows.h>
// After windows.h, which it needs.
#include <psapi.h>
#endif

double peakMemoryMiB() {
    constexpr double bytesPerMiB = 1024 * 1024;
#ifdef Q_OS_UNIX
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
#ifdef Q_OS_MACOS
    return double(usage.ru_maxrss) / bytesPerMiB; // bytes there
#else
    return double(usage.ru_maxrss) * 1024 / bytesPerMiB; // kilobytes
#endif
#elif defined(Q_OS_WIN)
    PROCESS_MEMORY_COUNTERS counters{};
    counters.cb = sizeof counters;
    if (!GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters))
        return 0;
    return double(counters.PeakWorkingSetSize) / bytesPerMiB;
#else
    return 0;
#endif
}
