#pragma once

#include <lcms2.h>

#include <memory>

// Owning pointers for Little CMS's objects, each released by its own function.

template <auto release> struct CmsDeleter {
    template <typename T> void operator()(T *object) const { release(object); }
};

using CmsProfilePtr = std::unique_ptr<void, CmsDeleter<cmsCloseProfile>>;
using CmsTransformPtr = std::unique_ptr<void, CmsDeleter<cmsDeleteTransform>>;
using CmsToneCurvePtr = std::unique_ptr<cmsToneCurve, CmsDeleter<cmsFreeToneCurve>>;
using CmsMluPtr = std::unique_ptr<cmsMLU, CmsDeleter<cmsMLUfree>>;
