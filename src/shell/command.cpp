#include "shell/command.h"

#include <algorithm>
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

// Follows the objects of the top levels as the text is walked, and keeps the
// first key given twice in one of them. Only valid JSON is judged: a text
// the parser refuses is refused for that.
class FieldWatch {
 public:
  explicit FieldWatch(std::size_t levels) : levels_(levels) {}

  // `depth` counts the brackets open, this one included.
  void open(char bracket, std::size_t depth) {
    if (depth <= levels_) open_.push_back({bracket == '{', {}, {}});
    after_ = bracket;
  }
  void close(std::size_t depth) {
    if (depth <= levels_ && !open_.empty()) open_.pop_back();
    after_ = '}';
  }
  // Any other character outside strings but a blank.
  void token(char c) { after_ = c; }

  // Whether a string that starts here is a key of a watched object.
  bool at_key(std::size_t depth) const {
    return depth > 0 && depth <= levels_ && !open_.empty() && open_.back().object &&
           (after_ == '{' || after_ == ',');
  }
  // A key as it stands in the text, between its quotes.
  void key(std::string_view escaped) {
    after_ = '"';
    if (twice_) return;
    Object& object = open_.back();
    object.last = std::string(escaped);
    if (escaped.find('\\') != std::string_view::npos) {
      const Json decoded = Json::parse("\"" + object.last + "\"", nullptr, false);
      if (!decoded.is_string()) return;  // the parser refuses it too
      object.last = decoded.get<std::string>();
    }
    if (object.keys.insert(object.last).second) return;
    std::string path;
    for (const Object& outer : open_) path += short_name(outer.last) + ".";
    path.pop_back();
    twice_ = std::move(path);
  }
  void string_ended() { after_ = '"'; }

  // "payload.message" for a key given twice in the payload.
  const std::optional<std::string>& twice() const { return twice_; }

 private:
  struct Object {
    bool object;  // else an array
    std::set<std::string> keys;
    std::string last;
  };
  std::size_t levels_;
  std::vector<Object> open_;
  char after_ = 0;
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
  FieldWatch fields(field_depth);
  std::optional<std::size_t> key_start;  // in `cleaned`, after the quote
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (in_string) {
      if (c == '"') {
        in_string = false;
        if (key_start) {
          fields.key(std::string_view(cleaned).substr(*key_start));
        } else {
          fields.string_ended();
        }
        key_start.reset();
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
      if (fields.at_key(depth)) key_start = cleaned.size() + 1;
    } else if (c == '[' || c == '{') {
      if (++depth > max_depth) {
        return fail(JsonError::too_deep,
                    "nested deeper than " + std::to_string(max_depth) + " levels");
      }
      fields.open(c, depth);
    } else if ((c == ']' || c == '}') && depth > 0) {
      fields.close(depth);
      --depth;
    } else if (c != ' ' && c != '\t' && c != '\n' && c != '\r') {
      fields.token(c);
    }
    cleaned.push_back(c);
  }
  Json value = Json::parse(cleaned, nullptr, false);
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
