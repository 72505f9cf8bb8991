/*
 * Looks for an entry whose name starts with renderD and, when there is none, sets the environment
 * variable that makes the engine paint on the CPU. A directory that cannot be opened counts as
 * having none.
 */
#include "painting.h"

#include <glib.h>

namespace pellory::painting {

namespace {
constexpr const char* kCpuPainting = "WEBKIT_SKIA_ENABLE_CPU_RENDERING";
}

bool has_render_node(const std::string& dri_dir) {
  GDir* dir = g_dir_open(dri_dir.c_str(), 0, nullptr);
  if (!dir) return false;
  bool found = false;
  while (const char* name = g_dir_read_name(dir)) {
    if (g_str_has_prefix(name, "renderD")) {
      found = true;
      break;
    }
  }
  g_dir_close(dir);
  return found;
}

void choose(const std::string& dri_dir) {
  // A variable that is set but empty also counts as a choice already made.
  if (g_getenv(kCpuPainting) != nullptr) return;
  if (!has_render_node(dri_dir)) g_setenv(kCpuPainting, "1", FALSE);
}

}  // namespace pellory::painting
