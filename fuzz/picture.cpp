// Downloaded pictures: PNG and JPEG through the picture decoder, SVG through
// the vector picture reader.
#include "FuzzTarget.h"

#include "core/PictureDecoder.h"
#include "ui/kit/SvgPicture.h"

#include "core/Utf8Text.h"

AURALITH_FUZZ_TARGET (picture)
{
    // Small limits keep every accepted picture quick to decode.
    morvek::PictureLimits limits;
    limits.maxWidth = 4096;
    limits.maxHeight = 4096;
    limits.maxPixels = 1 << 22;

    const auto image = morvek::decodePicture (data, size, nullptr, limits);
    if (image.isValid())
        image.getPixelAt (image.getWidth() - 1, image.getHeight() - 1);

    if (size > 0 && data[0] == '<')
        morvek::parseSvgPicture (morvek::stringFromUtf8OrEmpty (data, size));
    return 0;
}
