/*
 * Splits the command line into plain words, switches and named values, then hands them out as text
 * or checked numbers. The constructor does all the parsing, and the lookups only read what it
 * stored. Bad input surfaces as usage_error, at parse time or when a lookup or accept_only finds
 * it.
 */
#include "arguments.h"

#include <cerrno>
#include <climits>
#include <cstdlib>

namespace quenz::token {
namespace {

// Switches that take no value.
const std::set<std::string> kSwitches = {
    "json", "install-trust",        "sign-requires-pin", "write-requires-pin",
    "help", "maker-signs-sequence", "transparent"};

}  // namespace

arguments::arguments(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a.size() > 2 && a.compare(0, 2, "--") == 0) {
            std::string name = a.substr(2);
            std::string val;
            const size_t eq = name.find('=');
            // The split is at the first '=', so "--subject=/CN=a" gives the name "subject" and the
            // value "/CN=a".
            if (eq != std::string::npos) {
                val = name.substr(eq + 1);
                name = name.substr(0, eq);
                options_.emplace(name, val);
                continue;
            }
            if (kSwitches.count(name)) {
                flags_.insert(name);
                continue;
            }
            if (i + 1 >= argc) throw usage_error("option --" + name + " needs a value");
            // The next argument is taken whatever it looks like, so "--order -1" works.
            options_.emplace(name, argv[++i]);
        } else {
            words_.push_back(a);
        }
    }
}

std::string arguments::required(const std::string& name) const {
    if (!has(name)) throw usage_error("missing option --" + name);
    return value(name);
}

std::string arguments::value(const std::string& name, const std::string& fallback) const {
    auto range = options_.equal_range(name);
    if (range.first == range.second) return fallback;
    auto last = range.second;
    // A multimap keeps equal keys in insertion order, so the entry before the range's end is the
    // last one given.
    --last;
    return last->second;
}

std::vector<std::string> arguments::all(const std::string& name) const {
    std::vector<std::string> out;
    auto range = options_.equal_range(name);
    for (auto it = range.first; it != range.second; ++it) out.push_back(it->second);
    return out;
}

int arguments::integer(const std::string& name, int fallback) const {
    const long long v = wide_integer(name, fallback);
    if (v < INT_MIN || v > INT_MAX) throw usage_error("--" + name + " is out of range");
    return static_cast<int>(v);
}

long long arguments::wide_integer(const std::string& name, long long fallback) const {
    if (!has(name)) return fallback;
    const std::string v = value(name);
    // strtoll sets errno on overflow but does not clear it, so an old error would look like a new
    // one.
    errno = 0;
    char* end = nullptr;
    long long n = std::strtoll(v.c_str(), &end, 10);
    // Empty text needs its own test, because there *end is already the terminator.
    if (v.empty() || *end != '\0' || errno != 0) throw usage_error("--" + name + " needs a number");
    return n;
}

void arguments::accept_only(const std::set<std::string>& known) const {
    for (const auto& o : options_)
        if (!known.count(o.first)) throw usage_error("unknown option --" + o.first);
    for (const auto& f : flags_)
        if (!known.count(f)) throw usage_error("unknown option --" + f);
}

}  // namespace quenz::token
