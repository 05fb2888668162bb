/*
 * Turns a command line into a map of names to text values and reads typed values back from it. The
 * argument_parser constructor feeds the tokens after the first through _parse_arg, and the
 * _argument_getter specializations look names up in such a map. Overloads with a default return it
 * for a missing name; the others throw through _is_argument_exist.
 */
#include "qv/base/argument_parser.h"

#include <locale>
#include <sstream>

namespace qv::base {

namespace {

// One token into the map (see the header for the rules).
void _parse_arg(const std::string& token, argument_map& arguments) {
    // substr(1) below would throw std::out_of_range on an empty token.
    if (token.empty()) return;
    const std::string::size_type equals = token.find('=');
    std::string key;
    std::string value;
    if (equals == std::string::npos) {
        // The first character is dropped whatever it is: "-v" becomes v with "true" and "-port=80"
        // becomes port with "80", but "--port=80" is stored under "-port".
        key = token.substr(1);
        value = "true";
    } else {
        // "=value" has no character between the dropped first one and "=".
        if (equals > 0) key = token.substr(1, equals - 1);
        value = token.substr(equals + 1);
    }
    // The key ends at its first blank: "-port =80" is stored under "port".
    const std::string::size_type blank = key.find_first_of(" \t");
    if (blank != std::string::npos) key.erase(blank);
    // A repeated name keeps its last value.
    arguments[key] = value;
}

}  // namespace

argument_not_found_exception::argument_not_found_exception(const std::string& module_name,
                                                           const std::string& argument_name)
    : std::runtime_error("The argument `" + argument_name + "` is required."), _module_name(module_name) {}

argument_not_found_exception::~argument_not_found_exception() = default;

// Returns nothing and throws when the key is missing, so the at() calls that follow it cannot
// fail. The module name goes into the exception but not into its message.
void _is_argument_exist(const std::string& key, const std::string& module, const argument_map& arguments) {
    if (arguments.find(key) == arguments.end()) throw argument_not_found_exception(module, key);
}

bool _argument_getter<bool>::value_of(const std::string& key, const std::string& module,
                                      const argument_map& arguments, bool defaultValue) {
    const auto found = arguments.find(key);
    if (found == arguments.end()) return defaultValue;
    // Only the exact text "true" counts; "True" or "1" reads as false.
    return found->second == "true";
}

bool _argument_getter<bool>::value_of(const std::string& key, const std::string& module,
                                      const argument_map& arguments) {
    _is_argument_exist(key, module, arguments);
    return arguments.at(key) == "true";
}

std::string _argument_getter<std::string>::value_of(const std::string& key, const std::string& module,
                                                    const argument_map& arguments,
                                                    const std::string& defaultValue) {
    const auto found = arguments.find(key);
    return found == arguments.end() ? defaultValue : found->second;
}

std::string _argument_getter<std::string>::value_of(const std::string& key, const std::string& module,
                                                    const argument_map& arguments) {
    _is_argument_exist(key, module, arguments);
    return arguments.at(key);
}

int _argument_getter<int>::value_of(const std::string& key, const std::string& module,
                                    const argument_map& arguments) {
    static_assert(sizeof(int) == 4, "a signed 32-bit integer");
    _is_argument_exist(key, module, arguments);
    // Extraction stops after the leading number, so "80 ms" reads as 80.
    std::istringstream in(arguments.at(key));
    in.imbue(std::locale::classic());  // no digit grouping from a program's locale
    int value = 0;
    in >> value;
    // A failed extraction leaves 0 when no number starts the text, and the
    // nearest limit when the number does not fit.
    if (in.fail() && value != 0)
        throw std::out_of_range("The argument `" + key + "` is out of the range of a signed 32-bit integer.");
    // Text such as "abc" gives 0 here, while "99999999999" has already thrown above.
    return in.fail() ? 0 : value;
}

argument_parser::argument_parser(int argc, char** argv) {
    if (argc <= 0 || argv == nullptr) return;
    // A std::string cannot be built from a null pointer, hence the tests here and in the loop.
    if (argv[0] != nullptr) _module_name = argv[0];
    for (int i = 1; i < argc; ++i)
        if (argv[i] != nullptr) _parse_arg(argv[i], _arguments);
}

argument_parser::~argument_parser() = default;

}  // namespace qv::base
