/*
 * The constructor reads the old value before changing it; a previous_ without a value means the
 * variable was not set, so the destructor removes it.
 */
#include "support/environment.h"

#include <cstdlib>

namespace kelm::test {

ScopedVariable::ScopedVariable(const std::string &name, const std::optional<std::string> &value) : name_(name) {
  if (const char *old = std::getenv(name.c_str())) previous_ = old;
  if (value)
    setenv(name.c_str(), value->c_str(), 1);
  else
    unsetenv(name.c_str());
}

ScopedVariable::~ScopedVariable() {
  if (previous_)
    setenv(name_.c_str(), previous_->c_str(), 1);
  else
    unsetenv(name_.c_str());
}

}  // namespace kelm::test
