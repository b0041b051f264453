#include "helperenvironment.h"

ScopedEnvironment::ScopedEnvironment(const QList<std::pair<QByteArray, QByteArray>> &variables) {
    for (const auto &[name, value] : variables) {
        saved.append({name, qgetenv(name.constData())});
        qputenv(name.constData(), value);
    }
}

ScopedEnvironment::~ScopedEnvironment() {
    for (const auto &[name, value] : saved) {
        if (value.isNull())
            qunsetenv(name.constData());
        else
            qputenv(name.constData(), value);
    }
}

bool canFakeDecodeFaults() {
    return !QByteArray(FAULTY_DECODE_LIBRARY).isEmpty();
}

ScopedEnvironment faultyDecoding(const QByteArray &mode) {
    // The preloaded library comes before the sanitizers' runtime, which it uses all the same.
    return ScopedEnvironment(
        {{"LD_PRELOAD", FAULTY_DECODE_LIBRARY},
         {"VELTRIA_FAULTY_DECODE", mode},
         {"ASAN_OPTIONS", qgetenv("ASAN_OPTIONS") + ":verify_asan_link_order=0"}});
}

QString builtConvertHelper() {
    return QStringLiteral(CONVERT_HELPER);
}
