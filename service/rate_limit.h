// Requests per installation: a bucket of `per_minute` requests that refills evenly over a
// minute. Kept in this process's memory (several processes behind a load balancer each allow
// as much), and forgotten for installations quiet for ten minutes.
#pragma once

#include <chrono>
#include <mutex>
#include <string>
#include <unordered_map>

namespace pellory::bankd {

class RateLimit {
 public:
  using Clock = std::chrono::steady_clock;
  explicit RateLimit(int per_minute) : per_minute_(per_minute) {}

  // True when `key` may make a request now (and counts it); else false, with the whole seconds
  // to wait in `retry_after`.
  bool take(const std::string& key, int& retry_after, Clock::time_point now = Clock::now());

 private:
  struct Bucket {
    double tokens;
    Clock::time_point at;
  };
  const int per_minute_;
  std::mutex lock_;
  std::unordered_map<std::string, Bucket> buckets_;
  Clock::time_point swept_at_{};
};

}  // namespace pellory::bankd
