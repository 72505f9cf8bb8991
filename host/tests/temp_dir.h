// A temporary directory for one test, removed afterwards, and a few file helpers.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <chrono>
#include <fstream>
#include <future>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <thread>

namespace pellory::testing {

class TempDir {
 public:
  TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "pellory-test.XXXXXX").string();
    path_ = ::mkdtemp(pattern.data());
  }
  ~TempDir() { std::filesystem::remove_all(path_); }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

inline std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

inline void write_file(const std::string& path, const std::string& content) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << content;
}

// What `work` returns, or nothing when it has not returned within `seconds` (it is then left
// running on a thread of its own, so that a call that blocks fails the test instead of hanging it).
template <typename Work>
auto within_seconds(int seconds, Work work) -> std::optional<decltype(work())> {
  using T = decltype(work());
  auto promise = std::make_shared<std::promise<T>>();
  std::future<T> future = promise->get_future();
  std::thread([promise, work] { promise->set_value(work()); }).detach();
  if (future.wait_for(std::chrono::seconds(seconds)) != std::future_status::ready) return std::nullopt;
  return future.get();
}

}  // namespace pellory::testing
