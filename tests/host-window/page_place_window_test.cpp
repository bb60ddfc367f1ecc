// The person's place on the page in the application's own window: a write
// or a switch redraws the page where it was.
#include <gtest/gtest.h>

#include <string>

#include "live_app.h"
#include "stand_in_backend.h"

namespace tallyvane::testing {
namespace {

using nlohmann::json;

// Sixty rows of the last two months, newest first as row 1, in five categories.
const std::string sixty_rows = R"(Array.from({length: 60}, (_, i) => ({
    id: i + 1, user_id: userId, type: i % 2 ? 'expense' : 'income', amount: 10 + i,
    category: ['Food', 'Transport', 'Shopping', 'Bills', 'Sales'][i % 5], note: 'Row ' + (i + 1),
    date: day(i), created_at: today.toISOString()})))";

bool holds(LiveApp& live, const std::string& condition) {
  return live.wait_until([&] {
    const auto seen = live.eval("return " + condition + ";");
    return seen && *seen == true;
  });
}

// The page's scroll and where the element is in the window, once it has
// been drawn at rest.
json place_of(LiveApp& live, const std::string& selector) {
  return live
      .eval(R"(
    await new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done)));
    return [scrollY, Math.round(document.querySelector(')" +
            selector + R"(').getBoundingClientRect().top)];)")
      .value_or(json());
}

// Cards are laid out only near the window: each one passed on the way down
// is drawn at its own height, the rest stand in at a guess.
TEST(PagePlaceWindow, AnEditSavedAfterScrollingThroughTheHistoryLeavesThePageWhereItWas) {
  LiveApp app;
  app.run([&](LiveApp& live) {
    const SignedOutAfter signed_out{live};
    sign_in_with(live, sixty_rows);
    live.eval(
        "document.querySelector('.nav-item[data-tab=\"transactions\"]').click(); return true;");
    ASSERT_TRUE(holds(live, "document.querySelectorAll('.transaction-card').length === 60"));
    const std::string card = ".transaction-card:nth-child(45)";
    live.eval(R"(
      const frame = () => new Promise((done) => requestAnimationFrame(() => setTimeout(done, 0)));
      while (scrollY + innerHeight < document.documentElement.scrollHeight - 1) {
        scrollBy(0, innerHeight / 2);
        await frame();
      }
      document.querySelector(')" +
              card + R"(').scrollIntoView({block: 'center'});
      return true;)");
    const json before = place_of(live, card);
    ASSERT_GT(before.at(0).get<int>(), 3000) << before;

    live.eval("document.querySelector('" + card + " .edit-btn').click(); return true;");
    ASSERT_TRUE(holds(live, "document.getElementById('edit-note') !== null"));
    live.eval(R"(
      const note = document.getElementById('edit-note');
      note.value = 'Corrected note';
      note.dispatchEvent(new Event('input', {bubbles: true}));
      document.getElementById('save-edit').click();
      return true;)");
    ASSERT_TRUE(holds(live,
                      "!document.querySelector('.edit-modal-card') && "
                      "!document.querySelector('main').inert && "
                      "document.querySelector('" +
                          card + "').textContent.includes('Corrected note')"));
    EXPECT_EQ(place_of(live, card), before);
  });
}

// The window's engine laid the redrawn dashboard's size containers out
// before what they hold, which clamped the scroll.
TEST(PagePlaceWindow, TheDonutsSwitchLeavesThePageWhereItWas) {
  LiveApp app;
  app.run([&](LiveApp& live) {
    const SignedOutAfter signed_out{live};
    sign_in_with(live, sixty_rows);
    const std::string income = ".category-donut-switch-btn[data-category-mode=\"income\"]";
    const std::string expense = ".category-donut-switch-btn[data-category-mode=\"expense\"]";
    ASSERT_TRUE(holds(live, "document.querySelector('" + income + "') !== null"));
    live.eval("document.querySelector('" + income +
              "').scrollIntoView({block: 'center'}); return true;");
    const json before = place_of(live, income);
    ASSERT_GT(before.at(0).get<int>(), 100) << before;
    for (const auto& mode : {income, expense}) {
      live.eval("document.querySelector('" + mode + "').click(); return true;");
      ASSERT_TRUE(
          holds(live, "document.querySelector('" + mode + "').classList.contains('active')"));
      EXPECT_EQ(place_of(live, income), before) << mode;
    }
  });
}

}  // namespace
}  // namespace tallyvane::testing
