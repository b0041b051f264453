#pragma once

#include <QImage>
#include <QRect>

/// Peak signal-to-noise ratio in dB between two pictures of the same size over `area` (the
/// whole picture when empty), from the mean squared error of their R, G and B values; infinite
/// when they are equal there, 0 when their sizes differ.
double psnr(const QImage &a, const QImage &b, QRect area = {});

/// The picture of `jpeg` as a colour-managed viewer shows it on an sRGB screen: its pixels taken
/// from the ICC profile it carries to sRGB by Little CMS (relative colorimetric), or as they are
/// when it carries none. A null image when the JPEG or its profile can't be read.
QImage shownInSrgb(const QByteArray &jpeg);
