#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <utility>

/// Sets environment variables for the processes started while it lives, and puts them back at
/// its end. Set it before any conversion helper starts, and keep it until the last has ended.
class ScopedEnvironment {
public:
    explicit ScopedEnvironment(const QList<std::pair<QByteArray, QByteArray>> &variables);
    ~ScopedEnvironment();
    ScopedEnvironment(const ScopedEnvironment &) = delete;
    ScopedEnvironment &operator=(const ScopedEnvironment &) = delete;

private:
    QList<std::pair<QByteArray, QByteArray>> saved;
};

/// Whether faultyDecoding() can make decoding fail here: it preloads a library, which Windows
/// can't.
bool canFakeDecodeFaults();

/// Why a test that needs faultyDecoding() skips when canFakeDecodeFaults() is false.
inline constexpr char noFakeDecodeFaults[] = "no library can be preloaded into the helper here";

/// The environment for conversion helpers whose libheif decoding fails as `mode` says: "crash",
/// "hang", "garble" or "hog" (see faultydecode.cpp, which it preloads).
ScopedEnvironment faultyDecoding(const QByteArray &mode);

/// The program's conversion helper, veltria-convert-helper, as built.
QString builtConvertHelper();
