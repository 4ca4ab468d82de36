#pragma once

// The photograph codec: decoding, scaling and encoding, bytes in and bytes out.

#include <string>
#include <string_view>

#include "internal/base/result.h"

namespace cubbyhold::services::codec {

// Sets up libvips for the whole process (its operation cache, thread count and warnings). The
// entry point calls it once, before any other function here.
base::Result<void> Init();

struct Encoded {
  std::string photograph;  // the stored size: 1000 wide if landscape, else 800 high
  std::string small;       // the small picture: at most 320 on its longer side
};

// Decodes an upload (JPEG, PNG, GIF, BMP or TIFF, recognised by its content; of a GIF or TIFF
// the first frame; orientation tags ignored), scales it so that a landscape image is 1000
// pixels wide and any other 800 pixels high, and encodes it, and its small picture, in the
// format the extension chooses (".jpg", ".jpeg", ".png", ".gif", ".tif", ".tiff", ".bmp", in
// any letter case). A header that declares more than 100 megapixels or a decode of more than
// 512 MiB is refused before decoding. Failure texts are this call's own.
base::Result<Encoded> EncodePhotograph(std::string_view upload, std::string_view extension);

// The small picture of a photograph stored before small pictures were made, scaled from it.
base::Result<std::string> EncodeSmallPicture(std::string_view photograph,
                                             std::string_view extension);

}  // namespace cubbyhold::services::codec
