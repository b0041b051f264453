#include "decodedsamples.h"

QByteArray samplesOf(const DecodedPlanes &image) {
    QByteArray samples;
    if (image.nclx) {
        samples = QByteArray::number(image.nclx->color_primaries) + ' ' +
                  QByteArray::number(image.nclx->transfer_characteristics) + ' ' +
                  QByteArray::number(image.nclx->matrix_coefficients) + ' ' +
                  QByteArray::number(image.nclx->full_range_flag) + '\n';
    }
    samples += QByteArray::number(int(image.colorspace)) + ' ' +
               QByteArray::number(int(image.chroma)) + ' ' + QByteArray::number(image.bits) + '\n';
    const int bytes = (image.bits + 7) / 8;
    for (int i = 0; i < image.planeCount(); ++i) {
        const DecodedPlanes::Plane &plane = image.planes[size_t(i)];
        samples += QByteArray::number(plane.size.width()) + 'x' +
                   QByteArray::number(plane.size.height()) + '\n';
        for (int y = 0; plane.bits && y < plane.size.height(); ++y) {
            samples.append(reinterpret_cast<const char *>(plane.bits) + y * plane.stride,
                           plane.size.width() * bytes);
        }
    }
    return samples;
}

QByteArray samplesDecodedBy(const heif_image_handle *photo, const char *decoder,
                            std::optional<QPoint> tile) {
    HeifDecodingOptionsPtr options(heif_decoding_options_alloc());
    options->decoder_id = decoder;
    options->ignore_transformations = 1;
    heif_image *decoded = nullptr;
    const heif_error error =
        tile ? heif_image_handle_decode_image_tile(photo, &decoded, heif_colorspace_undefined,
                                                   heif_chroma_undefined, options.get(),
                                                   uint32_t(tile->x()), uint32_t(tile->y()))
             : heif_decode_image(photo, &decoded, heif_colorspace_undefined, heif_chroma_undefined,
                                 options.get());
    if (error.code != heif_error_Ok)
        return {};
    const HeifImagePtr image(decoded);
    return samplesOf(DecodedPlanes::of(image.get()));
}
