/*
 * Picks the Content-Type for a served asset. choose_content_type sniffs the first 1,445 bytes,
 * after leading whitespace, for an HTML signature. It falls back to an extension table whenever
 * the sniff finds only plain text or binary bytes, and paths ending in ".svg" skip sniffing
 * altogether. Marker matching ignores ASCII case and needs a space or '>' right after the marker.
 */
#include "core/content_type.h"

#include <algorithm>
#include <array>
#include <utility>

namespace tallyvane::core {
namespace {

// Stored in upper case, because starts_with_marker upper-cases only the text side.
constexpr std::array<std::string_view, 17> html_markers = {"<!DOCTYPE HTML",
                                                           "<HTML",
                                                           "<HEAD",
                                                           "<SCRIPT",
                                                           "<IFRAME",
                                                           "<H1",
                                                           "<DIV",
                                                           "<FONT",
                                                           "<TABLE",
                                                           "<A",
                                                           "<STYLE",
                                                           "<TITLE",
                                                           "<B",
                                                           "<BODY",
                                                           "<BR",
                                                           "<P",
                                                           "<!--"};

// Extensions are compared exactly, so case matters: "CSS" is not found and falls through to
// text/html.
constexpr std::array<std::pair<std::string_view, std::string_view>, 16> extension_types = {{
    {"css", "text/css"},
    {"less", "text/css"},
    {"sass", "text/css"},
    {"styl", "text/css"},
    {"csv", "text/csv"},
    {"html", "text/html"},
    {"ico", "image/vnd.microsoft.icon"},
    {"js", "text/javascript"},
    {"mjs", "text/javascript"},
    {"json", "application/json"},
    {"jsonld", "application/ld+json"},
    {"mp4", "video/mp4"},
    {"bin", "application/octet-stream"},
    {"rtf", "application/rtf"},
    {"svg", "image/svg+xml"},
    {"txt", "text/plain"},
}};

// The leading part of a resource that a sniffer looks at.
constexpr std::size_t sniff_length = 1445;

bool is_html_space(char c) { return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' '; }

char ascii_upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

bool starts_with_marker(std::string_view text, std::string_view marker) {
  if (text.size() <= marker.size()) return false;  // the marker needs a terminator after it
  for (std::size_t i = 0; i < marker.size(); ++i) {
    if (ascii_upper(text[i]) != marker[i]) return false;
  }
  // Example: "<p>" matches "<P", but "<pre>" does not, because the byte after "<P" is 'r'.
  const char terminator = text[marker.size()];
  return terminator == ' ' || terminator == '>';
}

bool is_binary_byte(unsigned char c) {
  // Any control byte other than tab, line feed, form feed, carriage return and escape (0x1B) marks
  // the resource as binary.
  return c <= 0x08 || c == 0x0B || (c >= 0x0E && c <= 0x1A) || (c >= 0x1C && c <= 0x1F);
}

}  // namespace

std::optional<std::string_view> sniff_content_type(std::string_view bytes) {
  const std::string_view head = bytes.substr(0, sniff_length);
  // Leading whitespace is skipped only for the marker test; the binary scan still covers the whole
  // head.
  const auto first = std::find_if_not(head.begin(), head.end(), is_html_space);
  const std::string_view rest = head.substr(static_cast<std::size_t>(first - head.begin()));
  for (const std::string_view marker : html_markers) {
    if (starts_with_marker(rest, marker)) return "text/html";
  }
  const bool binary = std::any_of(head.begin(), head.end(), [](char c) {
    return is_binary_byte(static_cast<unsigned char>(c));
  });
  if (binary) return std::nullopt;
  return "text/plain";
}

std::string_view content_type_for_extension(std::string_view path) {
  const std::size_t dot = path.rfind('.');
  // With no dot the whole path is the extension, so "README" gets text/html; "a.b/c" yields "b/c",
  // which is also text/html.
  const std::string_view extension = dot == std::string_view::npos ? path : path.substr(dot + 1);
  for (const auto& [known, type] : extension_types) {
    if (known == extension) return type;
  }
  return "text/html";
}

std::string_view choose_content_type(std::string_view path, std::string_view bytes) {
  if (!path.ends_with(".svg")) {
    const auto sniffed = sniff_content_type(bytes);
    // Only text/html can come back from the sniff here; plain text and binary both defer to the
    // extension.
    if (sniffed && *sniffed != "text/plain") return *sniffed;
  }
  return content_type_for_extension(path);
}

}  // namespace tallyvane::core
