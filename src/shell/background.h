#pragma once

#include <functional>
#include <memory>
#include <thread>

#include "shell/platform.h"

namespace tallyvane::shell {

// Runs `work` on a thread of its own and hands its result to `done` on the
// main thread, so a slow disk never stalls the window.
template <class Work, class Done>
void run_in_background(WindowLoop& loop, Work work, Done done) {
  std::thread([&loop, work = std::move(work), done = std::move(done)]() mutable {
    auto result = std::make_shared<decltype(work())>(work());
    loop.post([done = std::move(done), result]() mutable { done(std::move(*result)); });
  }).detach();
}

}  // namespace tallyvane::shell
