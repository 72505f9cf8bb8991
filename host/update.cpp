#include "update.h"

#include <fcntl.h>
#include <gio/gunixoutputstream.h>
#include <libsoup/soup.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>

#include "app_info.h"
#include "command_queue.h"
#include "files.h"
#include "network.h"
#include "overrides.h"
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

// ---- the release description

struct Fetch {
  std::unique_ptr<network::Exchange> exchange;
  GInputStream* stream = nullptr;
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
  const release::Release& latest = found.value();
  if (!release::is_newer(latest, app::kVersion)) return end_check(fetch, std::optional<Offer>());
  // Offered only when it could be installed: a fault of the release shows at the check.
  if (auto installable = release::check_installable(latest, rules()); !installable)
    return fail_check(fetch, installable.error());
  auto signature = minisign::parse_signature(latest.signature);
  if (!signature) return fail_check(fetch, "The update package's " + signature.error());
  auto key = trusted_key();
  if (!key) return fail_check(fetch, key.error());
  if (signature.value().key_id != key.value().id)
    return fail_check(fetch, "The update package is signed with another key (" +
                                 minisign::key_id_text(signature.value().key_id) + ")");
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

void on_description_sent(Fetch* fetch, Result<GInputStream*> sent) {
  if (!sent) return fail_check(fetch, "Could not reach the release service: " + sent.error());
  fetch->stream = sent.value();
  SoupMessage* message = fetch->exchange->message();
  const guint status = soup_message_get_status(message);
  if (!SOUP_STATUS_IS_SUCCESSFUL(status)) {
    const char* reason = soup_message_get_reason_phrase(message);
    return fail_check(fetch, "The release service answered " + std::to_string(status) +
                                 (reason && *reason ? std::string(" ") + reason : std::string()));
  }
  read_description(fetch);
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

void on_package_sent(Download* download, Result<GInputStream*> sent) {
  if (!sent) return fail_install(download, "The update download failed: " + sent.error());
  download->stream = sent.value();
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

// The temporary file beside `target` that the package is written to, hidden from listings.
Result<int> temp_file_beside(const std::string& target, std::string& path) {
  const std::string dir = files::dirname(target);
  const std::string name = target.substr(target.find_last_of('/') + 1);
  path = dir + "/." + name + ".update-XXXXXX";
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

void release_bus_name() {
  GApplication* application = g_application_get_default();
  GDBusConnection* bus = application ? g_application_get_dbus_connection(application) : nullptr;
  if (!bus) return;
  // Answered only once the bus has let go, so the new program finds the name free and becomes
  // the running instance instead of handing itself over to this one.
  GVariant* answer = g_dbus_connection_call_sync(
      bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "ReleaseName",
      g_variant_new("(s)", g_application_get_application_id(application)), G_VARIANT_TYPE("(u)"),
      G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, nullptr);
  if (answer) g_variant_unref(answer);
}

void execute_again(Restart* restart) {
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
  SoupMessage* message = soup_message_new("GET", url.c_str());
  if (!message) return done(Result<std::optional<Offer>>::fail("Not a valid release address: " + url));
  soup_message_headers_append(soup_message_get_request_headers(message), "Accept", "application/json");
  auto* fetch = new Fetch;
  fetch->exchange = std::make_unique<network::Exchange>(message, kDescriptionLimits);
  g_object_unref(message);
  fetch->done = std::move(done);
  fetch->exchange->start([fetch](Result<GInputStream*> sent) { on_description_sent(fetch, std::move(sent)); });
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

void install(const std::string& version, std::function<void(const Progress&)> progress,
             std::function<void(Status)> done) {
  const auto found = offered().find(version);
  if (found == offered().end()) return done(Status::fail("Version " + version + " has not been offered: check for updates first"));
  const release::Release& release = found->second;
  if (auto installable = release::check_installable(release, rules()); !installable) return done(installable);
  auto key = trusted_key();
  if (!key) return done(Status::fail(key.error()));
  auto signature = minisign::parse_signature(release.signature);
  if (!signature) return done(Status::fail("The update package's " + signature.error()));
  const std::string& target = setup().executable;
  if (auto replaceable = check_replaceable(target); !replaceable) return done(replaceable);
  struct stat info {};
  ::stat(target.c_str(), &info);

  SoupMessage* message = soup_message_new("GET", release.url.c_str());
  if (!message) return done(Status::fail("Not a valid package address: " + release.url));
  auto* download = new Download;
  download->release = release;
  download->signature = signature.value();
  download->key = key.value();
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
  download->exchange->start([download](Result<GInputStream*> sent) { on_package_sent(download, std::move(sent)); });
}

void restart(WebKitWebView* view, std::function<void(const std::string&)> failed) {
  if (setup().executable.empty()) return failed("Pellory could not restart: its program file is not known");
  auto* pending = new Restart;
  pending->view = WEBKIT_WEB_VIEW(g_object_ref(view));
  pending->failed = std::move(failed);
  // Closing gives the page's unload handlers their turn. WebKit waits only briefly for them, so
  // the pages send their pending save before they ask for the restart (restartApp); either way
  // a message sent before the close is carried out before it.
  pending->handler = g_signal_connect(view, "close", G_CALLBACK(on_close), pending);
  pending->timer = g_timeout_add_seconds(kCloseWaitSeconds, on_close_timeout, pending);
  webkit_web_view_try_close(view);
}

}  // namespace pellory::update
