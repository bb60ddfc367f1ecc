#include "core/link_address.h"

#include <gtest/gtest.h>

#include "link_cases.h"

namespace tallyvane::core {
namespace {

TEST(LinkAddress, OpensOnlyWellFormedAddressesWithTheSchemeInLowerCase) {
  for (const auto& c : shell::fixtures::link_cases()) {
    // Which schemes may be opened is the scope's to say, not this check's.
    if (c.scheme_out_of_scope) continue;
    EXPECT_EQ(openable_link(c.url), c.opened) << c.name;
  }
}

TEST(LinkAddress, RefusesWhatNoPageCanSendAsText) {
  const struct {
    const char* name;
    std::string url;
  } cases[] = {
      {"bytes that are not UTF-8", "https://example.com/\xff"},
      {"a NUL", std::string("https://example.com/\0x", 21)},
      {"a 2 MB address", "https://example.com/" + std::string(2'000'000, 'a')},
  };
  for (const auto& c : cases) EXPECT_EQ(openable_link(c.url), std::nullopt) << c.name;
  EXPECT_TRUE(openable_link("https://example.com/" + std::string(max_link_length - 20, 'a')))
      << "at the bound";
}

}  // namespace
}  // namespace tallyvane::core
