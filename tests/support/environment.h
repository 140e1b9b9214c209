// An environment variable of the test process set (or, without a value,
// removed) for the life of a scope (the processes started meanwhile inherit
// it), then put back.
#pragma once

#include <optional>
#include <string>

namespace kelm::test {

class ScopedVariable {
 public:
  ScopedVariable(const std::string &name, const std::optional<std::string> &value);
  ~ScopedVariable();
  ScopedVariable(const ScopedVariable &) = delete;
  ScopedVariable &operator=(const ScopedVariable &) = delete;

 private:
  std::string name_;
  std::optional<std::string> previous_;
};

}  // namespace kelm::test
