#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "shell/platform.h"

namespace tallyvane::shell {

// The services' slow work (file writes) on one thread of the application's
// own, so a slow disk never stalls the window. The application ends it
// before its window loop goes: a result is only ever posted to a loop that
// still exists, and never delivered once the worker has stopped.
class BackgroundWorker {
 public:
  explicit BackgroundWorker(WindowLoop& loop) : loop_(loop), thread_([this] { work(); }) {}
  ~BackgroundWorker() { stop(); }

  BackgroundWorker(const BackgroundWorker&) = delete;
  BackgroundWorker& operator=(const BackgroundWorker&) = delete;

  // Runs `job` on the worker, then `done` with its result on the main
  // thread. Jobs run one at a time, in the order given.
  template <class Job, class Done>
  void run(Job job, Done done) {
    enqueue([this, job = std::move(job), done = std::move(done)]() mutable {
      auto result = std::make_shared<decltype(job())>(job());
      loop_.post([delivering = delivering_, done = std::move(done), result]() mutable {
        if (*delivering) done(std::move(*result));
      });
    });
  }

  // Waits until every job given so far has run, or until `deadline`; false
  // when one is still waiting or running then.
  bool finish(std::chrono::steady_clock::time_point deadline) {
    std::unique_lock guard(lock_);
    return idle_.wait_until(guard, deadline, [this] { return jobs_.empty() && !running_; });
  }

  // Main thread: finishes the jobs already given (a write the person asked
  // for still reaches the disk), joins the thread and delivers nothing more.
  void stop() {
    *delivering_ = false;
    {
      std::lock_guard guard(lock_);
      stopping_ = true;
    }
    wake_.notify_one();
    if (thread_.joinable()) thread_.join();
  }

 private:
  void enqueue(std::function<void()> job) {
    {
      std::lock_guard guard(lock_);
      if (stopping_) return;
      jobs_.push_back(std::move(job));
    }
    wake_.notify_one();
  }

  void work() {
    for (;;) {
      std::function<void()> job;
      {
        std::unique_lock guard(lock_);
        wake_.wait(guard, [this] { return stopping_ || !jobs_.empty(); });
        if (jobs_.empty()) return;
        job = std::move(jobs_.front());
        jobs_.pop_front();
        running_ = true;
      }
      job();
      {
        std::lock_guard guard(lock_);
        running_ = false;
      }
      idle_.notify_all();
    }
  }

  WindowLoop& loop_;
  // Read and written on the main thread only (here and in posted tasks).
  std::shared_ptr<bool> delivering_ = std::make_shared<bool>(true);
  std::mutex lock_;
  std::condition_variable wake_;
  std::condition_variable idle_;
  std::deque<std::function<void()>> jobs_;
  bool running_ = false;
  bool stopping_ = false;
  std::thread thread_;  // last: starts once everything above exists
};

}  // namespace tallyvane::shell
