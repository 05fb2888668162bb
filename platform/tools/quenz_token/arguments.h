// Command line of quenz-token: words, then "--name value" options and
// "--flag" switches in any order.
#ifndef QUENZ_TOKEN_ARGUMENTS_H
#define QUENZ_TOKEN_ARGUMENTS_H

#include <map>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

namespace quenz::token {

// A mistake in the command line; main prints it with the usage hint.
struct usage_error : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Any other failure of a command; main prints it and exits with 1.
struct command_error : std::runtime_error {
    using std::runtime_error::runtime_error;
};

class arguments {
public:
    // Throws usage_error for an option without its value.
    arguments(int argc, char** argv);

    const std::vector<std::string>& words() const { return words_; }
    bool flag(const std::string& name) const { return flags_.count(name) != 0; }
    bool has(const std::string& name) const { return options_.count(name) != 0; }
    // The last value given; throws usage_error when absent.
    std::string required(const std::string& name) const;
    std::string value(const std::string& name, const std::string& fallback = std::string()) const;
    // Every value given for a repeatable option, in order.
    std::vector<std::string> all(const std::string& name) const;
    int integer(const std::string& name, int fallback) const;
    long long wide_integer(const std::string& name, long long fallback) const;

    // Throws usage_error when an option or switch outside `known` was given.
    void accept_only(const std::set<std::string>& known) const;

private:
    std::vector<std::string> words_;
    std::multimap<std::string, std::string> options_;
    std::set<std::string> flags_;
};

}  // namespace quenz::token

#endif
