// The release description and the rules a release must meet before it is downloaded.
#include "release.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace pellory {
namespace {

TEST(Release, ReadsSemanticVersions) {
  // The less usual forms count too: a lone 0 as a numeric identifier, identifiers made of hyphens,
  // and build metadata with leading zeros or after a pre-release.
  for (const char* good : {"0.8.0", "1.2.3", "10.20.30", "1.0.0-alpha", "1.0.0-alpha.1", "1.0.0-0.3.7",
                           "1.0.0-x-y-z.--", "1.0.0+20130313144700", "1.0.0-beta+exp.sha.5114f85"}) {
    EXPECT_TRUE(release::parse_version(good)) << good;
  }
  // Between them these cover a wrong count of numbers, leading zeros, empty or misspelt suffixes,
  // stray characters around the version, and a number too large for 64 bits: twenty nines, where
  // the largest such value is about 1.8e19.
  for (const char* bad : {"", "1", "1.2", "1.2.3.4", "v1.2.3", "01.2.3", "1.02.3", "1.2.03", "1.2.3-", "1.2.3+",
                          "1.2.3-01", "1.2.3-a..b", "1.2.3-a_b", " 1.2.3", "1.2.3 ", "-1.2.3",
                          "99999999999999999999.0.0"}) {
    EXPECT_FALSE(release::parse_version(bad)) << bad;
  }
}

TEST(Release, OrdersVersionsByPrecedence) {
  // In increasing precedence, as semver.org lists them, with a few more.
  const std::vector<const char*> ordered = {"0.8.0",         "0.8.1",         "0.9.0-rc.1",     "0.9.0",
                                            "0.10.0",        "1.0.0-alpha",   "1.0.0-alpha.1",  "1.0.0-alpha.beta",
                                            "1.0.0-beta",    "1.0.0-beta.2",  "1.0.0-beta.11",  "1.0.0-rc.1",
                                            "1.0.0",         "2.0.0",         "2.1.0",          "2.1.1"};
  // Compares each of the 16 entries with each, itself included, so both directions are checked.
  // For 0.9.0-rc.1 and 0.9.0 the order must be negative one way and, being neither negative nor
  // zero, positive the other way.
  for (std::size_t i = 0; i < ordered.size(); ++i) {
    for (std::size_t j = 0; j < ordered.size(); ++j) {
      // The parsed versions are dereferenced unchecked, so an entry added to the list must be a
      // valid version.
      const int order = release::compare(*release::parse_version(ordered[i]), *release::parse_version(ordered[j]));
      EXPECT_EQ(order < 0, i < j) << ordered[i] << " vs " << ordered[j];
      EXPECT_EQ(order == 0, i == j) << ordered[i] << " vs " << ordered[j];
    }
  }
  // Build metadata has no part in precedence: versions that differ only after the plus sign
  // compare as equal.
  EXPECT_EQ(release::compare(*release::parse_version("1.0.0+a"), *release::parse_version("1.0.0+b")), 0);
}

// Builds a description with one package, for linux-test. `package_fields` fills the package
// object; `extra` goes in at the top level after `notes`, so it has to bring its own leading
// comma.
std::string description(const std::string& package_fields, const std::string& extra = "") {
  return R"({"version": "0.9.0", "date": "2026-03-02", "notes": "Faster.")" + extra +
         R"(, "packages": {"linux-test": {)" + package_fields + "}}}";
}

TEST(Release, ReadsTheDescriptionAndPicksThePlatformsPackage) {
  auto found = release::parse(
      description(R"("url": "https://pellory.app/p", "size": 5146864, "signature": "sig")",
                  R"(, "unknown": 1)"),
      "linux-test");
  // The result has two levels: the outer one says whether the text could be read, the inner one
  // whether it holds a package for the platform asked for.
  ASSERT_TRUE(found && found.value()) << found.error();
  const release::Release& latest = *found.value();
  EXPECT_EQ(latest.version, "0.9.0");
  EXPECT_EQ(latest.date, "2026-03-02");
  EXPECT_EQ(latest.notes, "Faster.");
  EXPECT_EQ(latest.url, "https://pellory.app/p");
  EXPECT_EQ(latest.size, 5146864u);
  EXPECT_EQ(latest.signature, "sig");
  // The platform's name depends on the machine running the test, so only its presence is checked;
  // the parsing here is given a fixed name instead.
  EXPECT_FALSE(release::platform().empty());

  auto minimal = release::parse(
      R"({"version": "1.0.0", "date": null, "packages": {"linux-test": {"url": "u", "size": 1, "signature": "s"}}})",
      "linux-test");
  ASSERT_TRUE(minimal && minimal.value()) << minimal.error();
  // A null `date` and an absent `notes` both read as empty text rather than as errors.
  EXPECT_EQ(minimal.value()->date, "");
  EXPECT_EQ(minimal.value()->notes, "");

  // A release for other machines only is a valid description with nothing for this one.
  auto elsewhere = release::parse(R"({"version": "1.0.0", "packages": {"linux-other": {}}})", "linux-test");
  ASSERT_TRUE(elsewhere) << elsewhere.error();
  EXPECT_FALSE(elsewhere.value());

  struct Case {
    std::string text;
    const char* error;
  };
  // The row with `notes` as a number leaves the earlier text in place and adds the key a second
  // time, so it counts on the later one being used. A size that is a text, negative or fractional
  // is reported just like a missing one.
  const std::vector<Case> refused = {
      {"not json", "not a JSON object"},
      {"[1]", "not a JSON object"},
      {R"({"packages": {}})", "no valid `version`"},
      {R"({"version": "v1", "packages": {}})", "no valid `version`"},
      {R"({"version": "1.0.0"})", "no `packages` object"},
      {R"({"version": "1.0.0", "packages": {"linux-test": []}})", "package for linux-test is not an object"},
      {description(R"("url": "https://p", "size": 1, "signature": "s")", R"(, "notes": 5)"), "`notes` is not a text"},
      {description(R"("size": 1, "signature": "s")"), "no `url`"},
      {description(R"("url": "https://p", "size": 1)"), "no `signature`"},
      {description(R"("url": "https://p", "size": "1", "signature": "s")"), "no `size`"},
      {description(R"("url": "https://p", "size": -1, "signature": "s")"), "no `size`"},
      {description(R"("url": "https://p", "size": 1.5, "signature": "s")"), "no `size`"},
  };
  for (const Case& c : refused) {
    auto result = release::parse(c.text, "linux-test");
    // Stops here if the text was accepted, since there would be no error to read below.
    ASSERT_FALSE(result) << c.text;
    EXPECT_NE(result.error().find(c.error), std::string::npos) << c.text << ": " << result.error();
  }
}

TEST(Release, RefusesWhatMayNotBeInstalled) {
  struct Case {
    const char* version;
    const char* url;
    std::uint64_t size;
    bool automation;
    const char* error;  // nullptr: installable
  };
  const std::uint64_t max = release::kMaxPackageSize;
  const std::vector<Case> cases = {
      {"0.9.0", "https://pellory.app/p", 100, false, nullptr},
      {"0.8.1-rc.1", "HTTPS://pellory.app/p", max, false, nullptr},
      {"0.8.0", "https://pellory.app/p", 100, false, "not newer than the running version 0.8.0"},
      {"0.7.9", "https://pellory.app/p", 100, false, "not newer"},
      {"0.8.0-rc.1", "https://pellory.app/p", 100, false, "not newer"},
      {"0.9.0", "http://pellory.app/p", 100, false, "must be served over https"},
      {"0.9.0", "http://127.0.0.1:8080/p", 100, false, "must be served over https"},
      {"0.9.0", "http://127.0.0.1:8080/p", 100, true, nullptr},
      {"0.9.0", "http://localhost:8080/p", 100, true, "must be served over https"},
      {"0.9.0", "http://127.0.0.1.example.com/p", 100, true, "must be served over https"},
      {"0.9.0", "ftp://pellory.app/p", 100, false, "must be served over https"},
      {"0.9.0", "https:///p", 100, false, "must be served over https"},
      {"0.9.0", "not a url", 100, false, "must be served over https"},
      {"0.9.0", "https://pellory.app/p", 0, false, "announced as empty"},
      {"0.9.0", "https://pellory.app/p", max + 1, false, "larger than 200 MiB"},
  };
  for (const Case& c : cases) {
    release::Release offered;
    offered.version = c.version;
    offered.url = c.url;
    offered.size = c.size;
    // The running version is fixed at 0.8.0, so the outcomes do not change with the version being
    // built. Date, notes and signature keep their defaults, as this check passes without them.
    const Status status = release::check_installable(offered, {"0.8.0", c.automation});
    if (!c.error) {
      EXPECT_TRUE(status) << c.version << " " << c.url << ": " << status.error();
    } else {
      ASSERT_FALSE(status) << c.version << " " << c.url;
      EXPECT_NE(status.error().find(c.error), std::string::npos) << status.error();
    }
  }
}

}  // namespace
}  // namespace pellory
