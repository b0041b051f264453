#include "libheifinit.h"

const heif_error &initialiseLibheif() {
    // Never paired with heif_deinit(): libheif must not be torn down after exit().
    static const heif_error result = heif_init(nullptr);
    return result;
}
