// The local stand-in for outgoing mail: one JSON object per line, appended
// to a 0600 file that tests and developers read. Never written to a log.
#pragma once

#include <mutex>
#include <nlohmann/json.hpp>
#include <string>

namespace tallyvane::backend {

class Outbox {
 public:
  explicit Outbox(std::string path) : path_(std::move(path)) {}
  // Appends the message as one line, on disk when this returns true; when
  // it returns false, the file is as it was.
  bool append(const nlohmann::json& message);
  const std::string& path() const { return path_; }

 private:
  std::mutex mutex_;
  std::string path_;
};

}  // namespace tallyvane::backend
