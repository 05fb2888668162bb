/*
 * Decides whether a named call must fail on purpose, from two rule lists in one mutex-guarded
 * table: one filled in-process, one parsed from an environment variable. Each fault_for_call looks
 * at the variable again, parses it only when its text differs from the text last parsed, and then
 * counts the call in both lists.
 */
#include "fault_points.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>

namespace quenz::platform {
namespace {

struct rule_state {
    // 0 fails every call; otherwise the one call whose count equals it.
    int nth = 0;
    int code = 0;
    long calls = 0;
};

struct fault_table {
    std::mutex mutex;
    std::map<std::string, rule_state> api_rules;  // from fault_set
    std::map<std::string, rule_state> env_rules;  // from the environment
    std::string env_text;                         // the text env_rules came from
    // Read without the mutex, so a call with no fault set costs one environment lookup and one
    // atomic load.
    std::atomic<bool> api_active{false};
};

fault_table& table() {
    // Never destroyed: exports may run from other static destructors.
    static fault_table* t = new fault_table;
    return *t;
}

// Takes the whole string or nothing: "12x" is refused and "-5" accepted. The INT range test
// matters where long is wider than int.
bool parse_int(const std::string& s, int* out) {
    if (s.empty()) return false;
    errno = 0;
    char* end = nullptr;
    long v = std::strtol(s.c_str(), &end, 10);
    if (errno != 0 || end == s.c_str() || *end != '\0' || v < INT_MIN || v > INT_MAX) return false;
    *out = static_cast<int>(v);
    return true;
}

std::string trim(const std::string& s) {
    size_t b = s.find_first_not_of(" \t");
    if (b == std::string::npos) return std::string();
    size_t e = s.find_last_not_of(" \t");
    return s.substr(b, e - b + 1);
}

// Counts one more call under `rules`; true when this call must fail.
bool count_call(std::map<std::string, rule_state>& rules, const char* name, int* code) {
    auto it = rules.find(name);
    if (it == rules.end()) return false;
    rule_state& r = it->second;
    ++r.calls;
    // With nth 3 the third call fails; the count goes on, so the fourth and later ones pass.
    if (r.nth != 0 && r.calls != r.nth) return false;
    *code = r.code;
    return true;
}

}  // namespace

// "Open#2=5, Close=7" gives {Open, 2, 5} and {Close, 0, 7}. One bad item refuses the whole list,
// and so does a code of 1.
bool parse_fault_rules(const std::string& text, std::vector<fault_rule>* out) {
    std::vector<fault_rule> rules;
    size_t pos = 0;
    while (pos <= text.size()) {
        size_t comma = text.find(',', pos);
        std::string item =
            trim(text.substr(pos, comma == std::string::npos ? std::string::npos : comma - pos));
        // After the last item pos becomes size + 1, which ends the loop. A trailing comma leaves
        // pos equal to size, and the empty item that follows is skipped.
        pos = comma == std::string::npos ? text.size() + 1 : comma + 1;
        if (item.empty()) continue;
        size_t eq = item.find('=');
        if (eq == std::string::npos) return false;
        std::string lhs = trim(item.substr(0, eq));
        fault_rule r;
        if (!parse_int(trim(item.substr(eq + 1)), &r.code) || r.code == 1) return false;
        size_t hash = lhs.find('#');
        if (hash != std::string::npos) {
            // "#0" is refused; a rule for every call is written without the '#'.
            if (!parse_int(lhs.substr(hash + 1), &r.nth) || r.nth < 1) return false;
            lhs = lhs.substr(0, hash);
        }
        if (lhs.empty()) return false;
        r.name = lhs;
        rules.push_back(r);
    }
    // Swapped in only after the last item parsed, so a failure leaves *out as it was.
    out->swap(rules);
    return true;
}

bool fault_for_call(const char* name, int* code) {
    fault_table& t = table();
    const char* env = std::getenv("QUENZ_STUB_FAULTS");
    const bool env_set = env != nullptr && *env != '\0';
    if (!env_set && !t.api_active.load(std::memory_order_relaxed)) return false;
    std::lock_guard<std::mutex> lock(t.mutex);
    if (!env_set) {
        t.env_rules.clear();
        t.env_text.clear();
    } else if (t.env_text != env) {
        // A new value restarts the counts; a value that does not parse sets
        // no rule at all rather than a surprising part of one.
        t.env_text = env;
        t.env_rules.clear();
        std::vector<fault_rule> rules;
        // When a name occurs twice in the text, the later rule replaces the earlier.
        if (parse_fault_rules(t.env_text, &rules))
            for (const auto& r : rules) t.env_rules[r.name] = rule_state{r.nth, r.code, 0};
    }
    // Both lists count the call; a rule set in-process wins over the
    // environment's.
    int api_code = 0, env_code = 0;
    // Both counts run before either result is looked at; a short-circuit would let the
    // environment's count fall behind.
    const bool api_fails = count_call(t.api_rules, name, &api_code);
    const bool env_fails = count_call(t.env_rules, name, &env_code);
    if (api_fails)
        *code = api_code;
    else if (env_fails)
        *code = env_code;
    return api_fails || env_fails;
}

void fault_set(const char* name, int nth, int code) {
    if (name == nullptr || *name == '\0' || nth < 0) return;
    fault_table& t = table();
    std::lock_guard<std::mutex> lock(t.mutex);
    t.api_rules[name] = rule_state{nth, code, 0};
    t.api_active.store(true);
}

void fault_clear() {
    fault_table& t = table();
    std::lock_guard<std::mutex> lock(t.mutex);
    t.api_rules.clear();
    t.api_active.store(false);
}

}  // namespace quenz::platform
