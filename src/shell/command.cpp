#include "shell/command.h"

#include <algorithm>
#include <functional>
#include <optional>
#include <set>

namespace tallyvane::shell {
namespace {

bool same_name(std::string_view a, std::string_view b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
    return lower(x) == lower(y);
  });
}

std::optional<unsigned> hex4(std::string_view text, std::size_t at) {
  if (at + 4 > text.size()) return std::nullopt;
  unsigned value = 0;
  for (std::size_t i = at; i < at + 4; ++i) {
    const char c = text[i];
    const int digit = c >= '0' && c <= '9'   ? c - '0'
                      : c >= 'a' && c <= 'f' ? c - 'a' + 10
                      : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                             : -1;
    if (digit < 0) return std::nullopt;
    value = value * 16 + static_cast<unsigned>(digit);
  }
  return value;
}

bool is_high_surrogate(unsigned unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool is_low_surrogate(unsigned unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

// A key as a refusal names it: a page's key can be megabytes long.
std::string short_name(std::string_view key) {
  constexpr std::size_t most = 64;
  if (key.size() <= most) return std::string(key);
  std::size_t end = most;
  while (end > 0 && (static_cast<unsigned char>(key[end]) & 0xC0) == 0x80) --end;
  return std::string(key.substr(0, end)) + "…";
}

// Watches the keys of the objects in the top levels as the parser reads
// them, and keeps the first key it sees twice in one object.
class FieldWatch {
 public:
  explicit FieldWatch(std::size_t levels) : levels_(levels) {}

  bool operator()(int depth, Json::parse_event_t event, Json& parsed) {
    const auto level = static_cast<std::size_t>(depth);
    if (event == Json::parse_event_t::object_start && level < levels_) {
      open_.emplace_back();
    } else if (event == Json::parse_event_t::object_end && level < levels_) {
      open_.pop_back();
    } else if (event == Json::parse_event_t::key && level <= levels_ && !twice_) {
      Object& object = open_.back();
      object.last = parsed.get<std::string>();
      if (!object.keys.insert(object.last).second) {
        std::string path;
        for (const Object& outer : open_) path += short_name(outer.last) + ".";
        path.pop_back();
        twice_ = std::move(path);
      }
    }
    return true;
  }

  // "payload.message" for a key given twice in the payload.
  const std::optional<std::string>& twice() const { return twice_; }

 private:
  struct Object {
    std::set<std::string> keys;
    std::string last;
  };
  std::size_t levels_;
  std::vector<Object> open_;
  std::optional<std::string> twice_;
};

}  // namespace

Result<Json, JsonError> read_page_json(std::string_view text, std::size_t max_depth,
                                       std::size_t field_depth) {
  // One pass over the text, iterative, so no input can exhaust the stack.
  std::string cleaned;
  cleaned.reserve(text.size());
  std::size_t depth = 0;
  bool in_string = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (in_string) {
      if (c == '"') {
        in_string = false;
      } else if (c == '\\' && i + 1 < text.size()) {
        const std::optional<unsigned> unit = text[i + 1] == 'u' ? hex4(text, i + 2) : std::nullopt;
        if (unit && (is_high_surrogate(*unit) || is_low_surrogate(*unit))) {
          const std::optional<unsigned> next =
              text.substr(i + 6, 2) == "\\u" ? hex4(text, i + 8) : std::nullopt;
          const bool paired = is_high_surrogate(*unit) && next && is_low_surrogate(*next);
          if (paired) {
            cleaned.append(text.substr(i, 12));
            i += 11;
          } else {
            cleaned.append("\\ufffd");
            i += 5;
          }
          continue;
        }
        cleaned.append(text.substr(i, 2));
        ++i;
        continue;
      }
    } else if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      if (++depth > max_depth) {
        return fail(JsonError::too_deep,
                    "nested deeper than " + std::to_string(max_depth) + " levels");
      }
    } else if ((c == ']' || c == '}') && depth > 0) {
      --depth;
    }
    cleaned.push_back(c);
  }
  FieldWatch fields(field_depth);
  Json value = Json::parse(cleaned, std::ref(fields), false);
  if (value.is_discarded()) return fail(JsonError::malformed, std::string("not JSON"));
  if (fields.twice()) {
    return fail(JsonError::field_twice, "its field \"" + *fields.twice() + "\" is given twice");
  }
  return value;
}

const std::string* find_header(const Headers& headers, std::string_view name) {
  for (const auto& [key, value] : headers) {
    if (same_name(key, name)) return &value;
  }
  return nullptr;
}

CommandResolver::CommandResolver(std::string command, std::uint32_t callback, std::uint32_t error,
                                 Responder respond)
    : state_(
          std::make_shared<State>(State{std::move(command), callback, error, std::move(respond)})) {
}

void CommandResolver::answer(CommandAnswer answer) const {
  if (!state_->respond) return;
  Responder respond = std::move(state_->respond);
  state_->respond = nullptr;
  respond(std::move(answer));
}

bool CommandResolver::answered() const { return !state_->respond; }

}  // namespace tallyvane::shell
