#include "heif/heifbands.h"

#include "colour/hdrtosdr.h"
#include "heif/gridbanddecoder.h"
#include "heif/heifdecoding.h"
#include "heif/imagebandconverter.h"
#include "heif/tilegrid.h"

#include <QThread>

#include <algorithm>
#include <future>
#include <vector>

std::optional<PixelBands> decodeGridBands(HeifPhoto &photo, bool mayBeYCbCr,
                                          std::shared_ptr<const HdrToSdr> hdr,
                                          std::shared_ptr<GainMapSource> gainMap) {
    const std::optional<TileGrid> grid = plainGridOf(photo);
    if (!grid)
        return std::nullopt;
    // The first tile tells how the tiles are coded; the others must be coded alike. The tiles
    // beside it are decoded meanwhile, on the other cores, each reading the file for itself.
    std::vector<DecodedPlanes> firstTiles;
    std::optional<SampleFormat> format;
    if (mayBeYCbCr || hdr) {
        // HDR tiles as libheif's deep RGB where they can't be converted as coded.
        const heif_colorspace colorspace =
            hdr ? hdr->decodingColorspace() : heif_colorspace_undefined;
        const heif_chroma chroma = hdr ? hdr->decodingChroma() : heif_chroma_undefined;
        const auto decodeAsCoded = [&](HeifPhoto &from, int index) {
            return decodeTileAs(from, grid->storedTile(index), colorspace, chroma);
        };
        std::vector<std::future<DecodedPlanes>> beside;
        const int count = std::min(QThread::idealThreadCount(), grid->tilesPerBand());
        for (int index = 1; index < count; ++index) {
            beside.push_back(std::async(std::launch::async, [&, index] {
                HeifPhoto own(photo.content);
                return decodeAsCoded(own, index);
            }));
        }
        firstTiles.push_back(decodeAsCoded(photo, 0));
        for (std::future<DecodedPlanes> &tile : beside)
            firstTiles.push_back(tile.get());
        format = hdr ? SampleFormat::hdrOf(firstTiles.front(), hdr, std::move(gainMap))
                     : SampleFormat::ycbcrOf(firstTiles.front());
        if (!format)
            firstTiles.clear(); // the workers decode them again, to RGB
    }
    // HDR pixels in a layout of their own: decoding the photo whole tells what is wrong.
    if (!format && hdr)
        return std::nullopt;
    if (!format)
        format = SampleFormat::rgb();
    const bool ycbcr = format->ycbcr();
    return PixelBands{grid->picture(), ycbcr,
                      std::make_shared<GridBandDecoder>(photo.content, *grid, std::move(*format),
                                                        std::move(firstTiles))};
}

std::optional<PixelBands> decodeImageBands(HeifPhoto &photo, std::shared_ptr<const HdrToSdr> hdr,
                                           std::shared_ptr<GainMapSource> gainMap) {
    const heif_image_handle *primary = photo.primary.get();
    const std::optional<Turn> turn =
        plainTurnOf(photo.context.get(), heif_image_handle_get_item_id(primary));
    // Subsampled chroma of an odd size turns unevenly: libheif turns such pictures itself.
    const bool evenSize = heif_image_handle_get_width(primary) % 2 == 0 &&
                          heif_image_handle_get_height(primary) % 2 == 0;
    const bool turnHere = turn && (turn->degrees() == 0 || evenSize);
    DecodedPlanes image =
        // On every core: the slice threads of ffmpeg's decoder decoded a camera's 24 MP 4:4:4
        // photo in 0.48 s rather than 0.70-1.15 s on one of two cores.
        turnHere ? photo.decoders.decodeStored(primary, QThread::idealThreadCount())
                 : DecodedPlanes::owning(photo.decoders.decode(primary, heif_colorspace_undefined,
                                                               heif_chroma_undefined));
    std::optional<SampleFormat> format =
        hdr ? SampleFormat::hdrOf(image, std::move(hdr), std::move(gainMap))
            : SampleFormat::ycbcrOf(image);
    if (!format)
        return std::nullopt;
    const bool ycbcr = format->ycbcr();
    auto converter = std::make_shared<ImageBandConverter>(
        std::move(image), turnHere ? *turn : Turn(), std::move(*format));
    return PixelBands{converter->picture(), ycbcr, converter, true};
}
