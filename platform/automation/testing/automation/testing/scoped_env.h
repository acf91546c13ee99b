// An environment variable set (or unset) for the life of an object and restored after. Needs
// nothing but the C and C++ standard libraries, like TempDir.
#pragma once

#include <stdlib.h>

#include <optional>
#include <string>
#include <utility>

namespace automation::testing {

class ScopedEnv {
  public:
    // Sets `name` to `value`, or unsets it for nullopt.
    ScopedEnv(std::string name, const std::optional<std::string>& value) : name_(std::move(name)) {
        if (const char* old = getenv(name_.c_str())) old_ = old;
        if (value)
            setenv(name_.c_str(), value->c_str(), 1);
        else
            unsetenv(name_.c_str());
    }
    ~ScopedEnv() {
        if (old_)
            setenv(name_.c_str(), old_->c_str(), 1);
        else
            unsetenv(name_.c_str());
    }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

  private:
    std::string name_;
    std::optional<std::string> old_;
};

}  // namespace automation::testing
