#include "libheifinit.h"

#ifdef __GLIBC__
#include <malloc.h>
#endif

const heif_error &initialiseLibheif() {
    static const heif_error result = [] {
#ifdef __GLIBC__
        // A decoded photo's planes are large and short-lived. glibc would raise its mmap threshold
        // to their size when they are freed and keep the next photo's in the heap for good, so a
        // batch would hold two photos' worth; with a fixed threshold each goes back when freed.
        mallopt(M_MMAP_THRESHOLD, 1 << 20);
#endif
        // Never paired with heif_deinit(): libheif must not be torn down after exit().
        return heif_init(nullptr);
    }();
    return result;
}
