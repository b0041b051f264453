#pragma once

#include <QByteArray>
#include <QImage>
#include <QSize>
#include <QString>

/// What a generated HEIC file holds. Its picture is testPattern() (testpattern.h), or
/// `picture`.
struct HeicFixture {
    QSize size{64, 48};      ///< as displayed, after the rotation
    int bitDepth = 8;        ///< 8, 10 or 12
    bool alpha = false;      ///< adds an alpha plane that is fully transparent
    int rotation = 0;        ///< clockwise turn a viewer applies (0, 90, 180, 270): the pixels are
                             ///< stored turned back and an irot box records the turn
    bool mirrored = false;   ///< stored mirrored left to right, which an imir box undoes (only
                             ///< without a rotation)
    QByteArray exifItem{};   ///< the Exif item exactly as stored (see heifExifItem()), or none
    QByteArray iccProfile{}; ///< stored as the 'prof' colour profile, or none
    int nclxPrimaries = 0;   ///< colour primaries (ITU-T H.273) of an nclx profile; 0 leaves
                             ///< libheif's default (BT.709)
    int nclxTransfer = 13;   ///< transfer characteristics (ITU-T H.273) of the nclx profile: sRGB's
    bool nclxColours = false; ///< the pattern's sRGB colours stored as a camera would in the nclx
                              ///< colours: through linear light into BT.2020's primaries and the
                              ///< nclx curve (BT.709's, PQ or HLG), PQ and HLG with the pattern's
                              ///< white at reference white, 203 cd/m² (ITU-R BT.2408); otherwise
                              ///< the sRGB values are stored as they are
    int nclxMatrix = 6;       ///< matrix coefficients (ITU-T H.273) the YCbCr is coded with
    bool fullRange = true;    ///< YCbCr samples span 0..255 rather than 16..235
    int chroma = 420;         ///< chroma sampling of the coded YCbCr: 420, 422 or 444
    QSize tile{};             ///< stored as a grid of tiles of this size, as phones store photos
                              ///< (neither turned nor mirrored); empty: as one image
    int lastTileChroma = 0;   ///< chroma sampling of a grid's last tile when it differs from the
                              ///< others' (which makes the file broken)
    QImage picture{};         ///< stored instead of the pattern, as sRGB; `size` must be its size;
                              ///< a 16-bit one (Format_RGBX64) keeps deeper samples' precision;
                              ///< a float one (Format_RGBX32FPx4) holds linear light in sRGB's
                              ///< primaries, 1 being reference white, for nclxColours: HDR light
    QImage gainMap{};         ///< 8-bit grey (Format_Grayscale8): stored beside the picture as
                              ///< Apple's gain map, an auxiliary image of Apple's type (not with
                              ///< a turn), or as the gain map of `toneMap`
    QByteArray toneMap{};     ///< the data of an ISO 21496-1 tone-map item ('tmap') derived from
                              ///< the picture and `gainMap`, which then is no auxiliary image
    int slices = 1;           ///< slices each coded picture is cut into, as Sony and Canon cut
                              ///< theirs (libde265 1.0.11 decodes the second of two slices of
                              ///< a picture 128 samples high as zeros: make them larger)
    QByteArray preset{};  ///< x265's speed preset ("ultrafast" for large photos), or its default
    int primaryThumb = 0; ///< when set, the file names a thumbnail of the image, that fits in a
                          ///< square of this size, as its primary image (not with a grid)
};

/// A HEIC file made by libheif's HEVC encoder (x265). Stops the test program if encoding fails.
QByteArray makeHeic(const HeicFixture &fixture = {});

/// Writes `content` to a new file at `path`. Stops the test program if that fails.
void writeFixture(const QString &path, const QByteArray &content);

/// Writes makeHeic(fixture) to a new file at `path`.
void writeHeic(const QString &path, const HeicFixture &fixture = {});
