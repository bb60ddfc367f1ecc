#pragma once

#include <optional>
#include <string_view>

namespace tallyvane::core {

// Sniffs by leading signature: "text/html" for an HTML document, "text/plain"
// for text without binary bytes, none otherwise. Only those two matter for
// what the host serves.
std::optional<std::string_view> sniff_content_type(std::string_view bytes);

// The type for the text after the last "." of a path (all of it when there
// is no "."); anything unknown is "text/html".
std::string_view content_type_for_extension(std::string_view path);

// Sniffed type unless it is missing or plain text, then the extension's;
// ".svg" is never sniffed.
std::string_view choose_content_type(std::string_view path, std::string_view bytes);

}  // namespace tallyvane::core
