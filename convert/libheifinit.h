#pragma once

#include <libheif/heif.h>

/// Initialises libheif, which loads its codec plugins, on the first call; every later call
/// returns that first result. libheif stays initialised for the rest of the program. With glibc,
/// also makes large blocks go back to the system as soon as they are freed.
const heif_error &initialiseLibheif();
