// Confinement to some folders on Linux, through Landlock (Linux 5.13 and later, where enabled).
#include "helper/helperisolation.h"

#include <QFile>

#include <cstdint>

#include <fcntl.h>
#include <linux/landlock.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

// Access rights by the Landlock version that brought them, as the kernel numbers them. Older
// kernel headers lack the later ones.
constexpr std::uint64_t fsRightsOfVersion1 = (1ULL << 13) - 1; // execute .. make a symlink
constexpr std::uint64_t fsRefer = 1ULL << 13;                  // version 2
constexpr std::uint64_t fsTruncate = 1ULL << 14;               // version 3
constexpr std::uint64_t fsIoctlDevice = 1ULL << 15;            // version 5
constexpr std::uint64_t netBindAndConnectTcp = (1ULL << 0) | (1ULL << 1);           // version 4
constexpr std::uint64_t scopeAbstractSocketsAndSignals = (1ULL << 0) | (1ULL << 1); // version 6

constexpr std::uint64_t readRights = LANDLOCK_ACCESS_FS_READ_FILE | LANDLOCK_ACCESS_FS_READ_DIR;
// Writing a JPEG: creating it (a named file, or an unnamed one given a name later), writing it,
// and removing it again when writing failed.
constexpr std::uint64_t writeRights = readRights | LANDLOCK_ACCESS_FS_WRITE_FILE |
                                      LANDLOCK_ACCESS_FS_MAKE_REG | LANDLOCK_ACCESS_FS_REMOVE_FILE |
                                      fsTruncate;

// landlock_ruleset_attr as the latest kernels take it; older ones take its beginning.
struct RulesetAttributes {
    std::uint64_t handledFs;
    std::uint64_t handledNet;
    std::uint64_t scoped;
};

class FileDescriptor {
public:
    explicit FileDescriptor(int fd)
        : fd(fd) {}
    ~FileDescriptor() {
        if (fd >= 0)
            close(fd);
    }
    FileDescriptor(const FileDescriptor &) = delete;
    FileDescriptor &operator=(const FileDescriptor &) = delete;

    const int fd;
};

int landlockVersion() {
    const long version =
        syscall(SYS_landlock_create_ruleset, nullptr, 0, LANDLOCK_CREATE_RULESET_VERSION);
    return version > 0 ? int(version) : 0;
}

RulesetAttributes handledBy(int version) {
    RulesetAttributes handled{fsRightsOfVersion1, 0, 0};
    if (version >= 2)
        handled.handledFs |= fsRefer;
    if (version >= 3)
        handled.handledFs |= fsTruncate;
    if (version >= 4)
        handled.handledNet = netBindAndConnectTcp;
    if (version >= 5)
        handled.handledFs |= fsIoctlDevice;
    if (version >= 6)
        handled.scoped = scopeAbstractSocketsAndSignals;
    return handled;
}

// Grants `rights` beneath `folder`; a folder that can't be opened gets none, and what the photo
// needs there then fails with the system's own message.
void allowBeneath(int ruleset, const QString &folder, std::uint64_t rights) {
    const FileDescriptor opened(open(QFile::encodeName(folder).constData(), O_PATH | O_CLOEXEC));
    if (opened.fd < 0)
        return;
    const landlock_path_beneath_attr rule{rights, opened.fd};
    syscall(SYS_landlock_add_rule, ruleset, LANDLOCK_RULE_PATH_BENEATH, &rule, 0);
}

} // namespace

bool confineToFolders(const QStringList &readable, const QString &writable) {
    const int version = landlockVersion();
    if (version == 0)
        return false;
    const RulesetAttributes handled = handledBy(version);
    const FileDescriptor ruleset(
        int(syscall(SYS_landlock_create_ruleset, &handled, sizeof(handled), 0)));
    if (ruleset.fd < 0)
        return false;
    for (const QString &folder : readable)
        allowBeneath(ruleset.fd, folder, readRights);
    allowBeneath(ruleset.fd, writable, writeRights & handled.handledFs);
#ifdef VELTRIA_ADDRESS_SANITIZER
    // LeakSanitizer reads the process's own entries in /proc at its end.
    allowBeneath(ruleset.fd, u"/proc/self"_qs, readRights);
#endif
    // Landlock asks for this, so that no program started later could gain rights (set-user-ID).
    if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0)
        return false;
    return syscall(SYS_landlock_restrict_self, ruleset.fd, 0) == 0;
}
