#include "colour/hdrtonemap.h"

#include <algorithm>
#include <cmath>

double pqToNits(double coded) {
    constexpr double m1 = 2610.0 / 16384, m2 = 2523.0 / 4096 * 128;
    constexpr double c1 = 3424.0 / 4096, c2 = 2413.0 / 4096 * 32, c3 = 2392.0 / 4096 * 32;
    const double power = std::pow(std::clamp(coded, 0.0, 1.0), 1 / m2);
    return pqPeakNits * std::pow(std::max(power - c1, 0.0) / (c2 - c3 * power), 1 / m1);
}

double hlgToScene(double coded) {
    constexpr double a = 0.17883277, b = 1 - 4 * a, c = 0.55991073; // c = 0.5 - a ln(4a)
    const double signal = std::clamp(coded, 0.0, 1.0);
    return signal <= 0.5 ? signal * signal / 3 : (std::exp((signal - c) / a) + b) / 12;
}

double hlgSystemGamma(double peakNits) {
    return 1.2 + 0.42 * std::log10(peakNits / 1000);
}

double rollOff(double light, double peak) {
    if (light <= rollOffKnee)
        return std::max(light, 0.0);
    if (peak <= 1 || light >= peak)
        return std::min(light, 1.0);
    // k + a t / (a + t) over t = light - k: slope 1 at the knee, and `a` chosen so that the
    // shoulder's room (1 - k) is used up exactly at the peak.
    const double room = 1 - rollOffKnee;
    const double span = peak - rollOffKnee;
    const double a = room * span / (span - room);
    const double t = light - rollOffKnee;
    return rollOffKnee + a * t / (a + t);
}

double srgbEncoded(double linear) {
    const double light = std::clamp(linear, 0.0, 1.0);
    return light <= 0.0031308 ? 12.92 * light : 1.055 * std::pow(light, 1 / 2.4) - 0.055;
}
