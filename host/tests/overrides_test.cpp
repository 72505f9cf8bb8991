/*
 * Checks how a JSON file named by an environment variable becomes a script for the pages. The
 * file's text is turned into a JavaScript string literal, which the script hands to JSON.parse, so
 * the escaping decides whether the content stays data.
 */
#include "overrides.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "temp_dir.h"

namespace pellory {
namespace {

TEST(Overrides, StringLiteralEscapesWhatWouldEndOrBreakIt) {
  EXPECT_EQ(overrides::js_string_literal(R"({"a": "b\c"})"), R"("{\"a\": \"b\\c\"}")");
  EXPECT_EQ(overrides::js_string_literal("line\nbreak\t\x7f"), R"("line\u000abreak\u0009\u007f")");
  EXPECT_EQ(overrides::js_string_literal("\");alert(1);(\""), R"("\");alert(1);(\"")");
  EXPECT_EQ(overrides::js_string_literal("Zoë ₿"), "\"Zoë ₿\"");
}

TEST(Overrides, ScriptOnlyWhenTheVariableNamesAReadableFile) {
  testing::TempDir dir;
  ::unsetenv(overrides::kVariable);
  EXPECT_FALSE(overrides::page_script());
  ::setenv(overrides::kVariable, (dir / "missing.json").c_str(), 1);
  // A variable that names a missing file gives no script, just like an unset one.
  EXPECT_FALSE(overrides::page_script());
  testing::write_file(dir / "services.json", R"({"explorer": "http://127.0.0.1:3000/api"})");
  ::setenv(overrides::kVariable, (dir / "services.json").c_str(), 1);
  auto script = overrides::page_script();
  ASSERT_TRUE(script);
  EXPECT_NE(script->find(R"(JSON.parse("{\"explorer\": \"http://127.0.0.1:3000/api\"}"))"), std::string::npos);
  ::unsetenv(overrides::kVariable);
}

}  // namespace
}  // namespace pellory
