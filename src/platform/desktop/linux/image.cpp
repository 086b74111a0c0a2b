/*
 * Decodes an image in any format the gdk-pixbuf loaders know into a tightly packed 8-bit RGBA
 * buffer. All the bytes go to a loader in one write followed by close, and a failure in either
 * step becomes one Error carrying GLib's message. The decoded pixbuf must be 8-bit RGB. Its rows
 * are copied pixel by pixel, dropping rowstride padding and adding opaque alpha when the source
 * has only three channels.
 */
#include "platform/desktop/image.hpp"

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <cstring>
#include <memory>
#include <string>

namespace vekora::platform {

Result<RgbaImage> decode_image(std::span<const std::uint8_t> bytes) {
  // The unique_ptr releases the loader on every return, and with it the pixbuf it owns.
  std::unique_ptr<GdkPixbufLoader, decltype(&g_object_unref)> loader(gdk_pixbuf_loader_new(), g_object_unref);
  GError* error = nullptr;
  // Short-circuiting means close is not called once write has failed.
  if (!gdk_pixbuf_loader_write(loader.get(), bytes.data(), bytes.size(), &error) ||
      !gdk_pixbuf_loader_close(loader.get(), &error)) {
    Error e("the image can't be decoded", Error(error ? error->message : "unknown error"));
    if (error) g_error_free(error);
    return fail(std::move(e));
  }
  GdkPixbuf* pixbuf = gdk_pixbuf_loader_get_pixbuf(loader.get());  // owned by the loader
  if (!pixbuf || gdk_pixbuf_get_colorspace(pixbuf) != GDK_COLORSPACE_RGB ||
      gdk_pixbuf_get_bits_per_sample(pixbuf) != 8) {
    return fail(Error("the image is not 8-bit RGB"));
  }
  const int width = gdk_pixbuf_get_width(pixbuf), height = gdk_pixbuf_get_height(pixbuf);
  const int channels = gdk_pixbuf_get_n_channels(pixbuf), stride = gdk_pixbuf_get_rowstride(pixbuf);
  const guchar* src = gdk_pixbuf_read_pixels(pixbuf);
  RgbaImage image;
  image.width = static_cast<std::uint32_t>(width);
  image.height = static_cast<std::uint32_t>(height);
  image.pixels.resize(static_cast<std::size_t>(width) * height * 4);
  for (int y = 0; y < height; ++y) {
    // A row starts every stride bytes, which may exceed width × channels because of padding.
    const guchar* row = src + static_cast<std::size_t>(y) * stride;
    std::uint8_t* out = image.pixels.data() + static_cast<std::size_t>(y) * width * 4;
    for (int x = 0; x < width; ++x) {
      std::memcpy(out + x * 4, row + x * channels, 3);
      // For example, an RGB pixel (10, 20, 30) becomes (10, 20, 30, 255).
      out[x * 4 + 3] = channels == 4 ? row[x * channels + 3] : 255;
    }
  }
  return image;
}

}  // namespace vekora::platform
