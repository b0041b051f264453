// Systems without a way for a process to confine itself to some folders (macOS has one, its
// sandbox, only through a private interface; Windows only for processes started in an app
// container).
#include "helper/helperisolation.h"

bool confineToFolders(const QStringList &, const QString &) {
    return false;
}
