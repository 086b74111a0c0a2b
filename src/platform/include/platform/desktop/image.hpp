// Decoding the program's icon images.
#pragma once

#include <cstdint>
#include <span>

#include "core/result.hpp"
#include "platform/desktop/tray.hpp"

namespace vekora::platform {

// A PNG (or another format the image library reads) as straight RGBA pixels.
Result<RgbaImage> decode_image(std::span<const std::uint8_t> bytes);

}  // namespace vekora::platform
