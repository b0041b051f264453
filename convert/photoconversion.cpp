#include "photoconversion.h"

#include "core/decodedimage.h"
#include "files/filetimes.h"
#include "files/outputnaming.h"
#include "files/photofile.h"
#include "formats/photodecoder.h"
#include "jpeg/exif.h"
#include "jpeg/jpegencoder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <new>

namespace {

QString nativePath(const QString &path) {
    return QDir::toNativeSeparators(path);
}

// Removes the unnamed JPEG whose writing failed and throws `reason`.
[[noreturn]] void failDiscarding(NewJpegFile &output, const QString &reason) {
    // The folder may have gone with the write (an unplugged drive, a lost share).
    const QString leftOver = output.discard();
    throw ConversionError(leftOver.isEmpty() ? reason : reason + u". "_qs + leftOver);
}

} // namespace

std::unique_ptr<NewJpegFile> systemOutputFile(const QString &path) {
    return createNewJpegFile(path, std::make_unique<QFile>());
}

QString convertPhoto(const QString &inputPath, const ConversionOptions &options,
                     const OutputFileMaker &makeOutputFile) {
    try {
        const QString outputPath = freeOutputPath(inputPath);
        const PhotoFile input(inputPath);
        // Declared after the input: the image may still read the input's mapped content.
        DecodedImage image = decodePhoto(input.content(), options.keepHdr);
        // EXIF whose location can't be taken out alone is left out whole rather than kept.
        if (options.removeLocation && removeLocation(image.exif) == LocationRemoval::Unreadable) {
            image.exif.clear();
        }
        return writeJpegFile(outputPath, inputPath, image, options.quality, makeOutputFile);
    } catch (const std::bad_alloc &) {
        // Everything this photo took is released by now; the next one may well fit.
        throw ConversionError(notEnoughMemoryMessage());
    }
}

QString writeJpegFile(QString path, const QString &inputPath, const DecodedImage &image,
                      int quality, const OutputFileMaker &makeOutputFile) {
    removeStalePartialFiles(QFileInfo(path).path());
    // Until it is named, the file is no JPEG of the folder's: a photo that fails to decode while
    // it is encoded leaves nothing behind either.
    const std::unique_ptr<NewJpegFile> output = makeOutputFile(path);
    try {
        encodeJpeg(image, quality, output->file());
        // Galleries sort by these dates; a JPEG that keeps today's is still a good JPEG. Set
        // before the JPEG has its name, it never shows with any other.
        copyFileTimes(inputPath, output->file());
        while (!output->publish(path)) {
            const QString next = freeOutputPath(inputPath);
            // The file system may count names as the same that look different here.
            if (next == path)
                failToCreate(path, u"the file system says the name is taken."_qs);
            path = next;
        }
    } catch (const JpegWriteError &error) {
        failDiscarding(*output, u"Cannot write %1: %2"_qs.arg(nativePath(path), error.message()));
    } catch (const ConversionError &error) {
        failDiscarding(*output, error.message());
    } catch (...) {
        output->discard();
        throw;
    }
    return nativePath(path);
}
