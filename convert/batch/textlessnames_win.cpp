#include "batch/textlessnames.h"

QFileInfoList filesNamedInNoText(const QString &) {
    return {};
}
