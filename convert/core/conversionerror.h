#pragma once

#include <QString>

#include <stdexcept>

/// A failure while converting one photo. The message comes from where it happened (the decoder,
/// the encoder, the file system) and is shown to the user as it is.
class ConversionError : public std::runtime_error {
public:
    explicit ConversionError(const QString &message);
    QString message() const;
};

/// The message of a photo that needs more memory than the machine gives; everything it took is
/// released by the time it is shown, so the next photo may well fit.
QString notEnoughMemoryMessage();
