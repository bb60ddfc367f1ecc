#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "core/result.h"

typedef struct _GPatternSpec GPatternSpec;

namespace tallyvane::core {

enum class PatternError { invalid_utf8 };

// A compiled "*"/"?" wildcard over the whole text. Copies share the compiled
// form, which matching never changes.
class WildcardPattern {
 public:
  static Result<WildcardPattern, PatternError> compile(std::string_view pattern);

  bool matches(std::string_view text) const;
  const std::string& text() const { return text_; }

 private:
  WildcardPattern(std::string text, std::shared_ptr<GPatternSpec> spec);

  std::string text_;
  std::shared_ptr<GPatternSpec> spec_;
};

}  // namespace tallyvane::core
