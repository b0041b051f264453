#include "peakmemory.h"

#include <QtGlobal>

#ifdef Q_OS_UNIX
#include <sys/resource.h>
#endif

double peakMemoryMiB() {
#ifdef Q_OS_UNIX
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
#ifdef Q_OS_MACOS
    return double(usage.ru_maxrss) / (1024 * 1024); // bytes there
#else
    return double(usage.ru_maxrss) / 1024; // kilobytes
#endif
#else
    return 0;
#endif
}
