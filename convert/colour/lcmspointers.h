#pragma once

#include <QByteArray>

#include <lcms2.h>

#include <memory>

// Owning pointers for Little CMS's objects, each released by its own function, and the bytes of a
// profile.

template <auto release> struct CmsDeleter {
    template <typename T> void operator()(T *object) const { release(object); }
};

using CmsProfilePtr = std::unique_ptr<void, CmsDeleter<cmsCloseProfile>>;
using CmsTransformPtr = std::unique_ptr<void, CmsDeleter<cmsDeleteTransform>>;
using CmsToneCurvePtr = std::unique_ptr<cmsToneCurve, CmsDeleter<cmsFreeToneCurve>>;
using CmsMluPtr = std::unique_ptr<cmsMLU, CmsDeleter<cmsMLUfree>>;

/// The ICC bytes of `profile`; empty when Little CMS can't write it.
inline QByteArray iccBytesOf(cmsHPROFILE profile) {
    cmsUInt32Number size = 0;
    if (!cmsSaveProfileToMem(profile, nullptr, &size))
        return {};
    QByteArray bytes(qsizetype(size), Qt::Uninitialized);
    if (!cmsSaveProfileToMem(profile, bytes.data(), &size))
        return {};
    return bytes;
}
