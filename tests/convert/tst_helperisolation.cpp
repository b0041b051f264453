// The memory cap that the conversion helper puts on itself, tried on this process: an allocation
// past it must fail inside the process, where the helper turns it into the photo's failure.

#include "helper/helperisolation.h"

#include <QTest>

#include <new>

#ifdef Q_OS_WIN
#include <qt_windows.h>
#else
#include <sys/resource.h>
#endif

namespace {

constexpr qint64 gibibyte = qint64(1) << 30;

#ifdef Q_OS_WIN
bool runsUnderWine() {
    return GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr;
}
#endif

// Where an allocation goes, so that the compiler cannot leave it out.
char *volatile allocated = nullptr;

} // namespace

class TestHelperIsolation : public QObject {
    Q_OBJECT

private slots:
    // The cap stays on this process for the rest of its life, so this is its only test.
    void allocationPastTheCapFails() {
        const qint64 cap = 4 * gibibyte;
#ifdef VELTRIA_ADDRESS_SANITIZER
        QSKIP("AddressSanitizer's shadow memory leaves no room for an address-space limit.");
#endif
        QVERIFY(limitProcess(cap));
#ifdef Q_OS_WIN
        BOOL inJob = FALSE;
        QVERIFY(IsProcessInJob(GetCurrentProcess(), nullptr, &inJob));
        QVERIFY(inJob);
        // A crash ends the process at once, without Windows' crash dialog waiting for a click.
        QVERIFY(GetErrorMode() & SEM_NOGPFAULTERRORBOX);
        if (runsUnderWine())
            QSKIP("Wine puts the process in the job but keeps no memory limit of a job.");
        JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
        QVERIFY(QueryInformationJobObject(nullptr, JobObjectExtendedLimitInformation, &limits,
                                          DWORD(sizeof(limits)), nullptr));
        QCOMPARE(qint64(limits.ProcessMemoryLimit), cap);
#else
        rlimit limit{};
        QCOMPARE(getrlimit(RLIMIT_AS, &limit), 0);
        QVERIFY(limit.rlim_cur <= rlim_t(cap));
#endif
        QVERIFY_THROWS_EXCEPTION(std::bad_alloc, allocated = new char[size_t(2 * cap)]);
        delete[] allocated;
    }
};

QTEST_GUILESS_MAIN(TestHelperIsolation)
#include "tst_helperisolation.moc"
