#pragma once

// VELTRIA_ADDRESS_SANITIZER is defined in builds with AddressSanitizer, whose needs (terabytes of
// address space for its shadow memory, the process's own /proc entries at its end) the conversion
// helper's limits must leave room for.

#ifndef __has_feature // GCC names AddressSanitizer in __SANITIZE_ADDRESS__ only
#define __has_feature(feature) 0
#endif
#if defined(__SANITIZE_ADDRESS__) || __has_feature(address_sanitizer)
#define VELTRIA_ADDRESS_SANITIZER
#endif
