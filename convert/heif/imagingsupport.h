#pragma once

/// What the program could load at start: the image library (for the splash logo and icon)
/// and the HEIF decoder (for conversion).
struct ImagingSupport {
    bool imageLibrary = false;
    bool heifDecoder = false;

    /// Conversion is possible only with both.
    bool available() const { return imageLibrary && heifDecoder; }
};

/// Initialises libheif and checks that it has an HEVC decoder. Called once, before any window.
ImagingSupport probeImagingSupport();
