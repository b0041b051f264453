#pragma once

#include <QStringList>

/// The folders that converting a photo needs: the photo's own, where its JPEG goes, and the one
/// the file it links to lies in, when it is a link into another folder.
struct PhotoFolders {
    QString own;
    QStringList alsoRead;

    bool operator==(const PhotoFolders &) const = default;
};

/// The folders that converting the photo at `inputPath` needs, as absolute paths. Reads the file
/// system to follow links.
PhotoFolders photoFolders(const QString &inputPath);
