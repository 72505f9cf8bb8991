// Which opened links reach the pages, and what the log says about the others.
#include "link_scheme.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "page_events.h"

namespace pellory {
namespace {

// What one call to link_scheme::accept gave back: the links it let through, and the log lines it
// wrote, in order.
struct Outcome {
  std::vector<std::string> accepted;
  std::vector<std::string> log;
};

// The log callback appends to the outcome by reference, which is enough because accept is given it
// for this one call and the outcome is returned afterwards.
Outcome run(const std::vector<std::string>& links) {
  Outcome outcome;
  outcome.accepted = link_scheme::accept(links, [&](const std::string& line) { outcome.log.push_back(line); });
  return outcome;
}

TEST(LinkScheme, PassesOnlyPelloryLinksWithinTheLimits) {
  const std::string secret = "?public_token=SECRET-TOKEN&state=abc";
  const std::string longest = "pellory://plaid?" + std::string(link_scheme::kMaxLinkBytes - 16, 'x');
  // A null log means the link must leave no log line at all; the table pairs it with the accepted
  // links.
  struct Case {
    std::string link;
    bool accepted;
    const char* log;  // a piece of the log line for a dropped link
  };
  const std::vector<Case> cases = {
      {"pellory://plaid?state=x", true, nullptr},
      {"PELLORY://PLAID" + secret, true, nullptr},
      {"pellory:settings", true, nullptr},
      {longest, true, nullptr},
      {longest + "x", false, "2049 bytes"},
      {"https://evil.example/" + secret, false, "not a pellory: link"},
      {"file:///home/u/pellory" + secret, false, "not a pellory: link"},
      {"pellory-app://app/overview" + secret, false, "not a pellory: link"},
      {"pellory", false, "not a pellory: link"},
      {"", false, "not a pellory: link"},
      {"pellory://plaid\xff" + secret, false, "not UTF-8"},
      {std::string("pellory://plaid\0", 16) + secret, false, "not UTF-8"},
  };
  for (const Case& c : cases) {
    // Each link is run alone, so the single log line expected for a dropped link can only be about
    // that link.
    const Outcome outcome = run({c.link});
    EXPECT_EQ(outcome.accepted.size(), c.accepted ? 1u : 0u) << c.link;
    if (c.log) {
      ASSERT_EQ(outcome.log.size(), 1u) << c.link;
      EXPECT_NE(outcome.log[0].find(c.log), std::string::npos) << outcome.log[0];
    } else {
      EXPECT_TRUE(outcome.log.empty()) << c.link;
    }
    // The log never repeats a link (its query may carry tokens).
    for (const auto& line : outcome.log) EXPECT_EQ(line.find("SECRET"), std::string::npos) << line;
  }
}

TEST(LinkScheme, TakesAtMostSixteenLinksOfOneOpening) {
  std::vector<std::string> links;
  for (int i = 0; i < 20; ++i) links.push_back("pellory://plaid?n=" + std::to_string(i));
  // The web link goes in at index 3 of 20 good ones, making 21. It is dropped without using up a
  // place: the sixteen accepted run from n=0 to n=15, where a counted web link would end them at
  // n=14.
  links.insert(links.begin() + 3, "https://example.com/");
  const Outcome outcome = run(links);
  ASSERT_EQ(outcome.accepted.size(), link_scheme::kMaxLinks);
  EXPECT_EQ(outcome.accepted.front(), "pellory://plaid?n=0");
  EXPECT_EQ(outcome.accepted.back(), "pellory://plaid?n=15");
  // One line is for the web link and one sums up n=16 to n=19, so links over the limit are not
  // logged one by one.
  ASSERT_EQ(outcome.log.size(), 2u);
  EXPECT_NE(outcome.log[1].find("ignored 4 opened links beyond the 16"), std::string::npos) << outcome.log[1];
}

TEST(LinkScheme, TheEventCarriesTheLinksAsAJavaScriptArray) {
  // Only the double quote is escaped here. The closing script tag and U+2028 go through as they
  // are, so the text is fit to be evaluated as a script, not to be pasted into HTML.
  EXPECT_EQ(page_events::script(link_scheme::kEvent, std::vector<std::string>{"pellory://a?x=\"</script>\u2028"}),
            "window.dispatchEvent(new CustomEvent(\"pellory-open-links\", {detail: "
            "[\"pellory://a?x=\\\"</script>\u2028\"]}));");
}

}  // namespace
}  // namespace pellory
