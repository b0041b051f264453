#pragma once

#include <libheif/heif.h>

// The types of the image items this program decodes in ways of its own.

/// A grid of image items, its tiles, pasted together.
inline constexpr uint32_t gridItemType = heif_fourcc('g', 'r', 'i', 'd');
/// An HEVC-coded image.
inline constexpr uint32_t hevcItemType = heif_fourcc('h', 'v', 'c', '1');
