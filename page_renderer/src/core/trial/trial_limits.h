// What a document's trial may spend before the renderer ends it.
//
// The budget is CPU time, so that a busy machine does not cost an honest
// form its place: an honest document's trial takes a few milliseconds of
// CPU, a tree PDFium walks once per path takes hours. It counts from the
// moment the trial program has started PDFium: what starting a program
// costs is not the document's. The wall-clock
// backstop ends a trial that gets no CPU at all; the address-space limit
// keeps a document from taking the machine's memory before its time runs
// out.
#ifndef QUENZ_APP_DOCRENDER_TRIAL_LIMITS_H
#define QUENZ_APP_DOCRENDER_TRIAL_LIMITS_H

#include <chrono>
#include <cstdint>

namespace quenz_app_docrender {

struct trial_limits {
    std::chrono::milliseconds cpu;
    std::chrono::milliseconds wall;
    // Beside the document's own bytes, which the trial maps.
    std::uint64_t address_space;
};

// The default CPU budget of a trial.
constexpr std::chrono::milliseconds kDefaultTrialCpu{3000};
// The variable that sets another budget, in milliseconds, for tests (whose
// hostile documents would otherwise take the default each): a whole number
// from kMinTrialCpu to kMaxTrialCpu; anything else leaves the default.
constexpr const char* kTrialCpuVariable = "QUENZ_APP_DOCRENDER_TRIAL_CPU_MS";
constexpr std::chrono::milliseconds kMinTrialCpu{50};
constexpr std::chrono::milliseconds kMaxTrialCpu{600000};
// Address space beside the document: PDFium's code and an honest
// document's first page fit many times over.
constexpr std::uint64_t kTrialAddressSpace = std::uint64_t{2} << 30;

// The limits of a trial of `cpu`: the backstop is four times the budget
// and 5 s more, so that a trial sharing a loaded machine's cores with
// others (or started slowly, as a memory checker starts programs) still
// runs out of CPU first.
trial_limits trial_limits_of(std::chrono::milliseconds cpu);

// The limits with the budget the environment sets, else the default.
trial_limits trial_limits_from_environment();

}  // namespace quenz_app_docrender

#endif
