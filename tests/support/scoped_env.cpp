/*
 * Saves the variable's old state on construction and restores it on destruction, so nested scopes
 * unwind in order.
 */
#include "scoped_env.h"

#include <stdlib.h>

namespace quenz::test {

scoped_env::scoped_env(const char* name, const char* value) : name_(name) {
    // Copied before the change, since setenv may invalidate the pointer getenv returned.
    if (const char* old = ::getenv(name)) old_ = old;
    if (value != nullptr)
        ::setenv(name, value, 1);
    else
        ::unsetenv(name);
}

scoped_env::scoped_env(const char* name, const std::optional<std::string>& value)
    : scoped_env(name, value ? value->c_str() : nullptr) {}

scoped_env::~scoped_env() {
    if (old_)
        ::setenv(name_.c_str(), old_->c_str(), 1);
    else
        ::unsetenv(name_.c_str());
}

}  // namespace quenz::test
