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

TEST(Trim, DropsOnlyTheBlanksItIsGiven) {
  const struct {
    std::string_view text;
    std::string_view blanks;
    std::string_view trimmed;
  } cases[] = {
      {" \t", " \t", ""},
      {"\tchunked ", " \t", "chunked"},
      {" 5\r", " \t", "5\r"},
      {"\r\nclose\r\n", " \t", "\r\nclose\r\n"},
      {"\r\nclose\r\n", "\r\n", "close"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(trim_view(c.text, c.blanks), c.trimmed) << '"' << c.text << '"';
  }
}

}  // namespace
}  // namespace tallyvane::backend
