#include "update.h"

#include <fcntl.h>
#include <gio/gunixoutputstream.h>
#include <libsoup/soup.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>

#include "app_info.h"
#include "command_queue.h"
#include "files.h"
#include "network.h"
#include "overrides.h"
#include "package_install.h"
#include "release.h"

namespace pellory::update {
namespace {

// The release description is small; anything far larger is not one.
constexpr std::size_t kMaxDescriptionSize = 1 << 20;
// By the user's connection setting, like every request (network.h). A description that takes
// half a minute is not coming; a package of up to 200 MiB gets half an hour (about 1 Mbit/s),
// and a download on which nothing moves for kIdleSeconds fails sooner.
constexpr network::Limits kDescriptionLimits = {30, kMaxDescriptionSize};
constexpr network::Limits kPackageLimits = {30 * 60, release::kMaxPackageSize};
constexpr gsize kReadChunk = 64 * 1024;
// A page that does not close in this time (a stuck web process) is not waited for.
constexpr guint kCloseWaitSeconds = 5;
// Redirects are followed one by one here (each checked before it is taken), as many as any
// request may follow (network::kMaxRedirects).

Setup& setup() {
  static Setup current;
  return current;
}

// The releases offered by checks, by version, so that an install gets exactly what was offered.
std::map<std::string, release::Release>& offered() {
  static std::map<std::string, release::Release> releases;
  return releases;
}

release::Rules rules() { return {app::kVersion, setup().automation}; }

std::string take_error(GError* error) {
  std::string text = error && error->message ? error->message : "unknown error";
  g_clear_error(&error);
  return text;
}

// A GET of `url` whose redirects come back to us (see `redirect_of`) instead of being followed.
SoupMessage* get(const std::string& url) {
  SoupMessage* message = soup_message_new("GET", url.c_str());
  if (message) soup_message_add_flags(message, SOUP_MESSAGE_NO_REDIRECT);
  return message;
}

// The address a redirect answer leads to: empty when `message` was not redirected, or why the
// redirect is not followed (one to anything but https, one too many).
Result<std::string> redirect_of(SoupMessage* message, unsigned& redirects) {
  using R = Result<std::string>;
  const guint status = soup_message_get_status(message);
  const char* location = soup_message_headers_get_one(soup_message_get_response_headers(message), "Location");
  if (!SOUP_STATUS_IS_REDIRECTION(status) || !location) return std::string();
  GUri* next = g_uri_parse_relative(soup_message_get_uri(message), location,
                                    static_cast<GUriFlags>(SOUP_HTTP_URI_FLAGS), nullptr);
  if (!next) return R::fail("a redirect to an address that is not valid");
  gchar* text = g_uri_to_string(next);
  std::string url = text;
  g_free(text);
  g_uri_unref(next);
  if (!release::may_fetch(url, rules())) return R::fail("a redirect to " + url + ", which is not https");
  if (++redirects > network::kMaxRedirects)
    return R::fail("more than " + std::to_string(network::kMaxRedirects) + " redirects");
  return url;
}

// Drops the redirect answer in `exchange` and puts a request to `url` in its place, with the same
// bounds; false when `url` cannot be a request.
bool redirect_to(const std::string& url, std::unique_ptr<network::Exchange>& exchange, GInputStream*& stream) {
  g_input_stream_close(stream, nullptr, nullptr);
  g_clear_object(&stream);
  SoupMessage* message = get(url);
  if (!message) return false;
  exchange = std::make_unique<network::Exchange>(message, exchange->limits());
  g_object_unref(message);
  return true;
}

// What the package's signature vouches for, checked before anything is downloaded: it is made
// with the update key and names this very release and this platform.
struct Signed {
  minisign::Signature signature;
  minisign::PublicKey key;
};

Result<Signed> check_signature(const release::Release& release) {
  using R = Result<Signed>;
  auto signature = minisign::parse_signature(release.signature);
  if (!signature) return R::fail("The update package's " + signature.error());
  auto key = trusted_key();
  if (!key) return R::fail(key.error());
  if (signature.value().key_id != key.value().id)
    return R::fail("The update package is signed with another key (" +
                   minisign::key_id_text(signature.value().key_id) + ")");
  if (auto comment = minisign::verify_trusted_comment(key.value(), signature.value()); !comment)
    return R::fail("The update package's " + comment.error());
  const std::string expected = release::signed_comment(release.version, release::platform());
  if (signature.value().trusted_comment != expected)
    return R::fail("The update package is signed for another release (“" + signature.value().trusted_comment +
                   "”, not “" + expected + "”)");
  return Signed{std::move(signature.value()), std::move(key.value())};
}

// ---- the release description

struct Fetch {
  std::unique_ptr<network::Exchange> exchange;
  GInputStream* stream = nullptr;
  unsigned redirects = 0;
  std::string body;
  std::function<void(Result<std::optional<Offer>>)> done;

  ~Fetch() {
    if (stream) {
      g_input_stream_close(stream, nullptr, nullptr);
      g_object_unref(stream);
    }
  }
};

void end_check(Fetch* fetch, Result<std::optional<Offer>> result) {
  auto done = std::move(fetch->done);
  delete fetch;
  done(std::move(result));
}

void fail_check(Fetch* fetch, const std::string& error) {
  end_check(fetch, Result<std::optional<Offer>>::fail(error));
}

void judge_description(Fetch* fetch) {
  auto found = release::parse(fetch->body, release::platform());
  if (!found) return fail_check(fetch, found.error());
  // A release without a package for this machine is no update for it.
  if (!found.value()) return end_check(fetch, std::optional<Offer>());
  const release::Release& latest = *found.value();
  if (!release::is_newer(latest, app::kVersion)) return end_check(fetch, std::optional<Offer>());
  // Offered only when it could be installed: a fault of the release shows at the check.
  if (auto installable = release::check_installable(latest, rules()); !installable)
    return fail_check(fetch, installable.error());
  if (auto signature = check_signature(latest); !signature) return fail_check(fetch, signature.error());
  offered()[latest.version] = latest;
  end_check(fetch, std::optional<Offer>(Offer{latest.version, app::kVersion, latest.date, latest.notes}));
}

void read_description(Fetch* fetch);

void on_description_read(GObject* source, GAsyncResult* result, gpointer data) {
  auto* fetch = static_cast<Fetch*>(data);
  GError* error = nullptr;
  GBytes* bytes = g_input_stream_read_bytes_finish(G_INPUT_STREAM(source), result, &error);
  if (!bytes) return fail_check(fetch, "Could not read the release description: " + fetch->exchange->error_text(error));
  gsize size = 0;
  const auto* chunk = static_cast<const char*>(g_bytes_get_data(bytes, &size));
  if (size == 0) {
    g_bytes_unref(bytes);
    return judge_description(fetch);
  }
  const bool too_large = fetch->body.size() + size > kMaxDescriptionSize;
  if (!too_large) fetch->body.append(chunk, size);
  g_bytes_unref(bytes);
  if (too_large) return fail_check(fetch, "The release description is larger than 1 MiB");
  read_description(fetch);
}

void read_description(Fetch* fetch) {
  g_input_stream_read_bytes_async(fetch->stream, kReadChunk, G_PRIORITY_DEFAULT, fetch->exchange->cancellable(),
                                  on_description_read, fetch);
}

void send_description(Fetch* fetch);

void on_description_sent(Fetch* fetch, Result<GInputStream*> sent) {
  if (!sent) return fail_check(fetch, "Could not reach the release service: " + sent.error());
  fetch->stream = sent.value();
  auto redirect = redirect_of(fetch->exchange->message(), fetch->redirects);
  if (!redirect) return fail_check(fetch, "The release service answered with " + redirect.error());
  if (!redirect.value().empty()) {
    if (!redirect_to(redirect.value(), fetch->exchange, fetch->stream))
      return fail_check(fetch, "Not a valid release address: " + redirect.value());
    return send_description(fetch);
  }
  SoupMessage* message = fetch->exchange->message();
  const guint status = soup_message_get_status(message);
  if (!SOUP_STATUS_IS_SUCCESSFUL(status)) {
    const char* reason = soup_message_get_reason_phrase(message);
    return fail_check(fetch, "The release service answered " + std::to_string(status) +
                                 (reason && *reason ? std::string(" ") + reason : std::string()));
  }
  read_description(fetch);
}

void send_description(Fetch* fetch) {
  soup_message_headers_append(soup_message_get_request_headers(fetch->exchange->message()), "Accept", "application/json");
  fetch->exchange->start([fetch](Result<GInputStream*> sent) { on_description_sent(fetch, std::move(sent)); });
}

// ---- the package

struct Download {
  release::Release release;
  minisign::Signature signature;
  minisign::PublicKey key;
  std::string target;
  std::string temp;
  int fd = -1;
  mode_t mode = 0755;
  std::unique_ptr<network::Exchange> exchange;
  unsigned redirects = 0;
  GInputStream* stream = nullptr;
  GOutputStream* out = nullptr;
  GBytes* chunk = nullptr;
  minisign::Hasher hasher;
  std::uint64_t received = 0;
  std::function<void(const Progress&)> progress;
  std::function<void(Status)> done;

  ~Download() {
    if (stream) {
      g_input_stream_close(stream, nullptr, nullptr);
      g_object_unref(stream);
    }
    g_clear_object(&out);
    if (chunk) g_bytes_unref(chunk);
    if (fd >= 0) ::close(fd);
  }
};

void end_install(Download* download, Status status) {
  if (!status && !download->temp.empty()) ::unlink(download->temp.c_str());
  auto done = std::move(download->done);
  delete download;
  done(std::move(status));
}

void fail_install(Download* download, const std::string& error) { end_install(download, Status::fail(error)); }

const char* const kSizeMismatch = "The update package does not have the announced size";

// Runs on a worker thread: flush the new program to the device and put it in place.
void put_in_place(GTask* task, gpointer, gpointer data, GCancellable*) {
  auto* download = static_cast<Download*>(data);
  auto fail = [task](const std::string& text) {
    g_task_return_new_error(task, G_IO_ERROR, G_IO_ERROR_FAILED, "%s", text.c_str());
  };
  if (::fchmod(download->fd, download->mode) != 0 || ::fsync(download->fd) != 0)
    return fail("Could not write the update: " + files::system_error(errno));
  const int fd = download->fd;
  download->fd = -1;
  if (::close(fd) != 0) return fail("Could not write the update: " + files::system_error(errno));
  if (::rename(download->temp.c_str(), download->target.c_str()) != 0)
    return fail("Could not replace " + download->target + ": " + files::system_error(errno));
  download->temp.clear();  // nothing left to remove
  const int dir = ::open(files::dirname(download->target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
  g_task_return_boolean(task, TRUE);
}

void on_put_in_place(GObject*, GAsyncResult* result, gpointer data) {
  auto* download = static_cast<Download*>(data);
  GError* error = nullptr;
  if (!g_task_propagate_boolean(G_TASK(result), &error)) return fail_install(download, take_error(error));
  end_install(download, ok_status());
}

void finish_download(Download* download) {
  download->progress({Progress::Kind::Finished, std::nullopt, 0});
  if (download->received != download->release.size) return fail_install(download, kSizeMismatch);
  auto prehash = download->hasher.finish();
  if (!prehash) return fail_install(download, prehash.error());
  if (auto verified = minisign::verify(download->key, download->signature, prehash.value()); !verified)
    return fail_install(download, "The update package's " + verified.error());
  GTask* task = g_task_new(nullptr, nullptr, on_put_in_place, download);
  g_task_set_task_data(task, download, nullptr);
  g_task_run_in_thread(task, put_in_place);
  g_object_unref(task);
}

void read_package(Download* download);

void on_written(GObject* source, GAsyncResult* result, gpointer data) {
  auto* download = static_cast<Download*>(data);
  GError* error = nullptr;
  gsize written = 0;
  if (!g_output_stream_write_all_finish(G_OUTPUT_STREAM(source), result, &written, &error))
    return fail_install(download, "Could not write the update: " + take_error(error));
  g_bytes_unref(download->chunk);
  download->chunk = nullptr;
  download->progress({Progress::Kind::Chunk, std::nullopt, written});
  read_package(download);
}

void on_package_read(GObject* source, GAsyncResult* result, gpointer data) {
  auto* download = static_cast<Download*>(data);
  GError* error = nullptr;
  GBytes* bytes = g_input_stream_read_bytes_finish(G_INPUT_STREAM(source), result, &error);
  if (!bytes) return fail_install(download, "The update download failed: " + download->exchange->error_text(error));
  gsize size = 0;
  const auto* data_bytes = static_cast<const char*>(g_bytes_get_data(bytes, &size));
  if (size == 0) {
    g_bytes_unref(bytes);
    return finish_download(download);
  }
  download->chunk = bytes;
  download->received += size;
  if (download->received > download->release.size) return fail_install(download, kSizeMismatch);
  download->hasher.update(std::string_view(data_bytes, size));
  g_output_stream_write_all_async(download->out, data_bytes, size, G_PRIORITY_DEFAULT, nullptr, on_written,
                                  download);
}

void read_package(Download* download) {
  g_input_stream_read_bytes_async(download->stream, kReadChunk, G_PRIORITY_DEFAULT, download->exchange->cancellable(),
                                  on_package_read, download);
}

void send_package(Download* download);

void on_package_sent(Download* download, Result<GInputStream*> sent) {
  if (!sent) return fail_install(download, "The update download failed: " + sent.error());
  download->stream = sent.value();
  auto redirect = redirect_of(download->exchange->message(), download->redirects);
  if (!redirect)
    return fail_install(download, "The update download failed: the server answered with " + redirect.error());
  if (!redirect.value().empty()) {
    if (!redirect_to(redirect.value(), download->exchange, download->stream))
      return fail_install(download, "Not a valid package address: " + redirect.value());
    return send_package(download);
  }
  SoupMessage* message = download->exchange->message();
  const guint status = soup_message_get_status(message);
  if (!SOUP_STATUS_IS_SUCCESSFUL(status))
    return fail_install(download, "The update download failed: the server answered " + std::to_string(status));
  SoupMessageHeaders* headers = soup_message_get_response_headers(message);
  std::optional<std::uint64_t> length;
  if (soup_message_headers_get_encoding(headers) == SOUP_ENCODING_CONTENT_LENGTH) {
    length = static_cast<std::uint64_t>(soup_message_headers_get_content_length(headers));
    if (*length != download->release.size) return fail_install(download, kSizeMismatch);
  }
  download->progress({Progress::Kind::Started, length, 0});
  read_package(download);
}

void send_package(Download* download) {
  download->exchange->start([download](Result<GInputStream*> sent) { on_package_sent(download, std::move(sent)); });
}

// The name of a download's file beside `target` (before mkostemp's six characters), hidden from
// listings.
std::string download_prefix(const std::string& target) {
  return "." + target.substr(target.find_last_of('/') + 1) + ".update-";
}

// The temporary file beside `target` that the package is written to.
Result<int> temp_file_beside(const std::string& target, std::string& path) {
  path = files::dirname(target) + "/" + download_prefix(target) + "XXXXXX";
  const int fd = ::mkostemp(path.data(), O_CLOEXEC);
  if (fd < 0) {
    path.clear();
    return Result<int>::fail("Could not write beside " + target + ": " + files::system_error(errno));
  }
  return fd;
}

// ---- restart

struct Restart {
  WebKitWebView* view = nullptr;
  std::function<void(const std::string&)> failed;
  gulong handler = 0;
  guint timer = 0;
};

// The bus's answer to `method` about the application's name (0 when none came); nothing
// without a session bus.
std::optional<guint32> call_about_bus_name(const char* method, bool with_flags) {
  GApplication* application = g_application_get_default();
  GDBusConnection* bus = application ? g_application_get_dbus_connection(application) : nullptr;
  if (!bus) return std::nullopt;
  const char* name = g_application_get_application_id(application);
  // RequestName's flags: DBUS_NAME_FLAG_DO_NOT_QUEUE, as GApplication asks for it.
  GVariant* arguments = with_flags ? g_variant_new("(su)", name, 4u) : g_variant_new("(s)", name);
  GVariant* answer = g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                 "org.freedesktop.DBus", method, arguments, G_VARIANT_TYPE("(u)"),
                                                 G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, nullptr);
  guint32 code = 0;
  if (answer) {
    g_variant_get(answer, "(u)", &code);
    g_variant_unref(answer);
  }
  return code;
}

// Answered only once the bus has let go, so the new program finds the name free and becomes
// the running instance instead of handing itself over to this one.
void release_bus_name() { call_about_bus_name("ReleaseName", false); }

// A restart that did not happen takes the name back, so that later launches and links still come
// to this window instead of starting a second process that stops at the data folder's lock.
void take_back_bus_name() {
  const auto code = call_about_bus_name("RequestName", true);
  // 1: the name is ours again; 4: it never went.
  if (code && *code != 1 && *code != 4)
    std::fprintf(stderr, "Pellory could not take back its name on the session bus (answer %u)\n", *code);
}

// The restart under way, if any.
Restart* pending_restart = nullptr;

void execute_again(Restart* restart) {
  pending_restart = nullptr;
  g_signal_handler_disconnect(restart->view, restart->handler);
  if (restart->timer) g_source_remove(restart->timer);
  const Setup& current = setup();
  std::vector<char*> argv{const_cast<char*>(current.executable.c_str())};
  for (const std::string& argument : current.arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  std::string error;
  if (::access(current.executable.c_str(), X_OK) != 0) {
    error = files::system_error(errno);
  } else {
    // Commands that arrived before the restart (the page's last save) run to their end first:
    // they run on a thread of their own, which execv would end mid-write.
    command_queue().drain();
    release_bus_name();
    std::fflush(nullptr);
    ::execv(argv[0], argv.data());  // returns only when it failed
    error = files::system_error(errno);
    take_back_bus_name();
  }
  auto failed = std::move(restart->failed);
  g_object_unref(restart->view);
  delete restart;
  failed("Pellory could not restart: " + error);
}

void on_close(WebKitWebView*, gpointer data) { execute_again(static_cast<Restart*>(data)); }

gboolean on_close_timeout(gpointer data) {
  auto* restart = static_cast<Restart*>(data);
  restart->timer = 0;
  execute_again(restart);
  return G_SOURCE_REMOVE;
}

}  // namespace

void configure(Setup next) { setup() = std::move(next); }

Result<minisign::PublicKey> trusted_key() {
  const char* test_key = std::getenv(kTestKeyVariable);
  const bool use_test_key = setup().automation && test_key && *test_key;
  auto key = minisign::parse_public_key_file_base64(use_test_key ? test_key : kBuiltInKey);
  if (!key) return Result<minisign::PublicKey>::fail("The update key is not valid: " + key.error());
  return key;
}

void check(std::function<void(Result<std::optional<Offer>>)> done) {
  const std::string url = overrides::service_base("release", overrides::kReleaseDefault) + kReleasePath;
  SoupMessage* message = get(url);
  if (!message) return done(Result<std::optional<Offer>>::fail("Not a valid release address: " + url));
  auto* fetch = new Fetch;
  fetch->exchange = std::make_unique<network::Exchange>(message, kDescriptionLimits);
  g_object_unref(message);
  fetch->done = std::move(done);
  send_description(fetch);
}

Status check_replaceable(const std::string& executable) {
  struct stat info {};
  if (executable.empty() || ::stat(executable.c_str(), &info) != 0 || !S_ISREG(info.st_mode))
    return Status::fail("Pellory cannot find its own program file to update");
  const std::string dir = files::dirname(executable);
  if (info.st_uid != ::geteuid() || ::access(executable.c_str(), W_OK) != 0 || ::access(dir.c_str(), W_OK | X_OK) != 0)
    return Status::fail("This copy of Pellory (" + executable +
                        ") is not writable by you: update it with your system’s package manager.");
  return ok_status();
}

bool updates_with_system() {
  const std::string& executable = setup().executable;
  return package_install::installed_by_package(executable) || !check_replaceable(executable);
}

int sweep_leftovers(const std::string& executable) {
  if (executable.empty()) return 0;
  const std::string dir = files::dirname(executable);
  // A folder the user cannot write (a system install) holds no download of theirs.
  if (::access(dir.c_str(), W_OK | X_OK) != 0) return 0;
  GDir* listing = g_dir_open(dir.c_str(), 0, nullptr);
  if (!listing) return 0;
  const std::string prefix = download_prefix(executable);
  const time_t now = ::time(nullptr);
  int removed = 0;
  while (const char* entry = g_dir_read_name(listing)) {
    const std::string_view name(entry);
    if (!name.starts_with(prefix) || name.size() != prefix.size() + 6) continue;
    // mkostemp's six characters are letters and digits.
    if (!std::all_of(name.begin() + prefix.size(), name.end(), [](char c) { return g_ascii_isalnum(c); }))
      continue;
    const std::string path = dir + "/" + entry;
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != ::geteuid()) continue;
    if (now - info.st_mtime < kLeftoverAgeSeconds) continue;
    if (::unlink(path.c_str()) == 0) ++removed;
  }
  g_dir_close(listing);
  return removed;
}

void install(const std::string& version, std::function<void(const Progress&)> progress,
             std::function<void(Status)> done) {
  if (package_install::installed_by_package(setup().executable))
    return done(Status::fail("This copy of Pellory was installed by a system package: update it with your system’s "
                             "package manager."));
  const auto found = offered().find(version);
  if (found == offered().end()) return done(Status::fail("Version " + version + " has not been offered: check for updates first"));
  const release::Release& release = found->second;
  if (auto installable = release::check_installable(release, rules()); !installable) return done(installable);
  auto signature = check_signature(release);
  if (!signature) return done(Status::fail(signature.error()));
  const std::string& target = setup().executable;
  if (auto replaceable = check_replaceable(target); !replaceable) return done(replaceable);
  struct stat info {};
  ::stat(target.c_str(), &info);

  SoupMessage* message = get(release.url);
  if (!message) return done(Status::fail("Not a valid package address: " + release.url));
  auto* download = new Download;
  download->release = release;
  download->signature = signature.value().signature;
  download->key = signature.value().key;
  download->target = target;
  download->mode = info.st_mode & 07777;
  download->exchange = std::make_unique<network::Exchange>(message, kPackageLimits);
  g_object_unref(message);
  download->progress = std::move(progress);
  download->done = std::move(done);
  auto fd = temp_file_beside(target, download->temp);
  if (!fd) return fail_install(download, fd.error());
  download->fd = fd.value();
  download->out = g_unix_output_stream_new(download->fd, FALSE);
  send_package(download);
}

void restart(WebKitWebView* view, std::function<void(const std::string&)> failed) {
  if (setup().executable.empty()) return failed("Pellory could not restart: its program file is not known");
  if (pending_restart) return failed("Pellory is already restarting");
  auto* pending = new Restart;
  pending_restart = pending;
  pending->view = WEBKIT_WEB_VIEW(g_object_ref(view));
  pending->failed = std::move(failed);
  // Closing gives the page's unload handlers their turn. WebKit waits only briefly for them, so
  // the pages send their pending save before they ask for the restart (restartApp); either way
  // a message sent before the close is carried out before it.
  pending->handler = g_signal_connect(view, "close", G_CALLBACK(on_close), pending);
  pending->timer = g_timeout_add_seconds(kCloseWaitSeconds, on_close_timeout, pending);
  webkit_web_view_try_close(view);
}

bool restarting() { return pending_restart != nullptr; }

}  // namespace pellory::update
