/*
 * Declares the value types that describe one application window: which page it loads, where it
 * sits and how large it is, and the flags and platform options that shape it. Each field's
 * initializer is the value an omitted field takes, so a default-constructed WindowDefinition is
 * the declared default window. Every type defaults operator== to compare member by member,
 * including the variants and optionals, so two definitions are equal only when every field
 * matches.
 */
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>

namespace tallyvane::shell {

// A page inside the application's own files, or an external address.
struct AppPage {
  std::string path;
  // Defaulted equality here is what lets PageReference, a variant of the two page kinds, be
  // compared with ==.
  bool operator==(const AppPage&) const = default;
};
struct ExternalPage {
  std::string url;
  bool operator==(const ExternalPage&) const = default;
};
using PageReference = std::variant<AppPage, ExternalPage>;

// PreventOverflow holds either a bare flag or this margin.
struct OverflowMargin {
  double width;
  double height;
  bool operator==(const OverflowMargin&) const = default;
};
using PreventOverflow = std::variant<bool, OverflowMargin>;

struct LogicalPosition {
  double x;
  double y;
  bool operator==(const LogicalPosition&) const = default;
};

struct Colour {
  std::uint8_t red, green, blue, alpha;
  bool operator==(const Colour&) const = default;
};

enum class WindowTheme { light, dark };
enum class TitleBarStyle { visible, transparent, overlay };
enum class BackgroundThrottling { disabled, suspend, throttle };
enum class ScrollBarStyle { standard, fluent_overlay };

// Background material effects; no window of this program asks for any.
struct WindowEffects {
  // With no members, any two values compare equal; only present versus absent in window_effects
  // tells definitions apart.
  bool operator==(const WindowEffects&) const = default;
};

// One window as the application declares it. Every member holds the value a
// definition gets when it leaves the field out.
struct WindowDefinition {
  std::string label = "main";
  bool create = true;
  // Defaults to a page inside the application's own files, not an external address.
  PageReference url = AppPage{"index.html"};
  std::optional<std::string> user_agent;
  bool drag_drop_enabled = true;
  bool center = false;
  std::optional<double> x;
  std::optional<double> y;
  double width = 800;
  double height = 600;
  std::optional<double> min_width;
  std::optional<double> min_height;
  std::optional<double> max_width;
  std::optional<double> max_height;
  // Three states that compare differently: absent, a bool, or a margin.
  std::optional<PreventOverflow> prevent_overflow;
  bool resizable = true;
  bool maximizable = true;
  bool minimizable = true;
  bool closable = true;
  std::string title;
  bool fullscreen = false;
  bool focus = true;
  bool focusable = true;
  bool transparent = false;
  bool maximized = false;
  bool visible = true;
  bool decorations = true;
  bool always_on_bottom = false;
  bool always_on_top = false;
  bool visible_on_all_workspaces = false;
  bool content_protected = false;
  bool skip_taskbar = false;
  std::optional<std::string> window_classname;
  std::optional<WindowTheme> theme;
  TitleBarStyle title_bar_style = TitleBarStyle::visible;
  std::optional<LogicalPosition> traffic_light_position;
  bool hidden_title = false;
  bool accept_first_mouse = false;
  std::optional<std::string> tabbing_identifier;
  std::optional<std::string> additional_browser_args;
  bool shadow = true;
  std::optional<WindowEffects> window_effects;
  bool incognito = false;
  std::optional<std::string> parent;
  std::optional<std::string> proxy_url;
  bool zoom_hotkeys_enabled = false;
  bool browser_extensions_enabled = false;
  bool use_https_scheme = false;
  // Optional so that leaving it out differs from an explicit false.
  std::optional<bool> devtools;
  std::optional<Colour> background_color;
  std::optional<BackgroundThrottling> background_throttling;
  bool javascript_disabled = false;
  bool allow_link_preview = true;
  bool disable_input_accessory_view = false;
  std::optional<std::string> data_directory;
  // Sixteen raw bytes when present.
  std::optional<std::array<std::uint8_t, 16>> data_store_identifier;
  ScrollBarStyle scroll_bar_style = ScrollBarStyle::standard;

  bool operator==(const WindowDefinition&) const = default;
};

}  // namespace tallyvane::shell
