#include "colour/colorprofile.h"

#include "colour/chromaticities.h"
#include "colour/lcmspointers.h"

#include <QString>

#include <array>
#include <limits>

namespace {

// The curve that takes coded values of an SDR transfer characteristic back to linear light, as
// a parametric curve that viewers evaluate exactly; none for the HDR and log curves.
CmsToneCurvePtr linearisingCurve(heif_transfer_characteristics transfer) {
    // Little CMS's type 4, the form of sRGB's curve: (aX + b)^g from X = d on, cX below.
    const auto piecewise = [](double g, double a, double b, double c, double d) {
        const std::array<cmsFloat64Number, 5> parameters{g, a, b, c, d};
        return CmsToneCurvePtr(cmsBuildParametricToneCurve(nullptr, 4, parameters.data()));
    };
    const auto gamma = [](double g) {
        return CmsToneCurvePtr(cmsBuildGamma(nullptr, g));
    };
    switch (transfer) {
    case heif_transfer_characteristic_unspecified: // untagged pixels are taken as sRGB
    case heif_transfer_characteristic_IEC_61966_2_1:
        return piecewise(2.4, 1 / 1.055, 0.055 / 1.055, 1 / 12.92, 0.04045);
    // The camera curve of BT.709, BT.601 and BT.2020, V = 1.099 L^0.45 - 0.099 (4.5 L near
    // black), undone as colour-managed browsers undo it. xvYCC's and BT.1361's differ from it
    // only below black and above white, which a JPEG doesn't hold.
    case heif_transfer_characteristic_ITU_R_BT_709_5:
    case heif_transfer_characteristic_ITU_R_BT_601_6:
    case heif_transfer_characteristic_ITU_R_BT_2020_2_10bit:
    case heif_transfer_characteristic_ITU_R_BT_2020_2_12bit:
    case heif_transfer_characteristic_IEC_61966_2_4:
    case heif_transfer_characteristic_ITU_R_BT_1361:
        return piecewise(1 / 0.45, 1 / 1.099, 0.099 / 1.099, 1 / 4.5, 0.081);
    case heif_transfer_characteristic_SMPTE_240M: // V = 1.1115 L^0.45 - 0.1115 (4 L near black)
        return piecewise(1 / 0.45, 1 / 1.1115, 0.1115 / 1.1115, 1 / 4.0, 0.0912);
    case heif_transfer_characteristic_ITU_R_BT_470_6_System_M:
        return gamma(2.2);
    case heif_transfer_characteristic_ITU_R_BT_470_6_System_B_G:
        return gamma(2.8);
    case heif_transfer_characteristic_linear:
        return gamma(1.0);
    default:
        return nullptr;
    }
}

// The name viewers show for the profile.
QString descriptionOf(heif_color_primaries primaries, heif_transfer_characteristics transfer) {
    if (primaries == heif_color_primaries_SMPTE_EG_432_1 &&
        transfer == heif_transfer_characteristic_IEC_61966_2_1) {
        return u"Display P3"_qs;
    }
    return u"H.273 colour primaries %1, transfer characteristics %2"_qs.arg(int(primaries))
        .arg(int(transfer));
}

// Little CMS stamps a profile with the moment it was built. A fixed date instead gives the same
// colours the same bytes, and so the same photo the same JPEG, whenever it is converted.
void setFixedCreationDate(QByteArray &icc) {
    constexpr qsizetype dateAt = 24; // in the header: year, month, day, hours, minutes, seconds
    constexpr std::array<uint16_t, 6> date{2026, 1, 1, 0, 0, 0};
    if (icc.size() < dateAt + qsizetype(date.size()) * 2)
        return;
    for (size_t i = 0; i < date.size(); ++i) {
        icc[dateAt + qsizetype(i) * 2] = char(date[i] >> 8);
        icc[dateAt + qsizetype(i) * 2 + 1] = char(date[i] & 0xFF);
    }
}

bool setDescription(cmsHPROFILE profile, const QString &text) {
    const CmsMluPtr description(cmsMLUalloc(nullptr, 1));
    const std::wstring wide = text.toStdWString();
    return description && cmsMLUsetWide(description.get(), "en", "US", wide.c_str()) &&
           cmsWriteTag(profile, cmsSigProfileDescriptionTag, description.get());
}

} // namespace

QByteArray iccProfileFor(heif_color_primaries primaries, heif_transfer_characteristics transfer) {
    const bool unspecifiedPrimaries = primaries == heif_color_primaries_unspecified;
    if ((unspecifiedPrimaries || primaries == heif_color_primaries_ITU_R_BT_709_5) &&
        (transfer == heif_transfer_characteristic_IEC_61966_2_1 ||
         transfer == heif_transfer_characteristic_unspecified)) {
        return {};
    }
    // Unspecified primaries are taken as BT.709's, as libheif's conversions and viewers take them.
    const std::optional<Chromaticities> space =
        chromaticitiesOf(unspecifiedPrimaries ? heif_color_primaries_ITU_R_BT_709_5 : primaries);
    const CmsToneCurvePtr curve = linearisingCurve(transfer);
    if (!space || !curve)
        return {};
    const cmsCIExyY white{space->whiteX, space->whiteY, 1.0};
    const cmsCIExyYTRIPLE colorants{{space->redX, space->redY, 1.0},
                                    {space->greenX, space->greenY, 1.0},
                                    {space->blueX, space->blueY, 1.0}};
    std::array<cmsToneCurve *, 3> curves{curve.get(), curve.get(), curve.get()};
    // Little CMS adapts the colours to the D50 of the ICC's connection space by Bradford's
    // method, and records that adaptation (chad) for viewers that undo it.
    const CmsProfilePtr profile(cmsCreateRGBProfile(&white, &colorants, curves.data()));
    if (!profile || !setDescription(profile.get(), descriptionOf(primaries, transfer)))
        return {};
    QByteArray icc = iccBytesOf(profile.get());
    setFixedCreationDate(icc);
    return icc;
}

bool isUsableRgbProfile(QByteArrayView icc) {
    if (icc.isEmpty() || icc.size() > std::numeric_limits<cmsUInt32Number>::max())
        return false;
    const CmsProfilePtr profile(cmsOpenProfileFromMem(icc.data(), cmsUInt32Number(icc.size())));
    if (!profile || cmsGetColorSpace(profile.get()) != cmsSigRgbData)
        return false;
    // Building the transform reads every tag it takes (curves, colorants, lookup tables); Little
    // CMS drops from the tag directory any tag that lies outside the profile. The transform is
    // never used, so it is not optimised into a lookup table.
    const CmsProfilePtr srgb(cmsCreate_sRGBProfile());
    const CmsTransformPtr transform(cmsCreateTransform(
        profile.get(), TYPE_RGB_16, srgb.get(), TYPE_RGB_16,
        cmsGetHeaderRenderingIntent(profile.get()), cmsFLAGS_NOCACHE | cmsFLAGS_NOOPTIMIZE));
    return transform != nullptr;
}
