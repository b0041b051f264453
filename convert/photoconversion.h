#pragma once

#include "core/conversionerror.h"
#include "core/conversionoptions.h"
#include "files/newjpegfile.h"

#include <QString>

#include <functional>
#include <memory>

struct DecodedImage;

/// Makes the file that a JPEG to be named `path` is written into before it has that name; tests
/// give one that fails on purpose.
using OutputFileMaker = std::function<std::unique_ptr<NewJpegFile>(const QString &path)>;

/// The program's own: createNewJpegFile() writing through a plain QFile.
std::unique_ptr<NewJpegFile> systemOutputFile(const QString &path);

/// Converts one photo into a JPEG beside it: picks a free name (IMG_1.jpg, IMG_1_1.jpg, ...),
/// opens the photo once and decodes it, writes the JPEG as `options` say with the photo's EXIF
/// block and gives it that name once it is complete and on the disk. Never overwrites a file and
/// leaves no partial JPEG. Returns the path written, in native form; throws ConversionError.
QString convertPhoto(const QString &inputPath, const ConversionOptions &options,
                     const OutputFileMaker &makeOutputFile = systemOutputFile);

/// The last step of convertPhoto(), public so that the benchmark times the very same code: writes
/// `image` as a JPEG at `quality` into a new file without a name while it is encoded (and, for an
/// image still decoding, decoded), then names it `outputPath`, or the next free name for
/// `inputPath` when something took that name since it was picked. First removes the partial files
/// that a crash left in that folder. A failed write leaves nothing behind. Returns the path
/// written, in native form; throws ConversionError.
QString writeJpegFile(QString outputPath, const QString &inputPath, const DecodedImage &image,
                      int quality, const OutputFileMaker &makeOutputFile = systemOutputFile);
