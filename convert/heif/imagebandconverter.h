#pragma once

#include "heif/bandpaste.h"

#include <array>
#include <future>

/// Converts a decoded image (a whole picture as stored) band by band, each on a thread of its
/// own while the encoder reads the band before, so that the conversion costs the encoder no time.
class ImageBandConverter final : public BandSource {
public:
    static constexpr int bandHeight = 8 * YCbCrPlanes::lumaBlock;

    /// The picture `image` shows once turned by `turn`, its samples converted as `format` says.
    ImageBandConverter(DecodedPlanes image, Turn turn, SampleFormat format);

    QSize picture() const { return _turn.of(_stored); }

    const PixelBand &nextBand() override;

private:
    std::future<PixelBand> convertAhead(int band) const;
    PixelBand convert(int band) const;

    DecodedPlanes _image;
    QSize _stored;
    Turn _turn;
    SampleFormat _format;
    std::array<BandBuffer, 2> _buffers;
    int _bandsTaken = 0;
    PixelBand _band;
    std::future<PixelBand> _next; ///< last: its thread ends before the rest goes
};
