// The dashboard's layout in the application's own window as the person
// resizes it.
#include <gtest/gtest.h>

#include <string>

#include "live_app.h"
#include "stand_in_backend.h"

namespace tallyvane::testing {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;

// Three of today's rows, the first of `income`.
std::string rows_with_income(const std::string& income) {
  return "[['income', " + income +
         R"(, 'Sales'], ['expense', 900, 'Rent'], ['expense', 140, 'Food']].map(
    ([type, amount, category], n) => ({id: n + 1, user_id: userId, type, amount, category, note: '', date: day(0),
                                        created_at: today.toISOString()})))";
}

// Where the parts the wide layout puts side by side are, the styles that
// place them, and how large the figures are drawn; with `redraw`, after the
// page has been drawn again at its size.
std::string read_layout(bool redraw = false) {
  return std::string(redraw ? "document.querySelector('.period-btn.active').click();" : "") + R"(
  await new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done)));
  const box = (selector) => document.querySelector(selector)?.getBoundingClientRect();
  const sidebar = box('.sidebar'), main = box('.main-content');
  const title = box('.dashboard-chart-header h3'), periods = box('.dashboard-periods');
  const donut = box('.category-donut-card'), legend = box('.category-donut-legend');
  if (!sidebar || !main || !title || !periods || !donut || !legend) return {missing: true};
  return {
    width: innerWidth,
    narrowQuery: matchMedia('(max-width: 1100px)').matches,
    shellColumns: getComputedStyle(document.querySelector('.app-shell')).gridTemplateColumns.split(' ').length,
    sidebarBeside: sidebar.right <= main.left,
    periodsBesideTitle: periods.left >= title.right,
    legendBesideDonut: legend.left >= donut.right,
    figures: [...document.querySelectorAll('.dashboard-balance, .overview-metric strong, .chart-bar-value')]
      .map((el) => `${el.textContent} ${getComputedStyle(el).fontSize} ${getComputedStyle(el).writingMode}`),
  };)";
}

// Resizes the window and waits for the page's resize event, in which the
// page measures its figures' room again.
void resize(LiveApp& live, int width, int height) {
  live.eval(R"(
    window.resizedTo = null;
    if (!window.resizeNoted) {
      window.resizeNoted = true;
      window.addEventListener('resize', () => (window.resizedTo = innerWidth));
    }
    return true;)");
  gtk_window_resize(GTK_WINDOW(gtk_widget_get_toplevel(GTK_WIDGET(live.web_view()))), width,
                    height);
  EXPECT_TRUE(live.wait_until([&] {
    const auto seen = live.eval("return resizedTo === " + std::to_string(width) + ";");
    return seen && *seen == true;
  })) << "the page never got "
      << width << " px";
}

// Signs in through the sign-in screen and waits for the dashboard.
void sign_in_on_the_dashboard(LiveApp& live, const std::string& income) {
  sign_in_with(live, rows_with_income(income));
  ASSERT_TRUE(live.wait_until([&] {
    const auto shown =
        live.eval("return document.querySelector('.category-donut-legend') !== null;");
    return shown && *shown == true;
  })) << "the dashboard never showed";
}

// The layout at a size, and the figures as a fresh draw at that size has them.
void expect_layout(LiveApp& live, const json& layout, const std::string& when) {
  auto seen = live.eval(read_layout());
  ASSERT_TRUE(seen && seen->contains("figures")) << when << ": " << seen.value_or(json());
  const json figures = seen->at("figures");
  seen->erase("figures");
  EXPECT_EQ(*seen, layout) << when;
  const auto drawn = live.eval(read_layout(true));
  ASSERT_TRUE(drawn && drawn->contains("figures")) << when;
  EXPECT_EQ(figures, drawn->at("figures")) << when << ": the figures are sized for another width";
}

// Enlarged on the dashboard, the window used to keep the one-column layout
// of 800 px (the sidebar a band on top, the period buttons under the chart's
// title, the donut above its legend) until another view was drawn; that
// happened with figures that fit at either size, while one that had to get
// smaller at 800 px hid it.
TEST(DashboardWindow, FollowsTheWindowWhenItIsEnlargedAndMadeSmallAgain) {
  const json narrow = {
      {"width", 800},           {"narrowQuery", true},         {"shellColumns", 1},
      {"sidebarBeside", false}, {"periodsBesideTitle", false}, {"legendBesideDonut", false}};
  const json wide = {
      {"width", 1280},         {"narrowQuery", false},       {"shellColumns", 2},
      {"sidebarBeside", true}, {"periodsBesideTitle", true}, {"legendBesideDonut", true}};
  const struct {
    const char* name;
    const char* income;
  } cases[] = {
      {"figures that fit at either size", "2400"},
      {"a figure that gets smaller at 800 px", "98765432100"},
  };
  for (const auto& c : cases) {
    LiveApp app;
    app.run([&](LiveApp& live) {
      // The next case starts signed out, its requests kept from the network.
      const SignedOutAfter signed_out{live};
      sign_in_on_the_dashboard(live, c.income);
      expect_layout(live, narrow, std::string(c.name) + ", at the window's first size");
      resize(live, 1280, 860);
      expect_layout(live, wide, std::string(c.name) + ", enlarged");
      resize(live, 800, 600);
      expect_layout(live, narrow, std::string(c.name) + ", made small again");
    });
  }
}

}  // namespace
}  // namespace tallyvane::testing
