/*
 * Checks how a request path is matched to a page file, which files are built in, and which content
 * type a name gets. Resolving takes the file lookup as a function, so its order is tested on a
 * made-up set of names, apart from the embedded files.
 */
#include "pages.h"

#include <gtest/gtest.h>

#include <set>

namespace pellory {
namespace {

TEST(Pages, PathsResolveInOrder) {
  // Both docs.html and docs/index.html are present so that "/docs" has two candidates and shows
  // which one wins.
  const std::set<std::string> files = {"index.html", "settings.html", "assets/app.js", "docs/index.html", "docs.html"};
  const auto exists = [&](const std::string& f) { return files.count(f) > 0; };
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"/", "index.html"},
      {"", "index.html"},
      {"/assets/app.js", "assets/app.js"},   // the exact file
      {"/settings", "settings.html"},        // + ".html"
      {"/settings/", "settings.html"},
      {"/docs", "docs.html"},                // ".html" before the folder's index
      {"/docs/", "docs.html"},
      {"/docs/index.html", "docs/index.html"},
      {"/nothing/here", "index.html"},       // the top-level index last
      {"/assets/missing.js", "index.html"},
  };
  for (const auto& [path, file] : cases) EXPECT_EQ(pages::resolve(path, exists), file) << path;
  // When even index.html is missing, the last fallback fails too and there is no result.
  EXPECT_EQ(pages::resolve("/x", [](const std::string&) { return false; }), std::nullopt);
}

TEST(Pages, EveryPageFileIsEmbedded) {
  for (const char* f : {"index.html", "welcome.html", "onboarding.html", "overview.html", "bitcoin.html",
                        "spending.html", "finances.html", "goals.html", "profile.html", "settings.html",
                        "account.html", "support.html", "404.html"})
    EXPECT_TRUE(pages::embedded(f)) << f;
  // An unknown name must give nothing, or the checks above would prove little.
  EXPECT_FALSE(pages::embedded("nope.html"));
}

TEST(Pages, ContentTypes) {
  EXPECT_EQ(pages::content_type("index.html"), "text/html");
  EXPECT_EQ(pages::content_type("assets/index-abc.js"), "text/javascript");
  EXPECT_EQ(pages::content_type("assets/index-abc.css"), "text/css");
  EXPECT_EQ(pages::content_type("icon.svg"), "image/svg+xml");
  // A name with no extension gets the generic binary type.
  EXPECT_EQ(pages::content_type("blob"), "application/octet-stream");
}

}  // namespace
}  // namespace pellory
