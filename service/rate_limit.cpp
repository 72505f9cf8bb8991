/*
 * Keeps one token bucket per key and works out refills from elapsed time when a key is used, so no
 * timer is needed.
 */
#include "rate_limit.h"

#include <algorithm>
#include <cmath>

namespace pellory::bankd {

bool RateLimit::take(const std::string& key, int& retry_after, Clock::time_point now) {
  std::lock_guard guard(lock_);
  const double per_second = per_minute_ / 60.0;
  if (now - swept_at_ > std::chrono::minutes(1)) {
    // A bucket idle this long would be full again, so dropping it changes nothing for its key.
    std::erase_if(buckets_, [&](const auto& entry) { return now - entry.second.at > std::chrono::minutes(10); });
    swept_at_ = now;
  }
  auto [entry, fresh] = buckets_.try_emplace(key, Bucket{static_cast<double>(per_minute_), now});
  Bucket& bucket = entry->second;
  if (!fresh) {
    const double elapsed = std::chrono::duration<double>(now - bucket.at).count();
    bucket.tokens = std::min<double>(per_minute_, bucket.tokens + elapsed * per_second);
    bucket.at = now;
  }
  if (bucket.tokens >= 1) {
    bucket.tokens -= 1;
    return true;
  }
  // Rounded up: at 30 a minute, 0.25 tokens need 0.75 / 0.5 = 1.5 seconds, reported as 2.
  retry_after = std::max(1, static_cast<int>(std::ceil((1 - bucket.tokens) / per_second)));
  return false;
}

}  // namespace pellory::bankd
