#include "worker_pool.h"

namespace tallyvane::backend {

WorkerPool::WorkerPool(WorkerShares shares) : shares_(shares) {
  for (int i = 0; i < shares_.threads; ++i) threads_.emplace_back([this] { work(); });
}

WorkerPool::~WorkerPool() { stop(); }

void WorkerPool::post(const std::string& caller, bool hashing, std::function<void()> task) {
  {
    std::lock_guard lock(mutex_);
    auto& queue = *callers_.try_emplace(caller).first;
    if (queue.second.tasks.empty()) turns_.push_back(&queue);
    queue.second.tasks.push_back(Task{std::move(task), hashing});
  }
  ready_.notify_one();
}

void WorkerPool::stop() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  ready_.notify_all();
  for (auto& thread : threads_) {
    if (thread.joinable()) thread.join();
  }
  threads_.clear();
}

bool WorkerPool::take(Task& task, Callers::value_type*& caller) {
  for (auto turn = turns_.begin(); turn != turns_.end(); ++turn) {
    Queue& queue = (*turn)->second;
    if (queue.running >= shares_.per_caller) continue;
    if (queue.tasks.front().hashing && hashing_running_ >= shares_.hashing) continue;
    caller = *turn;
    task = std::move(queue.tasks.front());
    queue.tasks.pop_front();
    ++queue.running;
    if (task.hashing) ++hashing_running_;
    // Its next task waits for the other callers' turns.
    turns_.erase(turn);
    if (!queue.tasks.empty()) turns_.push_back(caller);
    return true;
  }
  return false;
}

void WorkerPool::work() {
  std::unique_lock lock(mutex_);
  while (true) {
    Task task;
    Callers::value_type* caller = nullptr;
    if (!take(task, caller)) {
      // Queued tasks left are waiting for their caller's running ones.
      if (stopping_ && turns_.empty()) {
        // Threads that went back to waiting while the last tasks ran end too.
        ready_.notify_all();
        return;
      }
      ready_.wait(lock);
      continue;
    }
    lock.unlock();
    task.run();
    task.run = nullptr;  // what the task held goes before the next one starts
    lock.lock();
    Queue& queue = caller->second;
    --queue.running;
    if (task.hashing) --hashing_running_;
    // By iterator: the key named would be the one erased.
    if (queue.running == 0 && queue.tasks.empty()) callers_.erase(callers_.find(caller->first));
    // Room for up to two queued tasks: this caller's next and another's
    // hashing one; this thread takes one of them.
    if (!turns_.empty()) ready_.notify_one();
  }
}

}  // namespace tallyvane::backend
