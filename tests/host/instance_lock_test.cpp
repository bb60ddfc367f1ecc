/*
 * Checks that InstanceLock::take allows one holder per data folder. The first take creates the
 * missing folder and its lock file. A second take on that folder reports held_elsewhere, while
 * another folder is taken on its own. Destroying the holder frees the folder, and a path where no
 * folder can be made reports unavailable.
 */
#include "shell/instance_lock.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>

#include "temp_folder.h"

namespace tallyvane::shell {
namespace {

using fixtures::TempFolder;
using Outcome = InstanceLock::Outcome;

TEST(InstanceLock, OneHolderPerFolderUntilItLetsGo) {
  TempFolder folder("tallyvane-lock");
  const std::string data = (folder.path / "data" / "com.ostrelle.tallyvane").string();
  // The holder sits in an optional so that reset() can destroy it partway through the test, and
  // that destruction is what lets the folder go.
  std::optional<InstanceLock> first{InstanceLock{}};
  ASSERT_EQ(InstanceLock::take(data, *first), Outcome::taken) << "the missing folder is made";
  EXPECT_TRUE(std::filesystem::exists(std::filesystem::path(data) / instance_lock_name));

  InstanceLock second;
  EXPECT_EQ(InstanceLock::take(data, second), Outcome::held_elsewhere);
  InstanceLock elsewhere;
  EXPECT_EQ(InstanceLock::take(folder.file("other"), elsewhere), Outcome::taken)
      << "another folder is another run's";

  first.reset();
  EXPECT_EQ(InstanceLock::take(data, second), Outcome::taken) << "not let go with its holder";

  InstanceLock nowhere;
  EXPECT_EQ(InstanceLock::take("/dev/null/data", nowhere), Outcome::unavailable);
}

}  // namespace
}  // namespace tallyvane::shell
