// macOS: Qt sets no birth time there, setattrlist() does, on file systems that keep one (APFS,
// HFS+).
#include "files/birthtime.h"

#include <QDateTime>
#include <QFileDevice>

#include <sys/attr.h>
#include <unistd.h>

#include <ctime>

bool setBirthTime(QFileDevice &file, const QDateTime &time) {
    attrlist attributes{};
    attributes.bitmapcount = ATTR_BIT_MAP_COUNT;
    attributes.commonattr = ATTR_CMN_CRTIME;
    // Whole seconds rounded down, so that a time before 1970 keeps a positive fraction.
    const qint64 msecs = time.toMSecsSinceEpoch();
    const qint64 seconds = msecs / 1000 - (msecs % 1000 < 0 ? 1 : 0);
    timespec birth{};
    birth.tv_sec = time_t(seconds);
    birth.tv_nsec = long((msecs - seconds * 1000) * 1000000);
    return fsetattrlist(file.handle(), &attributes, &birth, sizeof birth, 0) == 0;
}
