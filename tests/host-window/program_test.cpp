// The built program as a person starts it: its window, its exit codes.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "x11_tools.h"

namespace tallyvane::testing {
namespace {

using namespace std::chrono_literals;

class Program {
 public:
  // Starts the program with a home of its own; `changes` set (or, when
  // empty, remove) variables of the environment.
  explicit Program(const std::map<std::string, std::string>& changes = {}) {
    char pattern[] = "/tmp/tallyvane-program-XXXXXX";
    home_ = mkdtemp(pattern);
    std::map<std::string, std::string> env = {
        {"HOME", home_.string()},
        {"XDG_DATA_HOME", (home_ / "data").string()},
        {"XDG_CACHE_HOME", (home_ / "cache").string()},
        {"XDG_CONFIG_HOME", (home_ / "config").string()},
    };
    for (const auto& [name, value] : changes) env[name] = value;
    stderr_path_ = home_ / "stderr.txt";
    const pid_t parent = getpid();
    pid_ = fork();
    if (pid_ == 0) {
      // Never outlive a test that died: an orphan would keep its window
      // and the test runner's output pipe open.
      prctl(PR_SET_PDEATHSIG, SIGKILL);
      if (getppid() != parent) _exit(127);
      for (const auto& [name, value] : env) {
        if (value.empty()) {
          unsetenv(name.c_str());
        } else {
          setenv(name.c_str(), value.c_str(), 1);
        }
      }
      freopen(stderr_path_.c_str(), "w", stderr);
      freopen("/dev/null", "w", stdout);
      execl(TALLYVANE_PROGRAM, TALLYVANE_PROGRAM, nullptr);
      _exit(127);
    }
  }

  ~Program() {
    if (!exit_code_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    std::filesystem::remove_all(home_);
  }

  // The exit code once the program has ended within `limit`.
  std::optional<int> wait(std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!exit_code_ && std::chrono::steady_clock::now() < end) {
      int status = 0;
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        exit_code_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      } else {
        std::this_thread::sleep_for(50ms);
      }
    }
    return exit_code_;
  }

  bool running() {
    int status = 0;
    return !exit_code_ && waitpid(pid_, &status, WNOHANG) == 0;
  }

  // Ends it as a crash would, and waits for it.
  void kill_now() {
    if (exit_code_) return;
    kill(pid_, SIGKILL);
    int status = 0;
    waitpid(pid_, &status, 0);
    exit_code_ = 128 + SIGKILL;
  }

  std::string errors() const {
    std::ifstream in(stderr_path_);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }

  const std::filesystem::path& home() const { return home_; }

 private:
  std::filesystem::path home_;
  std::filesystem::path stderr_path_;
  pid_t pid_ = -1;
  std::optional<int> exit_code_;
};

template <class Condition>
bool eventually(Condition condition, std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(100ms);
  }
  return true;
}

TEST(Program, OpensItsWindowOnTheWebUiAndClosingItEndsWithZero) {
  XDisplay display;
  ASSERT_TRUE(display.connected()) << "run under xvfb-run";
  Program program;
  std::optional<unsigned long> window;
  ASSERT_TRUE(
      eventually([&] { return (window = display.find_window("Tallyvane")).has_value(); }, 60s))
      << program.errors();
  // The sign-in screen paints far more than a blank page would.
  EXPECT_TRUE(eventually([&] { return display.drawn_share(*window) > 0.2; }, 60s));
  EXPECT_TRUE(std::filesystem::is_directory(program.home() / "data" / "com.ostrelle.tallyvane"))
      << "no data folder of its own";
  display.request_close(*window);
  EXPECT_EQ(program.wait(60s), 0) << program.errors();
}

// Two starts on one data folder used to run two windows over one storage.
TEST(Program, ASecondStartOnTheSameDataFolderSaysItIsRunningAndExits101) {
  XDisplay display;
  ASSERT_TRUE(display.connected()) << "run under xvfb-run";
  auto first = std::make_unique<Program>();
  ASSERT_TRUE(eventually([&] { return display.find_window("Tallyvane").has_value(); }, 60s))
      << first->errors();
  const std::string data = (first->home() / "data").string();
  const std::string folder = data + "/com.ostrelle.tallyvane";
  {
    Program second({{"XDG_DATA_HOME", data}});
    EXPECT_EQ(second.wait(60s), 101);
    // The person's message alone: once with a failure prefix and a source
    // location, as if the program were broken.
    EXPECT_EQ(second.errors(),
              "Tallyvane is already running: another run holds its data folder " + folder + "\n");
  }
  EXPECT_TRUE(first->running()) << "the first run ended";

  // The lock goes with its holder, however it ends.
  first->kill_now();
  Program third({{"XDG_DATA_HOME", data}});
  std::optional<unsigned long> window;
  EXPECT_TRUE(
      eventually([&] { return (window = display.find_window("Tallyvane")).has_value(); }, 60s))
      << third.errors();
  if (window) display.request_close(*window);
  EXPECT_EQ(third.wait(60s), 0) << third.errors();
}

// A program's window can go while a test asks about it (the first run killed
// while the third one's window is looked for); that once ended the test
// process and left the program it had started running.
TEST(XDisplayTools, AWindowThatIsGoneIsAnsweredAsNotThereRatherThanEndingTheTest) {
  XDisplay display;
  ASSERT_TRUE(display.connected()) << "run under xvfb-run";
  const unsigned long gone = display.make_and_destroy_window();
  EXPECT_EQ(display.drawn_share(gone), 0);
  display.request_close(gone);
  EXPECT_FALSE(display.find_window("no such window").has_value());
}

TEST(Program, AFailedStartUpExits101WithItsMessage) {
  // A data folder that is there but takes no files, even from root: a link
  // to a sysfs directory.
  char pattern[] = "/tmp/tallyvane-read-only-XXXXXX";
  const std::filesystem::path read_only = mkdtemp(pattern);
  std::filesystem::create_directory_symlink("/sys/kernel", read_only / "com.ostrelle.tallyvane");
  const struct {
    const char* name;
    std::map<std::string, std::string> changes;
    std::string message;
    bool alone;  // the whole of standard error: one line, the reason of a refusal
  } cases[] = {
      {"no display",
       {{"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}},
       "tallyvane: failed to build the application: cannot open a display for the window",
       false},
      {"no data folder can be made",
       {{"XDG_DATA_HOME", "/dev/null/data"}},
       "Tallyvane cannot start: cannot create the folder /dev/null/data/com.ostrelle.tallyvane: "
       "Not a directory",
       true},
      {"the data folder cannot be written",
       {{"XDG_DATA_HOME", read_only.string()}},
       "Tallyvane cannot start: cannot write in the folder " + read_only.string() +
           "/com.ostrelle.tallyvane: ",
       true},
  };
  for (const auto& c : cases) {
    Program program(c.changes);
    EXPECT_EQ(program.wait(60s), 101) << c.name;
    const std::string errors = program.errors();
    EXPECT_NE(errors.find(c.message), std::string::npos) << c.name << ": " << errors;
    if (c.alone) {
      EXPECT_TRUE(errors.starts_with(c.message) && errors.find('\n') == errors.size() - 1)
          << c.name << ": " << errors;
    }
  }
  std::filesystem::remove_all(read_only);
}

}  // namespace
}  // namespace tallyvane::testing
