// Small helpers shared by the benchmarks: timing, medians, a document of a given size, memory.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace pellory::bench {

inline double time_ms(const std::function<void()>& run) {
  const auto start = std::chrono::steady_clock::now();
  run();
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

inline double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// An export wrapper of roughly `bytes` bytes, made of transaction-like records.
inline std::string document_of_size(std::size_t bytes) {
  std::string doc = R"({"format":"pellory-store","version":5,"exportedAt":"2026-12-15T10:00:00.000Z","data":{"transactions":[)";
  for (std::size_t i = 0; doc.size() < bytes; ++i) {
    char record[320];
    std::snprintf(record, sizeof record,
                  R"(%s{"id":"0193c1a2-%04zx-7abc-8def-%012zx","date":"2026-%02zu-%02zu","merchant":"Corner Café %zu",)"
                  R"("amountUsd":%zu.%02zu,"btcPriceUsd":97%03zu.5,"category":"discretionary","icon":"coffee",)"
                  R"("note":"flat white and a croissant"})",
                  i ? "," : "", i % 0xffff, i, i % 12 + 1, i % 28 + 1, i % 500, i % 90 + 1, i % 100, i % 1000);
    doc += record;
  }
  doc += R"(]}})";
  return doc;
}

// Peak resident memory of this process in KiB since the last reset.
inline long peak_rss_kib() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
  return -1;
}

inline void reset_peak_rss() { std::ofstream("/proc/self/clear_refs") << "5"; }
inline long current_rss_kib() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
  return -1;
}

}  // namespace pellory::bench
