/*
 * Runs a throwaway PostgreSQL server for the tests, started on first demand and shared by the
 * whole process. A temporary directory holds its data, socket and log; once initdb and pg_ctl
 * succeed, the server is parked in slot(), and an exit handler empties the slot, whose destructor
 * stops the server and deletes the directory. Databases are then created in it one per call, over
 * the socket. Failures come back as a null or empty result with the reason in `why`, and a failed
 * start is remembered, not retried.
 */
#include "postgres.h"

#include <glib.h>
#include <glib/gstdio.h>
#include <libpq-fe.h>
#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <vector>

namespace pellory::bankd::testing {
namespace {

// The newest PostgreSQL of the distribution's packages.
std::string find_bin() {
  std::string best;
  std::error_code error;
  // With an error_code, a missing directory yields an empty loop instead of an exception, and so
  // an empty result.
  for (const auto& entry : std::filesystem::directory_iterator("/usr/lib/postgresql", error)) {
    const auto bin = entry.path() / "bin";
    if (std::filesystem::exists(bin / "initdb") && std::filesystem::exists(bin / "pg_ctl") && bin.string() > best) best = bin.string();
  }
  return best;
}

bool run(std::vector<std::string> argv, std::string& output) {
  std::vector<char*> args;
  for (auto& arg : argv) args.push_back(arg.data());
  args.push_back(nullptr);
  gchar* out = nullptr;
  gchar* err = nullptr;
  gint status = 0;
  GError* error = nullptr;
  // The path search is for runuser, which is given without a directory.
  const bool spawned = g_spawn_sync(nullptr, args.data(), nullptr, G_SPAWN_SEARCH_PATH, nullptr, nullptr, &out, &err, &status, &error);
  output = spawned ? std::string(out ? out : "") + (err ? err : "") : (error ? error->message : "could not start");
  g_free(out);
  g_free(err);
  g_clear_error(&error);
  // Spawning only means the program started; its exit status must be zero too.
  return spawned && g_spawn_check_wait_status(status, nullptr);
}

std::unique_ptr<TempPostgres>& slot() {
  static std::unique_ptr<TempPostgres> server;
  return server;
}

}  // namespace

TempPostgres* TempPostgres::shared(std::string& why) {
  static bool tried = false;
  static std::string failed;
  if (tried) {
    why = failed;
    return slot().get();
  }
  tried = true;
  auto server = std::unique_ptr<TempPostgres>(new TempPostgres());
  server->bin_ = find_bin();
  if (server->bin_.empty()) {
    why = failed = "PostgreSQL is not installed (no /usr/lib/postgresql/*/bin/initdb; scripts/bootstrap installs it)";
    return nullptr;
  }
  std::string pattern = (std::filesystem::temp_directory_path() / "pellory-pg.XXXXXX").string();
  server->dir_ = ::mkdtemp(pattern.data());
  server->as_postgres_ = ::geteuid() == 0;
  std::vector<std::string> prefix;
  if (server->as_postgres_) {
    const passwd* user = ::getpwnam("postgres");
    // mkdtemp makes the directory private to its owner, so root must hand it over before postgres
    // can use it.
    if (!user || ::chown(server->dir_.c_str(), user->pw_uid, user->pw_gid) != 0) {
      why = failed = "PostgreSQL cannot run as root, and there is no postgres user to run it as";
      return nullptr;
    }
    prefix = {"runuser", "-u", "postgres", "--"};
  }
  const auto command = [&](std::vector<std::string> args) {
    std::vector<std::string> full = prefix;
    full.insert(full.end(), args.begin(), args.end());
    return full;
  };
  std::string output;
  const std::string data = server->dir_ + "/data";
  if (!run(command({server->bin_ + "/initdb", "-D", data, "-A", "trust", "-U", "postgres", "-E", "UTF8", "--no-sync"}), output)) {
    why = failed = "initdb failed: " + output;
    std::filesystem::remove_all(server->dir_);
    return nullptr;
  }
  // The socket lives in the directory and TCP is off, so no port can clash.
  const std::string options = "-k " + server->dir_ + " -c listen_addresses= -c fsync=off -c max_connections=200";
  // `-w` waits until connections are accepted. `-l` keeps the server off run()'s pipes, which
  // would otherwise stay open and block it.
  if (!run(command({server->bin_ + "/pg_ctl", "-D", data, "-o", options, "-l", server->dir_ + "/log", "-w", "start"}), output)) {
    why = failed = "pg_ctl start failed: " + output;
    std::filesystem::remove_all(server->dir_);
    return nullptr;
  }
  slot() = std::move(server);
  // Stopped when the test process ends.
  std::atexit([] { slot().reset(); });
  return slot().get();
}

TempPostgres::~TempPostgres() {
  std::string output;
  // Immediate mode skips the shutdown checkpoint, as the data is deleted next.
  std::vector<std::string> stop = {bin_ + "/pg_ctl", "-D", dir_ + "/data", "-m", "immediate", "stop"};
  if (as_postgres_) stop.insert(stop.begin(), {"runuser", "-u", "postgres", "--"});
  run(stop, output);
  std::filesystem::remove_all(dir_);
}

std::string TempPostgres::fresh_database(std::string& why) {
  const std::string name = "bankd_" + std::to_string(::getpid()) + "_" + std::to_string(++databases_);
  const std::string admin = "postgresql:///postgres?host=" + dir_ + "&user=postgres";
  PGconn* connection = PQconnectdb(admin.c_str());
  if (PQstatus(connection) != CONNECTION_OK) {
    // Copied before PQfinish, which frees the message; a failed connection still needs that call.
    why = PQerrorMessage(connection);
    PQfinish(connection);
    return "";
  }
  PGresult* made = PQexec(connection, ("CREATE DATABASE " + name).c_str());
  const bool ok = PQresultStatus(made) == PGRES_COMMAND_OK;
  if (!ok) why = PQresultErrorMessage(made);
  PQclear(made);
  PQfinish(connection);
  return ok ? "postgresql:///" + name + "?host=" + dir_ + "&user=postgres" : "";
}

}  // namespace pellory::bankd::testing
