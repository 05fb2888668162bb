// Fault points of the stand-ins: tests make the n-th call (or every call)
// of a named export fail with a chosen code, through the environment
// (QUENZ_STUB_FAULTS="Name#n=code,Other=code") or QuenzStubSetFault().
#ifndef QUENZ_PLATFORM_FAULT_POINTS_H
#define QUENZ_PLATFORM_FAULT_POINTS_H

#include <string>
#include <vector>

namespace quenz::platform {

// Counts a call of `name`; true when it must fail, with the code in *code.
// Cheap when no fault is set.
bool fault_for_call(const char* name, int* code);

// Adds a rule; nth >= 1 fails only that call, 0 every call. A rule for a
// name replaces an earlier one and restarts its count.
void fault_set(const char* name, int nth, int code);

// Removes every rule set through fault_set (the environment's rules stay
// while the variable is set).
void fault_clear();

// Parses a rule list; false (and nothing applied) when it does not parse.
// Exposed for tests.
struct fault_rule {
    std::string name;
    int nth = 0;
    int code = 0;
};
bool parse_fault_rules(const std::string& text, std::vector<fault_rule>* out);

}  // namespace quenz::platform

#endif
