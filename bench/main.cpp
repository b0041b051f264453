// veltria-bench: converts the photos it is given with the converter's own steps, in the
// converter's order, and prints how long each step took and how much memory the process held.

#include "core/decodedimage.h"
#include "decodefloor.h"
#include "files/outputnaming.h"
#include "files/photofile.h"
#include "formats/photodecoder.h"
#include "heif/heifdecoder.h"
#include "heif/libheifinit.h"
#include "isolation/helperprocessconverter.h"
#include "peakmemory.h"
#include "photoconversion.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QThread>

#include <cstdio>
#include <limits>
#include <optional>

namespace {

struct Options {
    QString outputFolder;
    int quality = 95;
    bool rgb = false;
    bool whole = false;
    bool decodeOnly = false;
    QString decoder;
    bool batch = false;
    QString helper;
    int runs = 1;
    bool sdrOnly = false;
    QStringList files;
};

Options parseArguments(const QCoreApplication &app) {
    QCommandLineParser parser;
    parser.setApplicationDescription(
        u"Converts photos to JPEG with the converter's own code and times its steps. Per file: "
        "read (opening the file and mapping it: its pages are read as the decoder reaches them), "
        "decode, encode+write (the JPEG is written while it is encoded, then flushed to the "
        "disk and named; photos decoded band by band, the -bands layouts, are mostly decoded "
        "while they are encoded) and "
        "total wall seconds of the fastest of --runs, and the process's peak memory so far."_qs);
    parser.addHelpOption();
    const QCommandLineOption out({u"o"_qs, u"out"_qs}, u"Folder for the JPEGs."_qs, u"folder"_qs);
    const QCommandLineOption quality({u"q"_qs, u"quality"_qs}, u"JPEG quality, 50..100."_qs,
                                     u"quality"_qs, u"95"_qs);
    const QCommandLineOption rgb(u"rgb"_qs,
                                 u"Decode HEIF photos to RGB even where their YCbCr planes "
                                 "would do, as a reference."_qs);
    const QCommandLineOption whole(u"whole"_qs,
                                   u"Decode HEIF photos completely before encoding them, also "
                                   "where their tiles could be decoded band by band while they "
                                   "are encoded, as a reference."_qs);
    const QCommandLineOption decodeOnly(
        u"decode-only"_qs, u"Only decode, with each HEVC decoder libheif has, to the layout the "
                           "photo is coded in: the floor for the decode step. Writes nothing."_qs);
    const QCommandLineOption decoder(
        u"decoder"_qs,
        u"With --decode-only: only this decoder (libde265, ffmpeg, or libavcodec: the converter's "
        u"own decoding with ffmpeg's decoder), as a process of its own to "
        "time against a conversion."_qs,
        u"id"_qs);
    const QCommandLineOption runs(u"runs"_qs,
                                  u"Process each file this many times; the fastest run counts "
                                  "and only the last run's JPEG is kept."_qs,
                                  u"count"_qs, u"1"_qs);
    const QCommandLineOption batch(
        u"batch"_qs, u"Convert the photos as the program does, as one batch: each into a JPEG "
                     "beside it, in this process. Prints the batch's wall seconds, libheif's "
                     "start excluded, which the program makes at its own start."_qs);
    const QCommandLineOption helper(
        u"helper"_qs,
        u"With --batch: convert each photo through this helper program "
        "(veltria-convert-helper) too, right before or after converting it in process (in "
        "turn), and print both sums and their ratio. The helper is given two seconds to start "
        "before the batch, as the program starts it at its own start."_qs,
        u"program"_qs);
    const QCommandLineOption sdr(u"sdr"_qs, u"HDR photos as SDR JPEGs only, as with the "
                                            "program's Keep HDR off."_qs);
    parser.addOptions({out, quality, rgb, whole, decodeOnly, decoder, batch, helper, runs, sdr});
    parser.addPositionalArgument(u"files"_qs, u"The photos."_qs, u"file..."_qs);
    parser.process(app);

    Options options{parser.value(out),   parser.value(quality).toInt(), parser.isSet(rgb),
                    parser.isSet(whole), parser.isSet(decodeOnly),      parser.value(decoder),
                    parser.isSet(batch), parser.value(helper),          parser.value(runs).toInt(),
                    parser.isSet(sdr),   parser.positionalArguments()};
    if (options.files.isEmpty() || options.runs < 1 || !isQuality(options.quality) ||
        (!options.helper.isEmpty() && !options.batch) ||
        (!options.decoder.isEmpty() && !options.decodeOnly) ||
        (!options.decodeOnly && !options.batch && options.outputFolder.isEmpty())) {
        parser.showHelp(2);
    }
    return options;
}

double secondsSince(const QElapsedTimer &timer) {
    return double(timer.nsecsElapsed()) / 1e9;
}

struct Phases {
    double read = 0;
    double decode = 0;
    double write = 0; ///< encoding included: the JPEG is written while it is encoded
    double total = std::numeric_limits<double>::infinity();
    QString layout;
    QSize size;
};

// One conversion, step by step as convertPhoto() takes them, with the JPEG going to the output
// folder instead of beside the photo. Returns the JPEG's path.
QString convertTimed(const QString &file, const Options &options, Phases &phases) {
    const QString placed = QDir(options.outputFolder).filePath(QFileInfo(file).fileName());
    QElapsedTimer timer;
    timer.start();
    const QString outputPath = freeOutputPath(placed);
    const PhotoFile input(file);
    const QByteArray &content = input.content();
    phases.read = secondsSince(timer);
    const bool keepHdr = !options.sdrOnly;
    const DecodedImage image = options.rgb     ? decodeHeif(content, HeifPixels::Rgb, keepHdr)
                               : options.whole ? decodeHeif(content, HeifPixels::Whole, keepHdr)
                                               : decodePhoto(content, keepHdr);
    phases.decode = secondsSince(timer) - phases.read;
    const QString written = writeJpegFile(outputPath, placed, image, options.quality);
    phases.total = secondsSince(timer);
    phases.write = phases.total - phases.read - phases.decode;
    const auto *bands = std::get_if<PixelBands>(&image.pixels);
    phases.layout =
        bands ? (bands->ycbcr ? u"ycbcr-bands"_qs : u"rgb-bands"_qs)
              : (std::holds_alternative<RgbPixels>(image.pixels) ? u"rgb"_qs : u"ycbcr"_qs);
    phases.size = image.size();
    return written;
}

double convertFile(const QString &file, const Options &options) {
    Phases fastest;
    QString previous;
    for (int run = 0; run < options.runs; ++run) {
        Phases phases;
        const QString written = convertTimed(file, options, phases);
        if (!previous.isEmpty())
            QFile::remove(previous);
        previous = written;
        if (phases.total < fastest.total)
            fastest = phases;
    }
    std::printf("%dx%d %s  read %.4f  decode %.4f  encode+write %.4f  total %.4f s  "
                "peak so far %.1f MiB  %s\n",
                fastest.size.width(), fastest.size.height(), qPrintable(fastest.layout),
                fastest.read, fastest.decode, fastest.write, fastest.total, peakMemoryMiB(),
                qPrintable(QDir::toNativeSeparators(file)));
    return fastest.total;
}

double decodeFile(const QString &file, const Options &options) {
    const PhotoFile input(file);
    const QList<DecoderTime> decoders =
        timeDecoders(input.content(), options.runs, options.decoder);
    const DecoderTime *fastest = nullptr;
    QString line;
    for (const DecoderTime &decoder : decoders) {
        if (decoder.seconds < 0) {
            line += u"%1 failed  "_qs.arg(decoder.decoder);
            continue;
        }
        // Whether the picture is the very one libheif's own choice decodes.
        QString note;
        if (decoders.size() > 1 && decoder.picture.isEmpty())
            note = u" (as stored)"_qs;
        else if (decoder.picture != decoders.first().picture)
            note = u" (different picture!)"_qs;
        line += u"%1 %2%3  "_qs.arg(decoder.decoder).arg(decoder.seconds, 0, 'f', 4).arg(note);
        if (!fastest || decoder.seconds < fastest->seconds)
            fastest = &decoder;
    }
    if (!fastest)
        throw ConversionError(u"No HEVC decoder of libheif decodes it."_qs);
    std::printf("decode-only  %sfastest %.4f s (%s)  peak so far %.1f MiB  %s\n", qPrintable(line),
                fastest->seconds, qPrintable(fastest->decoder), peakMemoryMiB(),
                qPrintable(QDir::toNativeSeparators(file)));
    return fastest->seconds;
}

// Converts `file` in process or through `helper`; adds the seconds it took to `total`.
void convertOnce(const QString &file, const ConversionOptions &options,
                 HelperProcessConverter *helper, double &total, int &failed) {
    QElapsedTimer timer;
    timer.start();
    try {
        helper ? helper->convert(file, options) : convertPhoto(file, options);
    } catch (const ConversionError &error) {
        ++failed;
        std::printf("failed: %s  %s\n", qPrintable(error.message()),
                    qPrintable(QDir::toNativeSeparators(file)));
    }
    total += secondsSince(timer);
}

// The photos converted the way a batch of the program converts them, in process and, with a
// helper, also through it: each photo both ways, back to back, the first way alternating, so
// that a machine that speeds up or slows down meanwhile affects both alike.
int convertBatch(const Options &options) {
    // The program starts libheif and, in the background, its helper at its own start, seconds
    // before the first batch can begin.
    std::optional<HelperProcessConverter> helper;
    if (!options.helper.isEmpty())
        helper.emplace(options.helper);
    initialiseLibheif();
    if (helper) {
        QThread::sleep(2);
        helper->beginBatch();
    }
    const ConversionOptions conversion{options.quality, false, !options.sdrOnly};
    double inProcess = 0;
    double throughHelper = 0;
    int failed = 0;
    for (qsizetype i = 0; i < options.files.size(); ++i) {
        const QString &file = options.files[i];
        const bool helperFirst = i % 2 == 1;
        if (helper && helperFirst)
            convertOnce(file, conversion, &*helper, throughHelper, failed);
        convertOnce(file, conversion, nullptr, inProcess, failed);
        if (helper && !helperFirst)
            convertOnce(file, conversion, &*helper, throughHelper, failed);
    }
    std::printf("batch  %lld files, %d failed  in process %.4f s", qlonglong(options.files.size()),
                failed, inProcess);
    if (helper) {
        helper->endBatch();
        std::printf("  through the helper %.4f s  ratio %.4f", throughHelper,
                    throughHelper / inProcess);
    }
    std::printf("\n");
    return failed == 0 ? 0 : 1;
}

} // namespace

int main(int argc, char *argv[]) {
    QCoreApplication app(argc, argv);
    const Options options = parseArguments(app);
    if (options.batch)
        return convertBatch(options);
    if (!options.decodeOnly && !QDir().mkpath(options.outputFolder)) {
        std::fprintf(stderr, "Cannot create %s\n", qPrintable(options.outputFolder));
        return 2;
    }
    double total = 0;
    int failed = 0;
    for (const QString &file : options.files) {
        try {
            total += options.decodeOnly ? decodeFile(file, options) : convertFile(file, options);
        } catch (const ConversionError &error) {
            ++failed;
            std::printf("failed: %s  %s\n", qPrintable(error.message()),
                        qPrintable(QDir::toNativeSeparators(file)));
        }
        std::fflush(stdout);
    }
    std::printf("batch  %lld files, %d failed  total %.4f s  peak %.1f MiB (whole process)\n",
                qlonglong(options.files.size()), failed, total, peakMemoryMiB());
    return failed == 0 ? 0 : 1;
}
