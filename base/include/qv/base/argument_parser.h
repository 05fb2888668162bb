// Command-line parser shared by the desktop client and the mobile key
// configuration tool.
//
// Every token after the first is "-key", read as the value "true", or
// "-key=value". The first character of a token is dropped whatever it is
// (so "--x=1" gives the key "-x"), the key ends at the first "=" and is cut
// before its first blank, and the value is everything after that "=" (more
// "=" and blanks included, possibly empty). A later token for a key replaces
// an earlier one; keys compare byte for byte. Empty tokens are skipped.
// Nothing is ever rejected: unknown or odd tokens simply stay in the map.
#ifndef QV_BASE_ARGUMENT_PARSER_H
#define QV_BASE_ARGUMENT_PARSER_H

#include <map>
#include <stdexcept>
#include <string>

namespace qv::base {

using argument_map = std::map<std::string, std::string>;

// A required argument is absent. Text: "The argument `name` is required."
class argument_not_found_exception : public std::runtime_error {
public:
    argument_not_found_exception(const std::string& module_name, const std::string& argument_name);
    ~argument_not_found_exception() override;

    const std::string& module_name() const { return _module_name; }

private:
    std::string _module_name;
};

// Throws argument_not_found_exception when `key` is not in `arguments`.
void _is_argument_exist(const std::string& key, const std::string& module, const argument_map& arguments);

// Typed reads of one argument. The overloads with a default never throw;
// those without one require the key (argument_not_found_exception).
template <typename T>
struct _argument_getter;

template <>
struct _argument_getter<bool> {
    // true exactly when the value is "true" (case-sensitive: "TRUE" and "1"
    // are false); `defaultValue` when the key is absent.
    static bool value_of(const std::string& key, const std::string& module, const argument_map& arguments,
                         bool defaultValue);
    static bool value_of(const std::string& key, const std::string& module, const argument_map& arguments);
};

template <>
struct _argument_getter<std::string> {
    // The value (possibly empty); a copy of `defaultValue` when absent.
    static std::string value_of(const std::string& key, const std::string& module,
                                const argument_map& arguments, const std::string& defaultValue);
    static std::string value_of(const std::string& key, const std::string& module,
                                const argument_map& arguments);
};

template <>
struct _argument_getter<int> {
    // The value read by stream extraction into a signed 32-bit integer that
    // starts at 0: blanks first skipped, an optional sign, decimal digits,
    // the rest ignored; text that does not start with a number gives 0
    // ("abc" 0, "15s" 15, " -1" -1). A number beyond 32 bits throws
    // std::out_of_range rather than be cut to the nearest limit.
    static int value_of(const std::string& key, const std::string& module, const argument_map& arguments);
};

class argument_parser {
public:
    // Parses copies of the tokens; `argv` is not kept. argv[0] is the module
    // name (empty when argc is 0 or argv[0] is missing).
    argument_parser(int argc, char** argv);
    ~argument_parser();

    const std::string& module_name() const { return _module_name; }
    const argument_map& arguments() const { return _arguments; }

    // value_of of _argument_getter<T> over this parser's module and map.
    template <typename T>
    T get(const std::string& key, const T& defaultValue) const {
        return _argument_getter<T>::value_of(key, _module_name, _arguments, defaultValue);
    }
    template <typename T>
    T get(const std::string& key) const {
        return _argument_getter<T>::value_of(key, _module_name, _arguments);
    }

private:
    std::string _module_name;
    argument_map _arguments;
};

}  // namespace qv::base

#endif
