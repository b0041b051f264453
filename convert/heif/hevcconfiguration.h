#pragma once

#include <QByteArrayView>

#include <cstdint>

/// The payload of the hvcC property (HEVC decoder configuration: its parameter sets) that the
/// HEIF file `file` associates with its item `item`, found in the file's own boxes (meta, iprp,
/// ipco and ipma), which libheif doesn't give. Empty when the item has none, more than one, or
/// the boxes on the way don't fit in the file or in each other.
QByteArrayView hevcConfigurationOf(QByteArrayView file, uint32_t item);
