/*
 * Checks two things on temporary directories that stand in for a device directory: whether a
 * render node is found there, and how the rendering switch in the environment follows from that.
 */
#include "painting.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "temp_dir.h"

namespace pellory {
namespace {

constexpr const char* kSwitch = "WEBKIT_SKIA_ENABLE_CPU_RENDERING";

std::string value_of_switch() {
  // An unset variable gives null, so the marker keeps it apart from one set to an empty text.
  const char* value = std::getenv(kSwitch);
  return value ? value : "(unset)";
}

TEST(Painting, CpuOnlyWithoutARenderNodeAndNeverOverTheUsersChoice) {
  testing::TempDir with_gpu;
  testing::write_file(with_gpu / "card0", "");
  testing::write_file(with_gpu / "renderD128", "");
  testing::TempDir display_only;
  testing::write_file(display_only / "card0", "");

  EXPECT_TRUE(painting::has_render_node(with_gpu.path()));
  EXPECT_FALSE(painting::has_render_node(display_only.path()));
  EXPECT_FALSE(painting::has_render_node(display_only / "missing"));

  ::unsetenv(kSwitch);
  painting::choose(with_gpu.path());
  EXPECT_EQ(value_of_switch(), "(unset)");
  // The switch is still unset at this point, so the 1 comes from this call.
  painting::choose(display_only.path());
  EXPECT_EQ(value_of_switch(), "1");
  ::setenv(kSwitch, "0", 1);
  painting::choose(display_only / "missing");
  EXPECT_EQ(value_of_switch(), "0");
  ::unsetenv(kSwitch);
}

}  // namespace
}  // namespace pellory
