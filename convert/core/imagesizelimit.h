#pragma once

#include <QtGlobal>

// How large a photo this program converts. A few hundred bytes of a file can declare an image of
// billions of pixels; the size is checked before anything of that size is allocated.

#ifdef FUZZING_BUILD_MODE_UNSAFE_FOR_PRODUCTION
// Fuzz inputs declare large images in a few bytes; filling those would slow the fuzzer a
// hundredfold.
inline constexpr qint64 maxImagePixels = qint64(1024) * 1024;
#else
/// 16384 × 16384 (268 megapixels): room for the 200-megapixel photos (16320 × 12240) of the
/// largest phone sensors. Converting takes up to about 8 bytes a pixel at its peak (the decoder's
/// planes, the RGB image, the JPEG), so the largest photo needs about 2 GB.
inline constexpr qint64 maxImagePixels = qint64(16384) * 16384;
#endif

/// The most memory one image within maxImagePixels takes: 8 bytes a pixel, what 16-bit RGBA takes,
/// the deepest layout of the formats this program reads.
inline constexpr qint64 maxImageBytes = maxImagePixels * 8;

/// The largest file a photo within maxImagePixels can be: its image stored without compression
/// (compressed photos take less), and 64 MiB for what comes with it (EXIF, colour profile,
/// thumbnails).
inline constexpr qint64 maxPhotoFileBytes = maxImageBytes + (qint64(64) << 20);

/// For sizes told in megapixels.
inline constexpr qint64 pixelsPerMegapixel = 1000000;

/// Throws ConversionError, naming the size, when an image of `width` × `height` has more than
/// maxImagePixels or is wider or higher than a JPEG can be (65,500 pixels).
void checkImageSize(qint64 width, qint64 height);

/// Throws ConversionError, naming the size, when a file of `bytes` is larger than
/// maxPhotoFileBytes.
void checkPhotoFileSize(qint64 bytes);
