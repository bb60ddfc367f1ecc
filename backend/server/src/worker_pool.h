// A fixed set of threads that run queued tasks. The server hands them
// complete requests only, so a slow or silent client never holds one.
// Each task belongs to a caller: callers take turns, each runs at most its
// share of the threads at once (and so holds at most that many database
// connections), and password hashing, whoever asks, runs on at most its
// own share, so that one caller's heavy work queues behind itself.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <list>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

namespace tallyvane::backend {

struct WorkerShares {
  int threads = 16;
  int per_caller = 4;  // tasks of one caller running at once
  int hashing = 8;     // hashing tasks running at once, of all callers
};

class WorkerPool {
 public:
  explicit WorkerPool(WorkerShares shares);
  ~WorkerPool();
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  // A caller's tasks run in the order posted.
  void post(const std::string& caller, bool hashing, std::function<void()> task);
  // Runs what is queued, then ends the threads.
  void stop();

 private:
  struct Task {
    std::function<void()> run;
    bool hashing;
  };
  struct Queue {
    std::deque<Task> tasks;
    int running = 0;
  };
  using Callers = std::unordered_map<std::string, Queue>;

  void work();
  // The next task whose caller and kind have room, taken off its queue.
  bool take(Task& task, Callers::value_type*& caller);

  WorkerShares shares_;
  std::mutex mutex_;
  std::condition_variable ready_;
  Callers callers_;
  // Callers with queued tasks, in the order of their turns.
  // Elements, not iterators: those a rehash invalidates.
  std::list<Callers::value_type*> turns_;
  int hashing_running_ = 0;
  bool stopping_ = false;
  std::vector<std::thread> threads_;
};

}  // namespace tallyvane::backend
