// Gzip for what crosses to the pages: an answer crosses slowly, a seventh of it (a document's
// text, an XML statement) in about a seventh of the time. The pages inflate it with the engine's
// own decompression stream.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace pellory::gzip {

// `bytes` in gzip at the fastest level (the time it takes is a small part of what it saves), or
// nullopt when the compressor fails.
std::optional<std::string> pack(std::string_view bytes);

}  // namespace pellory::gzip
