// Store and backup commands on documents of realistic size. Run inside scripts/with-keyring,
// with XDG_DATA_HOME pointing at the disk to measure. Prints figures; asserts nothing.
#include <glib.h>

#include <cstdio>
#include <cstdlib>

#include "backup.h"
#include "bench_util.h"
#include "command_queue.h"
#include "store.h"

using namespace pellory;

namespace {

// Times saving and loading the store, exporting and importing a backup, and an export run through
// the command queue beside a ticking main loop. Every figure uses a generated document, and a
// failed call or a loaded text of another size aborts the program, so no broken run is averaged
// in. Each load or import reads what the same pass has just written, so that order must stay. The
// store is wiped before and after, which deletes any store already in the data directory.
void store_figures(std::size_t mb, int runs) {
  const std::string doc = bench::document_of_size(mb * 1000 * 1000);
  std::vector<double> saves, loads;
  for (int i = 0; i < runs; ++i) {
    saves.push_back(bench::time_ms([&] {
      if (!store::store_save(doc)) std::abort();
    }));
    loads.push_back(bench::time_ms([&] {
      auto loaded = store::store_load();
      if (!loaded || loaded.value()->size() != doc.size()) std::abort();
    }));
  }
  std::printf("store_save %2zu MB: median %7.2f ms (min %.2f, max %.2f, %d runs)\n", mb, bench::median(saves),
              *std::min_element(saves.begin(), saves.end()), *std::max_element(saves.begin(), saves.end()), runs);
  std::printf("store_load %2zu MB: median %7.2f ms (min %.2f, max %.2f, %d runs)\n", mb, bench::median(loads),
              *std::min_element(loads.begin(), loads.end()), *std::max_element(loads.begin(), loads.end()), runs);
}

void backup_figures(int runs) {
  const std::string doc = bench::document_of_size(1000 * 1000);
  const char* dir = std::getenv("XDG_DATA_HOME");
  // All runs use this one path, so the exports after the first replace an existing file.
  const std::string path = std::string(dir ? dir : "/tmp") + "/bench.pellory";
  std::vector<double> exports, imports;
  long export_peak = 0, import_peak = 0;
  for (int i = 0; i < runs; ++i) {
    // The peak is reset before the base is read, so that peak minus base is the growth during the
    // call and not an older high-water mark.
    bench::reset_peak_rss();
    const long base = bench::current_rss_kib();
    exports.push_back(bench::time_ms([&] {
      if (!backup::backup_export(path, "benchmark passphrase", doc)) std::abort();
    }));
    export_peak = std::max(export_peak, bench::peak_rss_kib() - base);
    // Only the peak starts afresh here. The base is still the one from before the export, so
    // memory the export left resident counts in the import's figure.
    bench::reset_peak_rss();
    imports.push_back(bench::time_ms([&] {
      auto text = backup::backup_import(path, "benchmark passphrase");
      if (!text || text.value().size() != doc.size()) std::abort();
    }));
    import_peak = std::max(import_peak, bench::peak_rss_kib() - base);
  }
  // Memory is the largest growth over all runs, while time is the median. The figures are in KiB,
  // so 65,536 prints as 64.0 MiB.
  std::printf("backup_export 1 MB: median %7.2f ms, peak memory +%.1f MiB (%d runs)\n", bench::median(exports),
              export_peak / 1024.0, runs);
  std::printf("backup_import 1 MB: median %7.2f ms, peak memory +%.1f MiB (%d runs)\n", bench::median(imports),
              import_peak / 1024.0, runs);
}

// A backup export sent as the window sends it: through the commands' queue, while the main loop
// keeps ticking every millisecond. The longest gap between ticks is how long the window could
// not draw or answer anything.
void window_figures(int runs) {
  const std::string doc = bench::document_of_size(1000 * 1000);
  const char* dir = std::getenv("XDG_DATA_HOME");
  const std::string path = std::string(dir ? dir : "/tmp") + "/bench-window.pellory";
  std::vector<double> pauses, totals;
  for (int i = 0; i < runs; ++i) {
    // Both lambdas hold references to this pass's locals, so the pass must not end before the
    // answer has set `done`.
    bool done = false;
    auto last = std::chrono::steady_clock::now();
    const auto start = last;
    double longest = 0;
    command_queue().submit<bool>([&] { return backup::backup_export(path, "benchmark passphrase", doc).ok(); },
                                 [&](bool ok) {
                                   if (!ok) std::abort();
                                   done = true;
                                 });
    while (!done) {
      // FALSE means an iteration does not block when nothing is ready, so the loop keeps its own
      // pace.
      g_main_context_iteration(nullptr, FALSE);
      // This sleep is part of every gap, so even an idle loop shows a pause of about 1 ms or more.
      g_usleep(1000);
      const auto now = std::chrono::steady_clock::now();
      // A gap runs from one tick to the next: ticks at 0, 1.1 and 9.1 ms give a longest pause of
      // 8.0.
      longest = std::max(longest, std::chrono::duration<double, std::milli>(now - last).count());
      last = now;
    }
    pauses.push_back(longest);
    // `last` is the tick that followed the answer, so the total includes that pass's sleep.
    totals.push_back(std::chrono::duration<double, std::milli>(last - start).count());
  }
  std::printf("backup_export 1 MB from the window: main loop's longest pause median %6.2f ms, answered after median %7.2f ms (%d runs)\n",
              bench::median(pauses), bench::median(totals), runs);
}

}  // namespace

int main() {
  if (!store::store_wipe()) return 1;
  // The run counts are odd, so each median is a time that was really measured, not the mean of
  // two.
  store_figures(1, 15);
  store_figures(10, 15);
  backup_figures(7);
  window_figures(7);
  (void)store::store_wipe();
  return 0;
}
