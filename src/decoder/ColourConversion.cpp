/*
 * Builds Little CMS transforms into sRGB, from an embedded profile or from a gamma with primaries,
 * and runs them over 16-bit RGBA pixels in place. Both factories obtain a source profile, pass it
 * to toSrgb() and hand the result to adopt(). A failure on the way leaves the conversion without a
 * transform, and apply() then does nothing. Copies share one transform, deleted with the last of
 * them.
 */
#include "decoder/ColourConversion.h"

#include <cmath>
#include <lcms2.h>

namespace kestrelbay::PictureDecoder {

namespace {

struct Profile {
    cmsHPROFILE handle;
    ~Profile() {
        if (handle)
            cmsCloseProfile(handle);
    }
};

void silenceLittleCms() {
    // The static initialiser runs once, even when several threads arrive together.
    static const bool silenced = [] {
        cmsSetLogErrorHandler(nullptr);
        return true;
    }();
    (void)silenced;
}

cmsHTRANSFORM toSrgb(cmsHPROFILE source) {
    // A gray or CMYK profile does not fit the RGBA layout named below, so it is turned down here.
    if (!source || cmsGetColorSpace(source) != cmsSigRgbData)
        return nullptr;
    const Profile srgb{cmsCreate_sRGBProfile()};
    return cmsCreateTransform(source, TYPE_RGBA_16, srgb.handle, TYPE_RGBA_16, INTENT_PERCEPTUAL,
                              cmsFLAGS_COPY_ALPHA);
}

} // namespace

ColourConversion ColourConversion::fromIccProfile(std::span<const std::uint8_t> profile) {
    silenceLittleCms();
    ColourConversion conversion;
    if (profile.empty())
        return conversion;
    const Profile source{cmsOpenProfileFromMem(profile.data(), cmsUInt32Number(profile.size()))};
    conversion.adopt(toSrgb(source.handle));
    return conversion;
}

ColourConversion ColourConversion::fromGamma(double encodingGamma,
                                             const std::optional<Chromaticities>& primaries) {
    silenceLittleCms();
    ColourConversion conversion;
    // Written as a negation so that NaN is refused along with zero and negative values.
    if (!(encodingGamma > 0.0))
        return conversion;
    // sRGB's own white point and primaries (IEC 61966-2-1).
    const Chromaticities c =
        primaries.value_or(Chromaticities{0.3127, 0.3290, 0.64, 0.33, 0.30, 0.60, 0.15, 0.06});
    const cmsCIExyY white{c.whiteX, c.whiteY, 1.0};
    const cmsCIExyYTRIPLE triple{
        {c.redX, c.redY, 1.0}, {c.greenX, c.greenY, 1.0}, {c.blueX, c.blueY, 1.0}};
    // The curve has to undo the encoding: a stored 0.45455 becomes a decoding exponent of about
    // 2.2.
    cmsToneCurve* curve = cmsBuildGamma(nullptr, 1.0 / encodingGamma);
    if (!curve)
        return conversion;
    cmsToneCurve* curves[3] = {curve, curve, curve};
    const Profile source{cmsCreateRGBProfile(&white, &triple, curves)};
    // The profile holds its own copies of the curve. It is freed once, although the array names it
    // three times.
    cmsFreeToneCurve(curve);
    conversion.adopt(toSrgb(source.handle));
    return conversion;
}

void ColourConversion::adopt(void* handle) {
    if (handle)
        transform_ = std::shared_ptr<void>(handle, cmsDeleteTransform);
}

void ColourConversion::apply(std::span<WorkingPixel> pixels) const {
    if (transform_ && !pixels.empty())
        cmsDoTransform(transform_.get(), pixels.data(), pixels.data(),
                       cmsUInt32Number(pixels.size()));
}

} // namespace kestrelbay::PictureDecoder
