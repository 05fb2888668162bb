// An environment variable set (or unset) for a test's scope.
#ifndef QUENZ_TEST_SCOPED_ENV_H
#define QUENZ_TEST_SCOPED_ENV_H

#include <optional>
#include <string>

namespace quenz::test {

// Sets the variable, or unsets it for nullptr (or nullopt), and gives it
// its old value (or its absence) back at the end of the scope.
class scoped_env {
public:
    scoped_env(const char* name, const char* value);
    scoped_env(const char* name, const std::optional<std::string>& value);
    ~scoped_env();
    scoped_env(const scoped_env&) = delete;
    scoped_env& operator=(const scoped_env&) = delete;

private:
    std::string name_;
    std::optional<std::string> old_;
};

}  // namespace quenz::test

#endif
