#include "heif/imagebandconverter.h"

#include <algorithm>

ImageBandConverter::ImageBandConverter(DecodedPlanes image, Turn turn, SampleFormat format)
    : _image(std::move(image))
    , _stored(_image.size())
    , _turn(turn)
    , _format(std::move(format))
    , _buffers{BandBuffer(picture().width(), bandHeight, _format),
               BandBuffer(picture().width(), bandHeight, _format)}
    , _next(convertAhead(0)) {}

const PixelBand &ImageBandConverter::nextBand() {
    const int band = _bandsTaken++;
    Q_ASSERT(band * bandHeight < picture().height());
    _band = _next.get();
    if ((band + 1) * bandHeight < picture().height())
        _next = convertAhead(band + 1);
    return _band;
}

std::future<PixelBand> ImageBandConverter::convertAhead(int band) const {
    return std::async(std::launch::async, [this, band] { return convert(band); });
}

// Converts the `band`th band into one buffer, while the encoder reads the other.
PixelBand ImageBandConverter::convert(int band) const {
    const int top = band * bandHeight;
    const QSize size(picture().width(), std::min(bandHeight, picture().height() - top));
    const QRect part = _turn.storedPart(QRect(QPoint(0, top), size), _stored);
    const BandBuffer &buffer = _buffers[size_t(band) % _buffers.size()];
    pasteTurned({_image, part, part.topLeft(), _stored, _turn, top}, buffer, _format);
    return buffer.band(size, _format);
}
