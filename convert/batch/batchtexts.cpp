#include "batch/batchtexts.h"

#include <QList>

QString folderDisplayText(const QString &folder) {
    constexpr qsizetype maxLength = 50;
    constexpr qsizetype keptTail = maxLength - 3;
    const QList<uint> codePoints = folder.toUcs4();
    if (codePoints.size() <= maxLength)
        return folder;
    const auto *tail =
        reinterpret_cast<const char32_t *>(codePoints.constData()) + (codePoints.size() - keptTail);
    return u"..."_qs + QString::fromUcs4(tail, keptTail);
}

QString convertingStatusText(qsizetype index, qsizetype count) {
    return u"Converting %1 of %2..."_qs.arg(index + 1).arg(count);
}

QString failureText(const QString &fileName, const QString &message) {
    return fileName + u": "_qs + message;
}

BatchOutcome batchOutcome(qsizetype converted, const QStringList &failures,
                          const ConversionOptions &options) {
    if (converted == 0) {
        return {BatchOutcome::Kind::Failed, u"❌ Conversion failed."_qs, u"Failed"_qs,
                u"Could not convert photos.\n"_qs + failures.value(0)};
    }
    const QString locationNote = options.removeLocation ? u" Location removed."_qs : QString();
    if (failures.isEmpty()) {
        return {BatchOutcome::Kind::Success,
                u"✅ Successfully converted %1 photo(s) at %2% quality!"_qs.arg(converted).arg(
                    options.quality) +
                    locationNote,
                u"Success!"_qs,
                u"Converted %1 photo(s) to JPG at %2% quality.\n\nFiles saved in the same folder "
                u"as originals."_qs.arg(converted)
                    .arg(options.quality)};
    }
    return {BatchOutcome::Kind::PartialSuccess,
            u"⚠️ Converted %1, %2 failed."_qs.arg(converted).arg(failures.size()) +
                locationNote,
            u"Partial Success"_qs,
            u"Converted %1 photo(s).\n%2 failed."_qs.arg(converted).arg(failures.size())};
}
