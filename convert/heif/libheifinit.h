#pragma once

#include <libheif/heif.h>

/// Initialises libheif, which loads its codec plugins, on the first call; every later call
/// returns that first result. libheif stays initialised for the rest of the program. With glibc,
/// also sets its allocator up for decoding.
const heif_error &initialiseLibheif();
