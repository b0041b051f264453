#include "files/namelimit.h"

#include <QTextBoundaryFinder>

namespace {

// The size of the code point that ends `text`: two UTF-16 units for a surrogate pair.
qsizetype lastCodePointSize(QStringView text) {
    return text.size() >= 2 && text.back().isLowSurrogate() &&
                   text[text.size() - 2].isHighSurrogate()
               ? 2
               : 1;
}

} // namespace

QString fitName(const QString &stem, const QString &ending, qsizetype limit) {
    qsizetype kept = stem.size();
    const auto fits = [&] {
        return nameLength(stem.first(kept) + ending) <= limit;
    };
    // Grapheme boundaries never split a UTF-8 sequence or a surrogate pair either.
    QTextBoundaryFinder characters(QTextBoundaryFinder::Grapheme, stem);
    characters.toEnd();
    while (!fits()) {
        const qsizetype previous = characters.toPreviousBoundary();
        if (previous <= 0)
            break;
        kept = previous;
    }
    // A first character too long by itself (a letter under hundreds of accents) is cut between
    // its code points. A limit too small for even one leaves the file system to refuse the name.
    while (!fits() && kept > lastCodePointSize(stem.first(kept)))
        kept -= lastCodePointSize(stem.first(kept));
    return stem.first(kept) + ending;
}
