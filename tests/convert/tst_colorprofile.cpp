#include "colour/colorprofile.h"
#include "colour/lcmspointers.h"
#include "heicfixture.h"
#include "heif/heifdecoder.h"
#include "jpeg/jpegencoder.h"
#include "jpegcheck.h"
#include "jpegsegments.h"

#include <QBuffer>
#include <QColorSpace>
#include <QMatrix4x4>
#include <QTest>
#include <QtEndian>

#include <array>
#include <cmath>

namespace {

// ITU-T H.273's table of colour primaries: red, green, blue and white (x, y).
struct Primaries {
    int code;
    const char *name;
    std::array<QPointF, 4> points;
};
const std::array<Primaries, 11> allPrimaries{{
    {1, "BT.709", {{{0.640, 0.330}, {0.300, 0.600}, {0.150, 0.060}, {0.3127, 0.3290}}}},
    {4, "BT.470 M", {{{0.67, 0.33}, {0.21, 0.71}, {0.14, 0.08}, {0.310, 0.316}}}},
    {5, "BT.601 625", {{{0.64, 0.33}, {0.29, 0.60}, {0.15, 0.06}, {0.3127, 0.3290}}}},
    {6, "BT.601 525", {{{0.630, 0.340}, {0.310, 0.595}, {0.155, 0.070}, {0.3127, 0.3290}}}},
    {7, "SMPTE 240M", {{{0.630, 0.340}, {0.310, 0.595}, {0.155, 0.070}, {0.3127, 0.3290}}}},
    {8, "generic film", {{{0.681, 0.319}, {0.243, 0.692}, {0.145, 0.049}, {0.310, 0.316}}}},
    {9, "BT.2020", {{{0.708, 0.292}, {0.170, 0.797}, {0.131, 0.046}, {0.3127, 0.3290}}}},
    {10, "XYZ", {{{1.0, 0.0}, {0.0, 1.0}, {0.0, 0.0}, {1.0 / 3, 1.0 / 3}}}},
    {11, "DCI-P3", {{{0.680, 0.320}, {0.265, 0.690}, {0.150, 0.060}, {0.314, 0.351}}}},
    {12, "Display P3", {{{0.680, 0.320}, {0.265, 0.690}, {0.150, 0.060}, {0.3127, 0.3290}}}},
    {22, "EBU 3213", {{{0.630, 0.340}, {0.295, 0.605}, {0.155, 0.077}, {0.3127, 0.3290}}}},
}};

// The SDR transfer curves, with the linear light their coded 0.5 and 0.05 stand for.
struct Transfer {
    int code;
    const char *name;
    double half, twentieth;
};
const std::array<Transfer, 12> allTransfers{{
    {1, "BT.709", 0.25959, 0.05 / 4.5},
    {2, "unspecified, as sRGB", 0.21404, 0.0039359},
    {4, "gamma 2.2", 0.21764, 0.0013732},
    {5, "gamma 2.8", 0.14359, 0.00022757},
    {6, "BT.601", 0.25959, 0.05 / 4.5},
    {7, "SMPTE 240M", 0.26504, 0.05 / 4},
    {8, "linear", 0.5, 0.05},
    {11, "xvYCC", 0.25959, 0.05 / 4.5},
    {12, "BT.1361", 0.25959, 0.05 / 4.5},
    {13, "sRGB", 0.21404, 0.0039359},
    {14, "BT.2020 10-bit", 0.25959, 0.05 / 4.5},
    {15, "BT.2020 12-bit", 0.25959, 0.05 / 4.5},
}};

const Primaries &primariesOf(int code) {
    for (const Primaries &primaries : allPrimaries) {
        if (primaries.code == code)
            return primaries;
    }
    qFatal("no primaries %d", code);
}

// The colours an ICC profile's red, green, blue and white stand for in the profile connection
// space (XYZ under D50, white's Y = 1): the primaries' XYZ, adapted from their white by
// Bradford's method as ICC v4 prescribes. Worked out here with Qt's matrices.
std::array<QVector3D, 4> expectedXyz(const Primaries &primaries) {
    const auto xyz = [](QPointF xy) {
        return QVector3D(float(xy.x()), float(xy.y()), float(1 - xy.x() - xy.y()));
    };
    const auto columns = [](QVector3D a, QVector3D b, QVector3D c) {
        return QMatrix4x4(a.x(), b.x(), c.x(), 0, a.y(), b.y(), c.y(), 0, a.z(), b.z(), c.z(), 0, 0,
                          0, 0, 1);
    };
    const auto diagonal = [](QVector3D v) {
        return QMatrix4x4(v.x(), 0, 0, 0, 0, v.y(), 0, 0, 0, 0, v.z(), 0, 0, 0, 0, 1);
    };
    const QPointF whitePoint = primaries.points[3];
    const QVector3D white = xyz(whitePoint) / float(whitePoint.y());
    const QMatrix4x4 chromaticities =
        columns(xyz(primaries.points[0]), xyz(primaries.points[1]), xyz(primaries.points[2]));
    const QMatrix4x4 toXyz = chromaticities * diagonal(chromaticities.inverted().map(white));
    const QMatrix4x4 cone(0.8951f, 0.2664f, -0.1614f, 0, -0.7502f, 1.7135f, 0.0367f, 0, 0.0389f,
                          -0.0685f, 1.0296f, 0, 0, 0, 0, 1);
    const QVector3D d50(0.9642f, 1.0f, 0.8249f);
    const QMatrix4x4 adapt =
        cone.inverted() * diagonal(cone.map(d50) / cone.map(white)) * cone * toXyz;
    return {adapt.map({1, 0, 0}), adapt.map({0, 1, 0}), adapt.map({0, 0, 1}), adapt.map({1, 1, 1})};
}

// Where `icc` takes red, green, blue, white and two greys in the profile connection space,
// read back by Little CMS; empty when it can't.
QList<QVector3D> mappedByProfile(const QByteArray &icc) {
    const CmsProfilePtr profile(
        cmsOpenProfileFromMem(icc.constData(), cmsUInt32Number(icc.size())));
    const CmsProfilePtr xyz(cmsCreateXYZProfile());
    const CmsTransformPtr transform(
        profile ? cmsCreateTransform(profile.get(), TYPE_RGB_DBL, xyz.get(), TYPE_XYZ_DBL,
                                     INTENT_RELATIVE_COLORIMETRIC, cmsFLAGS_NOOPTIMIZE)
                : nullptr);
    if (!transform)
        return {};
    const std::array<std::array<double, 3>, 6> rgb{
        {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {1, 1, 1}, {0.5, 0.5, 0.5}, {0.05, 0.05, 0.05}}};
    QList<QVector3D> mapped;
    for (const auto &colour : rgb) {
        cmsCIEXYZ result{};
        cmsDoTransform(transform.get(), colour.data(), &result, 1);
        mapped.append(QVector3D(float(result.X), float(result.Y), float(result.Z)));
    }
    return mapped;
}

// Empty when `icc` maps red, green, blue and white to the XYZ that `primaries` mean (within
// 0.005) and greys to the luminance that `transfer` gives them; otherwise what differs.
QString profileMismatch(const QByteArray &icc, const Primaries &primaries,
                        const Transfer &transfer) {
    const QList<QVector3D> mapped = mappedByProfile(icc);
    if (mapped.isEmpty())
        return u"Little CMS can't read the profile"_qs;
    const std::array<QVector3D, 4> expected = expectedXyz(primaries);
    const char *names[] = {"red", "green", "blue", "white"};
    QStringList found;
    for (size_t i = 0; i < expected.size(); ++i) {
        const QVector3D difference = mapped[qsizetype(i)] - expected[i];
        if (std::max({std::abs(difference.x()), std::abs(difference.y()),
                      std::abs(difference.z())}) > 0.005f) {
            found.append(u"%1 at (%2, %3, %4)"_qs.arg(QLatin1StringView(names[i]))
                             .arg(mapped[qsizetype(i)].x())
                             .arg(mapped[qsizetype(i)].y())
                             .arg(mapped[qsizetype(i)].z()));
        }
    }
    const double white = mapped[3].y();
    const double half = mapped[4].y() / white, twentieth = mapped[5].y() / white;
    if (std::abs(half - transfer.half) > 0.002 || std::abs(twentieth - transfer.twentieth) > 0.0005)
        found.append(u"greys at %1 and %2"_qs.arg(half).arg(twentieth));
    return found.join(u"; "_qs);
}

QByteArray profileFor(int primaries, int transfer) {
    return iccProfileFor(heif_color_primaries(primaries), heif_transfer_characteristics(transfer));
}

// `icc` with the offset of its first tag of `signature` moved 1.8 GB on by one flipped byte.
QByteArray withTagPointingAway(QByteArray icc, const char *signature) {
    const quint32 count = qFromBigEndian<quint32>(icc.constData() + 128);
    for (quint32 i = 0; i < count; ++i) {
        const qsizetype entry = 132 + qsizetype(i) * 12;
        if (icc.mid(entry, 4) == signature) {
            icc[entry + 4] = char(icc[entry + 4] ^ 0x6B);
            return icc;
        }
    }
    qFatal("The profile has no %s tag", signature);
}

} // namespace

class TestColorProfile : public QObject {
    Q_OBJECT

private slots:
    // Every pair of H.273 primaries and SDR transfer curve that isn't sRGB gets a profile that
    // shows its colours as they are.
    void profileForCodes_data() {
        QTest::addColumn<int>("primaries");
        QTest::addColumn<int>("transfer");
        for (const Primaries &primaries : allPrimaries) {
            for (const Transfer &transfer : allTransfers) {
                if (primaries.code == 1 && (transfer.code == 13 || transfer.code == 2))
                    continue;
                QTest::addRow("%s, %s", primaries.name, transfer.name)
                    << primaries.code << transfer.code;
            }
        }
        // Viewers take unspecified primaries as BT.709's.
        QTest::newRow("unspecified primaries, linear") << 2 << 8;
    }
    void profileForCodes() {
        QFETCH(int, primaries);
        QFETCH(int, transfer);
        const QByteArray icc = profileFor(primaries, transfer);
        QVERIFY(!icc.isEmpty());
        QVERIFY(isUsableRgbProfile(icc));
        const Transfer *curve = std::find_if(allTransfers.begin(), allTransfers.end(),
                                             [&](const Transfer &t) { return t.code == transfer; });
        const QString mismatch =
            profileMismatch(icc, primariesOf(primaries == 2 ? 1 : primaries), *curve);
        QVERIFY2(mismatch.isEmpty(), qPrintable(mismatch));
    }

    void noProfileForCodes_data() {
        QTest::addColumn<int>("primaries");
        QTest::addColumn<int>("transfer");
        QTest::newRow("sRGB: JPEG's default") << 1 << 13;
        QTest::newRow("BT.709 primaries, unspecified curve") << 1 << 2;
        QTest::newRow("unspecified primaries, sRGB curve") << 2 << 13;
        QTest::newRow("primaries libheif doesn't know") << 3 << 1;
        QTest::newRow("PQ, an HDR curve") << 9 << 16;
        QTest::newRow("HLG, an HDR curve") << 9 << 18;
        QTest::newRow("log curve") << 9 << 9;
        QTest::newRow("DCI's curve, brighter than white") << 11 << 17;
    }
    void noProfileForCodes() {
        QFETCH(int, primaries);
        QFETCH(int, transfer);
        QCOMPARE(profileFor(primaries, transfer), QByteArray());
    }

    // The same colours give the same bytes whenever they are asked for, so that converting a
    // photo again writes the same JPEG.
    void profileBytesDoNotDependOnTheMoment() {
        const QByteArray first = iccProfileFor(heif_color_primaries_SMPTE_EG_432_1,
                                               heif_transfer_characteristic_IEC_61966_2_1);
        QTest::qSleep(1100); // the header's date counts seconds
        QCOMPARE(iccProfileFor(heif_color_primaries_SMPTE_EG_432_1,
                               heif_transfer_characteristic_IEC_61966_2_1),
                 first);
        QVERIFY(isUsableRgbProfile(first));
    }

    void profileNamesDisplayP3() {
        const QColorSpace space = QColorSpace::fromIccProfile(iccProfileFor(
            heif_color_primaries_SMPTE_EG_432_1, heif_transfer_characteristic_IEC_61966_2_1));
        QCOMPARE(space, QColorSpace(QColorSpace::DisplayP3));
        QCOMPARE(space.description(), u"Display P3"_qs);
    }

    void usableProfile_data() {
        QTest::addColumn<QByteArray>("icc");
        QTest::addColumn<bool>("usable");
        const QByteArray p3 = iccProfileFor(heif_color_primaries_SMPTE_EG_432_1,
                                            heif_transfer_characteristic_IEC_61966_2_1);
        const QByteArray adobe = QColorSpace(QColorSpace::AdobeRgb).iccProfile();
        QTest::newRow("Display P3, built here") << p3 << true;
        QTest::newRow("Adobe RGB, built by Qt") << adobe << true;
        const CmsProfilePtr lcmsSrgb(cmsCreate_sRGBProfile());
        QTest::newRow("sRGB, built by Little CMS") << iccBytesOf(lcmsSrgb.get()) << true;
        QTest::newRow("red curve pointing 1.8 GB past the end")
            << withTagPointingAway(p3, "rTRC") << false;
        QTest::newRow("Adobe RGB's green colorant pointing away")
            << withTagPointingAway(adobe, "gXYZ") << false;
        QTest::newRow("cut in half") << p3.left(p3.size() / 2) << false;
        QTest::newRow("header only") << p3.left(128) << false;
        const CmsToneCurvePtr gamma(cmsBuildGamma(nullptr, 2.2));
        const CmsProfilePtr grey(cmsCreateGrayProfile(cmsD50_xyY(), gamma.get()));
        QTest::newRow("grey profile, not for RGB") << iccBytesOf(grey.get()) << false;
        const CmsProfilePtr lab(cmsCreateLab4Profile(nullptr));
        QTest::newRow("Lab profile, not for RGB") << iccBytesOf(lab.get()) << false;
        QTest::newRow("not a profile") << QByteArray(600, 'P') << false;
        QTest::newRow("empty") << QByteArray() << false;
    }
    void usableProfile() {
        QFETCH(QByteArray, icc);
        QFETCH(bool, usable);
        QCOMPARE(isUsableRgbProfile(icc), usable);
    }

    // The profile that ends up in the JPEG of a photo described by nclx codes, read back.
    void embeddedProfile_data() {
        QTest::addColumn<int>("primaries");
        QTest::addColumn<int>("transfer");
        QTest::newRow("BT.2020 with BT.709's curve, as cameras store SDR") << 9 << 1;
        QTest::newRow("Display P3") << 12 << 13;
        QTest::newRow("DCI-P3, gamma 2.2") << 11 << 4;
        QTest::newRow("BT.601 625, BT.601 curve") << 5 << 6;
        QTest::newRow("BT.709 primaries, linear") << 1 << 8;
    }
    void embeddedProfile() {
        QFETCH(int, primaries);
        QFETCH(int, transfer);
        const QByteArray icc = jpegIccProfile(jpegBytesOf(
            decodeHeif(makeHeic({.nclxPrimaries = primaries, .nclxTransfer = transfer}))));
        const Transfer *curve = std::find_if(allTransfers.begin(), allTransfers.end(),
                                             [&](const Transfer &t) { return t.code == transfer; });
        const QString mismatch = profileMismatch(icc, primariesOf(primaries), *curve);
        QVERIFY2(mismatch.isEmpty(), qPrintable(mismatch));
    }

    // A damaged profile isn't passed on to viewers: the nclx colours' profile stands in, or none.
    void damagedProfileLeftOut_data() {
        QTest::addColumn<HeicFixture>("fixture");
        QTest::addColumn<QByteArray>("expected");
        const QByteArray p3 = iccProfileFor(heif_color_primaries_SMPTE_EG_432_1,
                                            heif_transfer_characteristic_IEC_61966_2_1);
        const QByteArray damaged =
            withTagPointingAway(QColorSpace(QColorSpace::AdobeRgb).iccProfile(), "rTRC");
        QTest::newRow("damaged, with nclx Display P3")
            << HeicFixture{.iccProfile = damaged, .nclxPrimaries = 12} << p3;
        QTest::newRow("damaged, no nclx") << HeicFixture{.iccProfile = damaged} << QByteArray();
        QTest::newRow("sound, with nclx Display P3")
            << HeicFixture{.iccProfile = QColorSpace(QColorSpace::AdobeRgb).iccProfile(),
                           .nclxPrimaries = 12}
            << QColorSpace(QColorSpace::AdobeRgb).iccProfile();
    }
    void damagedProfileLeftOut() {
        QFETCH(HeicFixture, fixture);
        QFETCH(QByteArray, expected);
        QCOMPARE(jpegIccProfile(jpegBytesOf(decodeHeif(makeHeic(fixture)))), expected);
    }
};

QTEST_GUILESS_MAIN(TestColorProfile)
#include "tst_colorprofile.moc"
