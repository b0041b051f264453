// The conversion helper's limits on Windows.
#include "helper/helperisolation.h"

#include <qt_windows.h>

#include <fcntl.h>
#include <io.h>
#include <stdio.h>

int takeProtocolOutput() {
    // Text mode would turn every line break into two characters.
    _setmode(_fileno(stdin), _O_BINARY);
    const int protocol = _dup(_fileno(stdout));
    _setmode(protocol, _O_BINARY);
    _dup2(_fileno(stderr), _fileno(stdout));
    return protocol;
}

qint64 physicalMemory() {
    MEMORYSTATUSEX status{};
    status.dwLength = sizeof(status);
    return GlobalMemoryStatusEx(&status) ? qint64(status.ullTotalPhys) : 0;
}

void lowerPriority() {
    SetPriorityClass(GetCurrentProcess(), BELOW_NORMAL_PRIORITY_CLASS);
}

bool limitProcess(qint64 bytes) {
    // Windows would otherwise hold a crashed process for its crash dialog.
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX);
    // The job is never closed: it ends with the process, which stays in it.
    const HANDLE job = CreateJobObjectW(nullptr, nullptr);
    if (!job)
        return false;
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    limits.BasicLimitInformation.LimitFlags =
        JOB_OBJECT_LIMIT_PROCESS_MEMORY | JOB_OBJECT_LIMIT_DIE_ON_UNHANDLED_EXCEPTION;
    limits.ProcessMemoryLimit = SIZE_T(bytes);
    return SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits,
                                   DWORD(sizeof(limits))) &&
           AssignProcessToJobObject(job, GetCurrentProcess());
}
