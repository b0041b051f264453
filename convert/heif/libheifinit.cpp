#include "heif/libheifinit.h"

#ifdef __GLIBC__
#include <malloc.h>
#endif

const heif_error &initialiseLibheif() {
    static const heif_error result = [] {
#ifdef __GLIBC__
        // Decoding allocates and frees buffers of some hundred kilobytes for every tile, and a
        // photo's planes of many megabytes. glibc's defaults hand the heap back to the system and
        // fault it in again for every few tiles (a third of a 12 MP photo's decoding time), yet
        // keep freed planes in the heap for good; these thresholds do the opposite.
        mallopt(M_MMAP_THRESHOLD, 1 << 20);
        mallopt(M_TRIM_THRESHOLD, 32 << 20);
#endif
        // Never paired with heif_deinit(): libheif must not be torn down after exit().
        return heif_init(nullptr);
    }();
    return result;
}
