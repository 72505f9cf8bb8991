#include "store_parts.h"

#include <nlohmann/json.hpp>

#include <limits>
#include <set>
#include <utility>

#include "utf8.h"

namespace pellory::store_parts {
namespace {

using nlohmann::json;

constexpr const char* kUnreadable = "The save request cannot be read: ";
constexpr const char* kOutOfDate = "The save request is out of date; the page sends the whole document again";

std::optional<std::size_t> size_of(const json& value) {
  if (!value.is_number_unsigned()) return std::nullopt;
  const auto n = value.get<std::uint64_t>();
  if (n > kMaxBody) return std::nullopt;
  return static_cast<std::size_t>(n);
}

bool continues(const std::string& text, std::size_t at) {
  return at < text.size() && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80;
}

}  // namespace

Result<Request> parse(std::string body) {
  using R = Result<Request>;
  const auto newline = body.find('\n');
  if (newline == std::string::npos) return R::fail(std::string(kUnreadable) + "it has no header line");
  const json header = json::parse(std::string_view(body).substr(0, newline), nullptr, false);
  if (header.is_discarded() || !header.is_object() || !header.contains("parts") || !header["parts"].is_array())
    return R::fail(std::string(kUnreadable) + "its header is not a list of parts");

  Request request;
  std::set<std::uint32_t> seen;
  std::size_t next = newline + 1;
  for (const json& item : header["parts"]) {
    if (!item.is_array() || item.empty() || item.size() > 3)
      return R::fail(std::string(kUnreadable) + "a part is not [id], [id, length] or [id, offset, length]");
    Entry entry;
    const auto id = size_of(item[0]);
    if (!id || *id > std::numeric_limits<std::uint32_t>::max() || !seen.insert(static_cast<std::uint32_t>(*id)).second)
      return R::fail(std::string(kUnreadable) + "a part's number is missing, out of range or given twice");
    entry.id = static_cast<std::uint32_t>(*id);
    std::optional<std::size_t> numbers[2];
    for (std::size_t i = 1; i < item.size(); ++i)
      if (!(numbers[i - 1] = size_of(item[i]))) return R::fail(std::string(kUnreadable) + "a part's size is not a size");
    if (item.size() == 2) {
      entry.kind = Entry::Kind::New;
      entry.length = *numbers[0];
      if (entry.length > body.size() - next)
        return R::fail(std::string(kUnreadable) + "its parts are longer than its bytes");
      entry.offset = next;
      next += entry.length;
      if (auto valid = utf8::check(std::string_view(body).substr(entry.offset, entry.length)); !valid)
        return R::fail("The document is not valid UTF-8 text, and was not saved: " + valid.error());
    } else if (item.size() == 3) {
      entry.kind = Entry::Kind::Loaded;
      entry.offset = *numbers[0];
      entry.length = *numbers[1];
    }
    request.entries.push_back(entry);
  }
  if (next != body.size()) return R::fail(std::string(kUnreadable) + "it holds bytes that no part names");
  request.body = std::move(body);
  return request;
}

const std::string* Table::prefetch() {
  const std::uint64_t generation = store::generation();
  auto text = store::store_load();
  // A first run, or a failure: the page's load finds out again for itself.
  if (!text || !text.value()) return nullptr;
  prefetched_.emplace(generation, std::move(*text.value()));
  return &prefetched_->second;
}

Result<std::optional<std::string>> Table::load(const std::string& session) {
  session_ = session;
  parts_.clear();
  loaded_.reset();
  const std::uint64_t generation = store::generation();
  auto ahead = std::exchange(prefetched_, std::nullopt);
  if (ahead && ahead->first == generation) {
    loaded_ = generation;
    return std::optional<std::string>(std::move(ahead->second));
  }
  auto text = store::store_load();
  if (text) loaded_ = generation;
  return text;
}

std::optional<Refusal> Table::refuse(Refusal::Kind kind, std::string error) {
  parts_.clear();
  loaded_.reset();
  return Refusal{kind, std::move(error), store::Trouble::Other};
}

std::optional<Refusal> Table::save(const std::string& session, Request request) {
  using Kind = Refusal::Kind;
  if (session.empty() || session != session_) return refuse(Kind::OutOfDate, kOutOfDate);

  // Where each piece comes from: the stored text, a part held from an earlier request, or this
  // request's body.
  const auto body = std::make_shared<const std::string>(std::move(request.body));
  const std::uint64_t generation = store::generation();
  std::vector<Part> sources;
  sources.reserve(request.entries.size());
  std::size_t size = 0;
  bool uses_stored = false;
  bool in_order = true;  // the stored ranges come one after another, as the stored text runs
  std::size_t stored_end = 0;
  for (const Entry& entry : request.entries) {
    Part source;
    if (entry.kind == Entry::Kind::Same) {
      const auto held = parts_.find(entry.id);
      if (held == parts_.end() || (!held->second.bytes && generation_ != generation))
        return refuse(Kind::OutOfDate, kOutOfDate);
      source = held->second;
    } else if (entry.kind == Entry::Kind::New) {
      source = {entry.offset, entry.length, body};
    } else {
      if (loaded_ != generation) return refuse(Kind::OutOfDate, kOutOfDate);
      source = {entry.offset, entry.length, nullptr};
    }
    if (!source.bytes) {
      uses_stored = true;
      if (source.offset < stored_end) in_order = false;
      stored_end = source.offset + source.length;
    }
    size += source.length;
    sources.push_back(std::move(source));
  }

  // The stored text is read as the document is written, slice by slice; ranges out of order
  // take it whole first. Nothing is kept before its tag has been checked.
  std::optional<store::StoredText> stored;
  std::string whole;
  if (uses_stored) {
    // A stored text that cannot be read back (gone, or damaged since) is no ground for a save:
    // the page sends every part instead.
    auto opened = store::StoredText::open();
    if (!opened) return refuse(Kind::OutOfDate, kOutOfDate);
    stored.emplace(std::move(opened.value()));
    for (const Part& source : sources)
      if (!source.bytes && (source.offset > stored->size() || source.length > stored->size() - source.offset))
        return refuse(Kind::Malformed, std::string(kUnreadable) + "a part lies outside the loaded document");
    if (!in_order) {
      whole.reserve(stored->size());
      if (!stored->read_to(stored->size(), [&whole](std::string_view slice) {
            whole.append(slice);
            return ok_status();
          }) ||
          !stored->finish())
        return refuse(Kind::OutOfDate, kOutOfDate);
    }
  }

  std::optional<Refusal::Kind> refused;
  const auto write = [&](const store::Add& add) -> Status {
    bool adding_failed = false;
    const store::Add take = [&](std::string_view piece) {
      auto added = add(piece);
      adding_failed = !added;
      return added;
    };
    // A failure that is not the new file's is the stored text's.
    const auto stored_failed = [&](Status status) {
      if (!adding_failed) refused = Kind::OutOfDate;
      return status;
    };
    // A range the page gave must cut no character in two: the byte at each of its ends (the
    // stored text's next byte, as it is read in order) starts one.
    const auto at_a_character = [&](std::size_t at) -> Result<bool> {
      if (!in_order) return !continues(whole, at);
      auto next = stored->peek();
      if (!next) return Result<bool>::fail(next.error());
      return !next.value() || (*next.value() & 0xC0) != 0x80;
    };
    const auto check_end = [&](std::size_t at) -> Status {
      auto starts = at_a_character(at);
      if (!starts) return stored_failed(Status::fail(starts.error()));
      if (starts.value()) return ok_status();
      refused = Kind::Malformed;
      return Status::fail(std::string(kUnreadable) + "a part lies outside the loaded document");
    };
    for (std::size_t i = 0; i < sources.size(); ++i) {
      const Part& source = sources[i];
      const std::size_t end = source.offset + source.length;
      if (source.bytes) {
        if (auto added = add(std::string_view(*source.bytes).substr(source.offset, source.length)); !added) return added;
        continue;
      }
      const bool loaded = request.entries[i].kind == Entry::Kind::Loaded && source.length > 0;
      if (in_order)
        if (auto skipped = stored->read_to(source.offset, {}); !skipped) return stored_failed(skipped);
      if (loaded)
        if (auto checked = check_end(source.offset); !checked) return checked;
      if (in_order) {
        if (auto copied = stored->read_to(end, take); !copied) return stored_failed(copied);
      } else if (auto copied = add(std::string_view(whole).substr(source.offset, source.length)); !copied) {
        return copied;
      }
      if (loaded)
        if (auto checked = check_end(end); !checked) return checked;
    }
    if (stored && in_order)
      if (auto checked = stored->finish(); !checked) return stored_failed(checked);
    return ok_status();
  };

  store::Trouble trouble = store::Trouble::Other;
  auto saved = store::store_save(size, write, &trouble);
  if (refused) return refuse(*refused, *refused == Kind::OutOfDate ? kOutOfDate : saved.error());

  // The parts this request named are the ones the next may name: ranges of the new stored text
  // once it is written, else as they came.
  std::map<std::uint32_t, Part> next;
  std::size_t offset = 0;
  for (std::size_t i = 0; i < sources.size(); ++i) {
    const std::size_t length = sources[i].length;
    next[request.entries[i].id] = saved ? Part{offset, length, nullptr} : sources[i];
    offset += length;
  }
  parts_ = std::move(next);
  loaded_.reset();
  if (saved) {
    generation_ = store::generation();
    return std::nullopt;
  }
  // Ranges still refer to the text that was read (the file was not replaced, or if it was,
  // the generation moved on and they are refused as out of date).
  if (uses_stored) generation_ = generation;
  return Refusal{Kind::Failed, saved.error(), trouble};
}

}  // namespace pellory::store_parts
