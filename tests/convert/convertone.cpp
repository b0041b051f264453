// convert-one: converts one photo as the program does, for tests that stop it on the way. Prints
// "writing" when it makes the JPEG's file, then the JPEG's path.
// Usage: convert-one PHOTO [--hidden]   (--hidden: as a hidden partial file, Linux's fallback)

#include "photoconversion.h"

#include <QCoreApplication>
#include <QFile>
#include <QStringList>

#include <cstdio>

int main(int argc, char *argv[]) {
    QCoreApplication app(argc, argv);
    const QStringList arguments = app.arguments();
    if (arguments.size() < 2 || arguments.size() > 3)
        return 2;
    const bool hidden = arguments.size() == 3 && arguments[2] == u"--hidden"_qs;
    const OutputFileMaker output = [hidden](const QString &path) {
        std::printf("writing\n");
        std::fflush(stdout);
        return hidden ? createHiddenJpegFile(path, std::make_unique<QFile>())
                      : createNewJpegFile(path, std::make_unique<QFile>());
    };
    try {
        std::printf("%s\n", qPrintable(convertPhoto(arguments[1], {95}, output)));
    } catch (const ConversionError &error) {
        std::fprintf(stderr, "%s\n", qPrintable(error.message()));
        return 1;
    }
    return 0;
}
