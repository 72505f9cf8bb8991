// The store endpoint's reading of a save request's body (store_parts::parse): whatever arrives,
// it is refused, or every part it names lies within the body or is a range to check later, and
// every new part is UTF-8. Nothing is saved.
#include <cstdint>
#include <set>
#include <string>

#include "fuzz_util.h"
#include "store_parts.h"

using namespace pellory;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto request = store_parts::parse(std::string(reinterpret_cast<const char*>(data), size));
  if (!request) return 0;
  const std::string& body = request.value().body;
  std::set<std::uint32_t> ids;
  std::size_t next = body.find('\n') + 1;
  for (const auto& entry : request.value().entries) {
    if (!ids.insert(entry.id).second) pellory::fuzz::broken("a part number taken twice");
    if (entry.kind != store_parts::Entry::Kind::New) continue;
    if (entry.offset != next || entry.length > body.size() - entry.offset) pellory::fuzz::broken("a new part outside the body");
    if (!pellory::fuzz::is_utf8(std::string_view(body).substr(entry.offset, entry.length))) pellory::fuzz::broken("a new part not UTF-8");
    next += entry.length;
  }
  if (next != body.size()) pellory::fuzz::broken("bytes no part names");
  return 0;
}
