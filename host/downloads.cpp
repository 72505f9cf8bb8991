/*
 * Sends WebKit downloads to the user's download folder and tells the page how each one ended
 * through a DOM event. After install, every download that starts in the context gets a Pending
 * record, shared by its three signal handlers. The first picks a free path, the second records a
 * failure, and the last, which WebKit emits after a failure too, reports the result. The set of
 * running destinations is shared by all downloads and has no lock, so the handlers must stay on
 * one thread.
 */
#include "downloads.h"

#include <sys/stat.h>

#include <cstdio>
#include <set>

#include "files.h"
#include "links.h"
#include "overrides.h"

namespace pellory::downloads {
namespace {

// Past this many numbered names the folder is not a sensible place to keep looking.
constexpr int kMaxNumber = 9999;

// Destinations of downloads still running: their files may not exist yet.
std::set<std::string>& running() {
  static std::set<std::string> paths;
  return paths;
}

// Anything at the path, a dangling link included, makes the name taken.
bool occupied(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

// Puts the number before the last extension: "report.csv" with 2 gives "report (2).csv", and
// "a.tar.gz" with 1 gives "a.tar (1).gz". A name whose only dot comes first counts as having no
// extension.
std::string numbered(const std::string& name, int number) {
  if (number == 0) return name;
  const std::string mark = " (" + std::to_string(number) + ")";
  const auto dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) return name + mark;
  return name.substr(0, dot) + mark + name.substr(dot);
}

// Without a slash, rfind gives npos and adding 1 wraps to 0, so the whole string is returned.
std::string basename_of(const std::string& path) { return path.substr(path.rfind('/') + 1); }

// In UTF-8 whatever the file system's encoding, so that it can go into a script.
std::string displayable(const std::string& path) {
  gchar* text = g_filename_display_name(path.c_str());
  std::string out = text;
  g_free(text);
  return out;
}

// One download from its start to its end.
struct Pending {
  std::string name;   // the file name, once known
  std::string path;   // the destination, once chosen
  std::string error;  // the first failure
};

void tell_page(WebKitDownload* download, const char* key, const std::string& value) {
  WebKitWebView* view = webkit_download_get_web_view(download);
  // The view may be gone or may have moved to another address by the time a download ends; the
  // path or error is then not sent. The key goes into the script unquoted, so it must be a plain
  // identifier.
  if (!view || !links::is_page_uri(webkit_web_view_get_uri(view))) return;
  const std::string script = std::string("window.dispatchEvent(new CustomEvent(") + overrides::js_string_literal(kEvent) +
                             ", {detail: {" + key + ": " + overrides::js_string_literal(value) + "}}));";
  webkit_web_view_evaluate_javascript(view, script.c_str(), -1, nullptr, nullptr, nullptr, nullptr, nullptr);
}

gboolean on_decide_destination(WebKitDownload* download, gchar* suggested, gpointer data) {
  auto* pending = static_cast<Pending*>(data);
  pending->name = safe_name(suggested ? suggested : "");
  auto dir = download_dir();
  // A name is refused if a running download has claimed it or if something exists on disk. The
  // first test matters while a download has a destination but no file yet.
  auto path = dir ? choose_path(dir.value(), pending->name,
                                [](const std::string& p) { return running().contains(p) || occupied(p); })
                  : Result<std::string>::fail(dir.error());
  if (!path) {
    // Set before cancelling, because the cancellation raises "failed", and on_failed keeps an
    // error that is already there. TRUE is returned in this case too, as the decision has been
    // made.
    pending->error = "Could not save " + displayable(pending->name) + ": " + path.error();
    webkit_download_cancel(download);
    return TRUE;
  }
  pending->path = path.value();
  // The chosen name may have gained a number, and later messages should show the name really used.
  pending->name = basename_of(pending->path);
  running().insert(pending->path);
  gchar* uri = g_filename_to_uri(pending->path.c_str(), nullptr, nullptr);
  // If a file appears at the path after the check above, the download fails instead of replacing
  // it.
  webkit_download_set_allow_overwrite(download, FALSE);
  webkit_download_set_destination(download, uri);
  g_free(uri);
  return TRUE;
}

void on_failed(WebKitDownload*, GError* error, gpointer data) {
  auto* pending = static_cast<Pending*>(data);
  if (!pending->error.empty()) return;  // cancelled by us, for a reason already given
  const std::string name = pending->name.empty() ? "the download" : displayable(pending->name);
  pending->error = "Could not save " + name + ": " + (error ? error->message : "unknown error");
}

void on_finished(WebKitDownload* download, gpointer data) {
  auto* pending = static_cast<Pending*>(data);
  // The path is empty if the download ended before a destination was settled. Otherwise the name
  // is released here, after success and failure alike.
  if (!pending->path.empty()) running().erase(pending->path);
  if (pending->error.empty()) {
    tell_page(download, "path", displayable(shown_path(pending->path, g_get_home_dir())));
  } else {
    std::fprintf(stderr, "pellory: %s\n", pending->error.c_str());
    tell_page(download, "error", pending->error);
  }
}

void on_download_started(WebKitWebContext*, WebKitDownload* download, gpointer) {
  auto* pending = new Pending;
  // Ties the record to the download object, so it stays valid for as long as the handlers
  // connected below can run.
  g_object_set_data_full(G_OBJECT(download), "pellory-download", pending,
                         [](gpointer p) { delete static_cast<Pending*>(p); });
  g_signal_connect(download, "decide-destination", G_CALLBACK(on_decide_destination), pending);
  g_signal_connect(download, "failed", G_CALLBACK(on_failed), pending);
  g_signal_connect(download, "finished", G_CALLBACK(on_finished), pending);
}

}  // namespace

// The address of the page that made the blob follows the five characters of "blob:", so that part
// is what gets checked. A null address gives false.
bool is_page_file(const char* uri) { return uri && g_str_has_prefix(uri, "blob:") && links::is_page_uri(uri + 5); }

std::string safe_name(std::string_view suggested) {
  std::string name;
  for (const char c : suggested) {
    const auto byte = static_cast<unsigned char>(c);
    // Separators and control characters become underscores; the bytes of multi-byte UTF-8
    // characters are above 0x7f and pass unchanged. "../../etc/x" becomes ".._.._etc_x", and
    // dropping the leading dots leaves "_.._etc_x".
    name += (c == '/' || c == '\\' || byte < 0x20 || byte == 0x7f) ? '_' : c;
  }
  const auto start = name.find_first_not_of(". ");
  if (start == std::string::npos) return "download";
  name.erase(0, start);
  // At least one character other than a space is left at this point, so the search for the last
  // one cannot fail.
  name.erase(name.find_last_not_of(' ') + 1);
  return name;
}

Result<std::string> choose_path(const std::string& dir, std::string_view suggested,
                                const std::function<bool(const std::string&)>& taken) {
  // Cleaning a name that is already clean changes nothing, so callers may pass either kind.
  const std::string name = safe_name(suggested);
  // Number 0 stands for the plain name, so the numbered forms are tried only when that one is
  // taken.
  for (int number = 0; number <= kMaxNumber; ++number) {
    std::string path = dir + "/" + numbered(name, number);
    if (!taken(path)) return path;
  }
  return Result<std::string>::fail("no free name for " + name + " in " + dir);
}

std::string shown_path(const std::string& path, const std::string& home) {
  // The slash after the home folder keeps "/home/ab/x" from counting as inside "/home/a", whereas
  // "/home/a/x" is shown as "~/x".
  if (home.empty() || home == "/" || !path.starts_with(home + "/")) return path;
  return "~" + path.substr(home.size());
}

Result<std::string> download_dir() {
  // GLib gives null when no download folder is configured; "Downloads" under the home folder is
  // used then.
  const char* special = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD);
  std::string dir = special ? special : std::string(g_get_home_dir()) + "/Downloads";
  if (!g_path_is_absolute(dir.c_str())) return Result<std::string>::fail("the download folder " + dir + " is not a full path");
  if (auto made = files::make_dirs(dir); !made)
    return Result<std::string>::fail("could not create the download folder " +
                                     displayable(shown_path(dir, g_get_home_dir())) + ": " + made.error());
  return dir;
}

void install(WebKitWebContext* context) {
  // Meant to be called once per context, since a second connection would run the handler twice for
  // each download.
  g_signal_connect(context, "download-started", G_CALLBACK(on_download_started), nullptr);
}

}  // namespace pellory::downloads
