#pragma once

#include <libheif/heif.h>

/// Initialises libheif, which loads its codec plugins, on the first call; every later call
/// returns that first result. libheif stays initialised for the rest of the program.
const heif_error &initialiseLibheif();
