#pragma once

#include "core/heifpointers.h"

#include <QByteArray>
#include <QString>

// The corpus's photos as tests read them with libheif, and what the iPhone 16 photo with Apple's
// gain map holds.

/// The iPhone 16 photo (iOS 18) with Apple's gain map and an ISO 21496-1 tone-map item, in the
/// corpus.
inline constexpr char16_t iphoneGainMapPhoto[] =
    u"libvips__libvips/test/test-suite/images/apple-heic-gainmap.heic";

/// Where `relative` lies in the corpus folder that VELTRIA_CORPUS names; empty when it names none.
QString corpusPath(const QString &relative);

/// A HEIF file read by libheif, with its primary image.
struct OpenedHeif {
    HeifContextPtr context;
    HeifImageHandlePtr primary;
};

/// The file at `path` as libheif reads it; null pointers when it can't.
OpenedHeif openHeif(const QString &path);

/// The iPhone 16 photo's tone-map item, byte for byte: its version, then ISO 21496-1's metadata.
QByteArray iphoneToneMapItem();
