#include "inprocessconverter.h"

#include "filetimes.h"
#include "photoconversion.h"

QString InProcessConverter::convert(const QString &inputPath, int quality) {
    const QString output = convertPhoto(inputPath, quality);
    // Galleries sort by these dates; a JPEG that keeps today's is still a good JPEG.
    copyFileTimes(inputPath, output);
    return output;
}
