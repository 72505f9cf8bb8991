/*
 * Compresses a whole buffer in memory with GLib's zlib converter, looping until it reports the end
 * of the gzip stream.
 */
#include "gzip.h"

#include <gio/gio.h>

namespace pellory::gzip {

std::optional<std::string> pack(std::string_view bytes) {
  GConverter* compressor = G_CONVERTER(g_zlib_compressor_new(G_ZLIB_COMPRESSOR_FORMAT_GZIP, 1));
  std::string out(bytes.size() / 4 + 1024, '\0');
  std::size_t in_at = 0;
  std::size_t out_at = 0;
  bool finished = false;
  while (!finished) {
    // Grows before each call so the converter has room to progress: empty input starts at 1024
    // bytes and is doubled to 2048, while 1 MiB starts at 263168 and needs no growth at first.
    if (out.size() - out_at < 64 * 1024) out.resize(out.size() * 2);
    gsize read = 0;
    gsize written = 0;
    GError* error = nullptr;
    const GConverterResult result =
        g_converter_convert(compressor, bytes.data() + in_at, bytes.size() - in_at, out.data() + out_at,
                            out.size() - out_at, G_CONVERTER_INPUT_AT_END, &read, &written, &error);
    if (result == G_CONVERTER_ERROR) {
      g_clear_error(&error);
      g_object_unref(compressor);
      return std::nullopt;
    }
    in_at += read;
    out_at += written;
    finished = result == G_CONVERTER_FINISHED;
  }
  g_object_unref(compressor);
  // Cuts off the unused zero bytes behind the compressed data.
  out.resize(out_at);
  return out;
}

}  // namespace pellory::gzip
