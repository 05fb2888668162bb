// What a document's worker may spend on one call before the renderer ends
// it.
//
// The budgets are CPU time, so that a busy machine does not cost an honest
// page its place: an honest page takes milliseconds of CPU, a tree PDFium
// walks once per path takes hours. A call's budget counts from the moment
// the worker began it (for a load, once PDFium has started in the worker:
// what starting a program costs is not the document's). The wall-clock
// backstop ends a call that gets too little CPU to run out of it (the
// worker stopped, or starved): that is held against the worker, not the
// page. The address-space limit keeps a document from taking the
// machine's memory before its time runs out.
#ifndef QUENZ_APP_DOCRENDER_WORKER_LIMITS_H
#define QUENZ_APP_DOCRENDER_WORKER_LIMITS_H

#include <chrono>
#include <cstdint>

namespace quenz_app_docrender {

// The limits of one call.
struct call_limits {
    std::chrono::milliseconds cpu;
    std::chrono::milliseconds wall;
};

struct worker_limits {
    // Loading the document (its page tree and its form) or one page (its
    // content, its widgets and the fields below them).
    std::chrono::milliseconds load_cpu;
    // Drawing one page.
    std::chrono::milliseconds draw_cpu;
    // Address space beside the document's bytes and the pixels of the
    // drawing under way, both of which the worker maps.
    std::uint64_t address_space;

    call_limits for_load() const;
    // Loading a page its worker must first walk `pages_to_walk` pages of
    // the page list to find (see kPagesPerLoadBudget).
    call_limits for_page_load(std::int64_t pages_to_walk) const;
    call_limits for_draw() const;
};

// Finding page N, PDFium walks the page list to it, reading every page
// object on the way that it has not read before (some 8 to 18 us a page
// on the development machine, more when it is loaded), and keeps where
// each page it passed is: a later page is found from there, an earlier
// one at once. The last page of a document of 300,000 pages takes seconds
// to find in a new worker. So a page's loading gets, beside its budget, a
// 30,000th of it (100 us of the 3 s) for every page its worker has yet to
// walk past, and at most kMaxPageLoadBudgets budgets in all: room for an
// honest tree of a million pages. A tree PDFium walks once per path still
// runs out: its paths are not pages.
constexpr std::int64_t kPagesPerLoadBudget = 30000;
constexpr std::int64_t kMaxPageLoadBudgets = 10;

// Defaults. The heaviest honest page of the tests and fuzz seeds, drawn at
// 300 dpi, uses at most a tenth of them (README, "The page renderer and
// hostile documents").
constexpr std::chrono::milliseconds kDefaultLoadCpu{3000};
constexpr std::chrono::milliseconds kDefaultDrawCpu{10000};
constexpr std::uint64_t kDefaultAddressSpace = std::uint64_t{2} << 30;

// The variables that set other limits, for tests (whose hostile documents
// would otherwise take the defaults each): a whole number in range;
// anything else leaves the default.
constexpr const char* kLoadCpuVariable = "QUENZ_APP_DOCRENDER_LOAD_CPU_MS";
constexpr const char* kDrawCpuVariable = "QUENZ_APP_DOCRENDER_DRAW_CPU_MS";
constexpr std::chrono::milliseconds kMinCpu{50};
constexpr std::chrono::milliseconds kMaxCpu{600000};
constexpr const char* kAddressSpaceVariable = "QUENZ_APP_DOCRENDER_ADDRESS_SPACE_MB";
constexpr std::uint64_t kMinAddressSpaceMb = 64;
constexpr std::uint64_t kMaxAddressSpaceMb = 1 << 20;

// A call of `cpu`: the backstop is four times the budget and 5 s more, so
// that a call sharing a loaded machine's cores with others (or a worker
// started slowly, as a memory checker starts programs) still runs out of
// CPU first. A worker that still gets CPU past it runs on a while (see
// call_worker).
call_limits call_limits_of(std::chrono::milliseconds cpu);

// The limits the environment sets, else the defaults.
worker_limits worker_limits_from_environment();

}  // namespace quenz_app_docrender

#endif
