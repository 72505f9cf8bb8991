// Self-update and restart. The release service (base address `release`, see overrides.h)
// describes its latest release at /releases/latest.json (format in release.h). `check` fetches
// it and offers the release when it is newer than the running version and its package for this
// platform is signed for exactly that release (release::signed_comment); `install` downloads the
// offered package in the background, reporting progress, checks its size and its minisign
// signature under the update key built into the host, writes it beside the running executable,
// flushes it to the device and renames it over the executable. `restart` then executes the new
// program in place of this one.
//
// The update key is a build setting (PELLORY_UPDATE_KEY, see the README). Under --automation,
// and only then, a test may put its own key in PELLORY_TEST_UPDATE_KEY and serve packages over
// http from 127.0.0.1.
#pragma once

#include <webkit2/webkit2.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "minisign.h"
#include "result.h"

namespace pellory::update {

constexpr const char* kReleasePath = "/releases/latest.json";
constexpr const char* kTestKeyVariable = "PELLORY_TEST_UPDATE_KEY";

// The publisher's key: the Base64 text of a minisign public-key file (update_key.cpp).
extern const char kBuiltInKey[];

struct Setup {
  std::string executable;              // the running program's file (from /proc/self/exe at start)
  std::vector<std::string> arguments;  // what a restart passes again (the options, never links)
  bool automation = false;
};

void configure(Setup setup);

// The key packages must be signed with.
Result<minisign::PublicKey> trusted_key();

struct Offer {
  std::string version;
  std::string current_version;
  std::string date;   // empty when the release gives none
  std::string notes;  // likewise
};

// Fetches the release description; answers the offer, nothing when the release is not newer, or
// why it failed (unreachable, not a valid description, a package that could not be installed).
void check(std::function<void(Result<std::optional<Offer>>)> done);

struct Progress {
  enum class Kind { Started, Chunk, Finished };
  Kind kind = Kind::Started;
  std::optional<std::uint64_t> content_length;  // Started: when the server announces it
  std::uint64_t chunk_length = 0;               // Chunk: the bytes just received
};

// Downloads and installs `version`, which the last check must have offered. `progress` hears
// Started, any number of Chunk, then Finished once every byte has arrived; `done` hears the end.
// Nothing of the running executable changes unless every check passed.
void install(const std::string& version, std::function<void(const Progress&)> progress,
             std::function<void(Status)> done);

// Whether the user may replace `executable`: a regular file of theirs that they can write, in a
// folder they can write.
Status check_replaceable(const std::string& executable);

// Whether the system's package manager, not Pellory, updates this copy: one a system package
// installed (package_install.h), or one the user may not replace (check_replaceable). Such a copy
// is offered no download; `install` refuses it.
bool updates_with_system();

// Closes the page in `view` and executes the program again with the same options. `failed`
// hears why, should it not happen.
void restart(WebKitWebView* view, std::function<void(const std::string&)> failed);

// Whether a restart has closed the page and is about to execute the program again: the view's
// close is then the restart's, not the user's closing the window.
bool restarting();

// A download's file that has not been written to for this long was left by one that was cut
// short (a crash, a power cut); one still under way writes to it all the time.
constexpr int kLeftoverAgeSeconds = 15 * 60;

// Removes the files that interrupted downloads left beside `executable` (hidden, named
// ".<name>.update-XXXXXX", up to 200 MiB each): this user's, left alone for kLeftoverAgeSeconds,
// so that another instance's download under way is never taken from it. Answers how many went.
int sweep_leftovers(const std::string& executable);

}  // namespace pellory::update
