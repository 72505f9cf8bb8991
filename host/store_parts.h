// The document as the pages save it through the store endpoint: a list of parts whose
// concatenation is the document text. A part is sent once; while it stays the same, later
// saves name it by its number, and the host takes its bytes from the stored file (or from an
// earlier request, when that one could not be written). So a save carries only what changed.
//
// A save request's body: one line of JSON, then the bytes of the new parts one after another.
//   {"parts": [[7], [12, 3140], [3, 18200, 96012], …]}
//   [id]                  the part numbered `id` in the previous request, unchanged
//   [id, length]          a new part: the next `length` bytes after the line
//   [id, offset, length]  a new part: those bytes of the document text as the page loaded it
//                         (only while the store file has not changed since)
// After a request that could be read, the parts it named are the ones a later request may
// name; every other part is forgotten. Each page load is a session of its own: loading starts
// one, and a request from any other session, one that names a part the host does not have, or
// one that relies on a stored text that has changed since, is refused as out of date (the page
// then sends every part again; a page of an old session is gone or about to be).
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "result.h"
#include "store.h"

namespace pellory::store_parts {

// The largest request body (and so the largest new part) the endpoint reads.
constexpr std::size_t kMaxBody = files::kMaxReadSize;

// A request's parts, in document order, once read and checked.
struct Entry {
  std::uint32_t id = 0;
  enum class Kind { Same, New, Loaded } kind = Kind::Same;
  std::size_t offset = 0;  // New: into the request's bytes; Loaded: into the loaded text
  std::size_t length = 0;
};

struct Request {
  std::vector<Entry> entries;
  std::string body;  // the whole body; New parts are ranges of it
};

// Why a request was not carried out.
struct Refusal {
  enum class Kind {
    Malformed,  // the body is not a request (or its new bytes are not UTF-8): nothing written
    OutOfDate,  // names parts the host no longer has: send every part again
    Failed,     // the store refused to write it (`trouble` says why)
  } kind = Kind::Malformed;
  std::string error;
  store::Trouble trouble = store::Trouble::Other;
};

// Reads a request body. New parts must be valid UTF-8 each.
Result<Request> parse(std::string body);

// The parts of the page's document that the host holds, for one page load (a session).
class Table {
 public:
  // The stored document text, or nullopt on a first run, for a new page load named `session`.
  Result<std::optional<std::string>> load(const std::string& session);
  // Reads and opens the stored text ahead of the first page's load, while the window starts.
  // `load` takes it when the file has not changed since. The text read ahead, if any, until then.
  const std::string* prefetch();

  // Saves the document `request` of `session` describes; nullopt when it was written.
  std::optional<Refusal> save(const std::string& session, Request request);

 private:
  // A part the host holds: a range of the stored text (as of `generation_`), or a range of
  // `bytes` when it has not been written yet.
  struct Part {
    std::size_t offset = 0;
    std::size_t length = 0;
    std::shared_ptr<const std::string> bytes;
  };
  std::optional<Refusal> refuse(Refusal::Kind kind, std::string error);

  std::string session_;
  std::optional<std::pair<std::uint64_t, std::string>> prefetched_;  // its generation, the text
  std::map<std::uint32_t, Part> parts_;
  // The store generation that the parts' ranges refer to, and the one the page loaded.
  std::uint64_t generation_ = 0;
  std::optional<std::uint64_t> loaded_;
};

}  // namespace pellory::store_parts
