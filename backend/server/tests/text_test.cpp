#include "text.h"

#include <gtest/gtest.h>

namespace tallyvane::backend {
namespace {

TEST(Trim, DropsBlanksAtTheEndsOnly) {
  const struct {
    std::string_view text;
    std::string trimmed;
  } cases[] = {
      {"", ""},
      {" \t\r\n", ""},
      {"id", "id"},
      {"  return=minimal ", "return=minimal"},
      {"secret\n", "secret"},
      {"\tcount=exact\r\n", "count=exact"},
      {" a b ", "a b"},
  };
  for (const auto& c : cases) EXPECT_EQ(trim(c.text), c.trimmed) << '"' << c.text << '"';
}

}  // namespace
}  // namespace tallyvane::backend
