#include "colorprofile.h"

#include <QColorSpace>
#include <QPointF>
#include <QTest>

namespace {

// Chromaticities as libheif reports them with an nclx profile: white, red, green, blue.
struct Primaries {
    int code;
    QPointF white, red, green, blue;
};

const Primaries bt709{heif_color_primaries_ITU_R_BT_709_5,
                      {0.3127, 0.3290},
                      {0.640, 0.330},
                      {0.300, 0.600},
                      {0.150, 0.060}};
const Primaries displayP3{heif_color_primaries_SMPTE_EG_432_1,
                          {0.3127, 0.3290},
                          {0.680, 0.320},
                          {0.265, 0.690},
                          {0.150, 0.060}};
const Primaries bt2020{heif_color_primaries_ITU_R_BT_2020_2_and_2100_0,
                       {0.3127, 0.3290},
                       {0.708, 0.292},
                       {0.170, 0.797},
                       {0.131, 0.046}};

heif_color_profile_nclx nclx(const Primaries &primaries, int transfer) {
    heif_color_profile_nclx profile{};
    profile.version = 1;
    profile.color_primaries = heif_color_primaries(primaries.code);
    profile.transfer_characteristics = heif_transfer_characteristics(transfer);
    profile.color_primary_white_x = float(primaries.white.x());
    profile.color_primary_white_y = float(primaries.white.y());
    profile.color_primary_red_x = float(primaries.red.x());
    profile.color_primary_red_y = float(primaries.red.y());
    profile.color_primary_green_x = float(primaries.green.x());
    profile.color_primary_green_y = float(primaries.green.y());
    profile.color_primary_blue_x = float(primaries.blue.x());
    profile.color_primary_blue_y = float(primaries.blue.y());
    return profile;
}

QColorSpace space(const Primaries &primaries, QColorSpace::TransferFunction transfer,
                  float gamma = 0.0f) {
    return QColorSpace(primaries.white, primaries.red, primaries.green, primaries.blue, transfer,
                       gamma);
}

} // namespace

Q_DECLARE_METATYPE(heif_color_profile_nclx)

class TestColorProfile : public QObject {
    Q_OBJECT

private slots:
    void iccForNclx_data() {
        QTest::addColumn<heif_color_profile_nclx>("profile");
        QTest::addColumn<QColorSpace>("expected"); // invalid: no ICC profile

        using TF = QColorSpace::TransferFunction;
        QTest::newRow("Display P3") << nclx(displayP3, heif_transfer_characteristic_IEC_61966_2_1)
                                    << QColorSpace(QColorSpace::DisplayP3);
        QTest::newRow("P3, unspecified curve taken as sRGB")
            << nclx(displayP3, heif_transfer_characteristic_unspecified)
            << QColorSpace(QColorSpace::DisplayP3);
        QTest::newRow("BT.2020, linear")
            << nclx(bt2020, heif_transfer_characteristic_linear) << space(bt2020, TF::Linear);
        QTest::newRow("BT.2020, gamma 2.2")
            << nclx(bt2020, heif_transfer_characteristic_ITU_R_BT_470_6_System_M)
            << space(bt2020, TF::Gamma, 2.2f);
        QTest::newRow("BT.2020, gamma 2.8")
            << nclx(bt2020, heif_transfer_characteristic_ITU_R_BT_470_6_System_B_G)
            << space(bt2020, TF::Gamma, 2.8f);

        QTest::newRow("sRGB primaries need no profile")
            << nclx(bt709, heif_transfer_characteristic_IEC_61966_2_1) << QColorSpace();
        QTest::newRow("unspecified primaries")
            << nclx({heif_color_primaries_unspecified, {}, {}, {}, {}},
                    heif_transfer_characteristic_IEC_61966_2_1)
            << QColorSpace();
        QTest::newRow("PQ") << nclx(bt2020, heif_transfer_characteristic_ITU_R_BT_2100_0_PQ)
                            << QColorSpace();
        QTest::newRow("HLG") << nclx(bt2020, heif_transfer_characteristic_ITU_R_BT_2100_0_HLG)
                             << QColorSpace();
        QTest::newRow("BT.709 curve")
            << nclx(displayP3, heif_transfer_characteristic_ITU_R_BT_709_5) << QColorSpace();
    }
    void iccForNclx() {
        QFETCH(heif_color_profile_nclx, profile);
        QFETCH(QColorSpace, expected);
        const QByteArray icc = iccProfileForNclx(profile);
        if (!expected.isValid()) {
            QVERIFY(icc.isEmpty());
            return;
        }
        const QColorSpace embedded = QColorSpace::fromIccProfile(icc);
        QVERIFY(embedded.isValid());
        QCOMPARE(embedded, expected);
    }
};

QTEST_GUILESS_MAIN(TestColorProfile)
#include "tst_colorprofile.moc"
