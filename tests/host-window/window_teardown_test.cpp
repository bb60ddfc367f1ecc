// How the window and its loop end when something other than the person's
// close ends them: a step that throws, a loop that stops with the window
// open.
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "live_app.h"
#include "shell/gtk/g_object_ptr.h"

namespace tallyvane::testing {
namespace {

// A throwing step used to leave the loop with the window open, and the
// window was then released twice: the test process aborted.
TEST(LiveAppSteps, AStepThatThrowsFailsItsTestAndTheWindowStillCloses) {
  ::testing::TestPartResultArray failures;
  bool window_left = true;
  {
    const ::testing::ScopedFakeTestPartResultReporter reporter(
        ::testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD, &failures);
    LiveApp app;
    app.run([](LiveApp&) { throw std::runtime_error("the step broke"); });
    window_left = app.web_view() != nullptr;
  }
  ASSERT_EQ(failures.size(), 1);
  EXPECT_TRUE(failures.GetTestPartResult(0).nonfatally_failed());
  EXPECT_NE(std::string(failures.GetTestPartResult(0).message()).find("the step broke"),
            std::string::npos)
      << failures.GetTestPartResult(0).message();
  EXPECT_FALSE(window_left) << "the window was not closed";
}

// The window destroyed itself while the loop let it go, and its "destroy"
// handler let it go a second time.
TEST(WindowLoop, ALoopThatEndsWithItsWindowOpenLetsTheWindowGoOnce) {
  const struct {
    const char* name;
    void (*end)(LiveApp&);
  } cases[] = {
      {"the loop quits", [](LiveApp&) { gtk_main_quit(); }},
      {"a failure leaves the loop",
       [](LiveApp& live) {
         live.app().loop().post([] { throw std::runtime_error("out of the loop"); });
       }},
  };
  for (const auto& c : cases) {
    std::unique_ptr<shell::gtk::g_weak_ptr<WebKitWebView>> view;
    {
      LiveApp app;
      bool left = false;
      try {
        app.run([&](LiveApp& live) {
          view = std::make_unique<shell::gtk::g_weak_ptr<WebKitWebView>>(live.web_view());
          c.end(live);
        });
      } catch (const std::runtime_error& error) {
        left = error.what() == std::string("out of the loop");
      }
      EXPECT_EQ(left, c.end != cases[0].end) << c.name;
      ASSERT_NE(app.web_view(), nullptr) << c.name << ": the window was closed";
    }
    EXPECT_EQ(view->get(), nullptr) << c.name << ": the web view was never let go";
  }
  // The data folder's lock went with the window: another run opens its page.
  LiveApp again;
  bool ran = false;
  again.run([&](LiveApp&) { ran = true; });
  EXPECT_TRUE(ran);
}

}  // namespace
}  // namespace tallyvane::testing
