#include "colorprofile.h"

#include <QColorSpace>
#include <QPointF>

#include <optional>

namespace {

struct Transfer {
    QColorSpace::TransferFunction function;
    float gamma = 0.0f;
};

std::optional<Transfer> qtTransfer(heif_transfer_characteristics transfer) {
    switch (transfer) {
    case heif_transfer_characteristic_unspecified: // untagged pixels are taken as sRGB
    case heif_transfer_characteristic_IEC_61966_2_1:
        return Transfer{QColorSpace::TransferFunction::SRgb};
    case heif_transfer_characteristic_linear:
        return Transfer{QColorSpace::TransferFunction::Linear};
    case heif_transfer_characteristic_ITU_R_BT_470_6_System_M:
        return Transfer{QColorSpace::TransferFunction::Gamma, 2.2f};
    case heif_transfer_characteristic_ITU_R_BT_470_6_System_B_G:
        return Transfer{QColorSpace::TransferFunction::Gamma, 2.8f};
    default:
        return {};
    }
}

} // namespace

QByteArray iccProfileForNclx(const heif_color_profile_nclx &nclx) {
    if (nclx.color_primaries == heif_color_primaries_ITU_R_BT_709_5 ||
        nclx.color_primaries == heif_color_primaries_unspecified) {
        return {};
    }
    const std::optional<Transfer> transfer = qtTransfer(nclx.transfer_characteristics);
    if (!transfer)
        return {};
    // libheif has already turned the primaries' code into chromaticities.
    const QColorSpace space(QPointF(nclx.color_primary_white_x, nclx.color_primary_white_y),
                            QPointF(nclx.color_primary_red_x, nclx.color_primary_red_y),
                            QPointF(nclx.color_primary_green_x, nclx.color_primary_green_y),
                            QPointF(nclx.color_primary_blue_x, nclx.color_primary_blue_y),
                            transfer->function, transfer->gamma);
    return space.isValid() ? space.iccProfile() : QByteArray();
}
