#include "worker_client.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>

#include "worker_answers.h"
#include "worker_program.h"

namespace quenz_app_docrender {
namespace {

std::string error_text(const char* what, int error) {
    return std::string(what) + ": " + std::strerror(error);
}

bool write_all(int fd, const unsigned char* data, std::uint64_t size) {
    while (size > 0) {
        const std::size_t chunk = static_cast<std::size_t>(std::min<std::uint64_t>(size, 1u << 30));
        const ssize_t written = write(fd, data, chunk);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return false;
        data += written;
        size -= static_cast<std::uint64_t>(written);
    }
    return true;
}

// Whole seconds of CPU past a budget after which the worker ends itself.
std::uint32_t backstop_seconds(std::chrono::milliseconds budget) {
    return static_cast<std::uint32_t>(std::chrono::ceil<std::chrono::seconds>(budget).count() + 1);
}

// The workers started by this process and the processes it was forked
// from: each gets the next number. A child's copy counts on from every
// number its parent had given at the fork, which are all its inherited
// pages can name.
std::atomic<std::uint64_t> g_workers_started{0};

}  // namespace

std::unique_ptr<worker_client::session> worker_client::session::for_child(session& inherited) {
    auto own = std::make_unique<session>();
    // The parent's state is whole unless one of its threads was in a call
    // at the fork: then its lock stays held, and nothing of it is read.
    if (!inherited.mutex.try_lock()) return own;
    own->failures = inherited.failures;
    if (inherited.worker) inherited.worker->forget();
    inherited.mutex.unlock();
    return own;
}

worker_client::worker_client(std::string program, const worker_limits& limits)
    : program_(std::move(program)), limits_(limits) {}

worker_client::~worker_client() {
    shut_down();
    explicit_bzero(&password_[0], password_.size());
}

void worker_client::shut_down() {
    session& s = sessions_.get();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.shut_down = true;
    s.worker.reset();
}

call_result worker_client::start_worker(session& s, bool with_form) {
    call_result result;
    // The number is handed to the worker as its document: where the host
    // closed the library's file (a forked child that made itself a daemon)
    // it may be another file of the host's, which the worker would read.
    if (!document_.still_ours()) {
        result.outcome = call_outcome::files_closed;
        result.detail = "the host closed the document's memory file (descriptor " +
                        std::to_string(document_.get()) + "): no worker can read it";
        return result;
    }
    s.worker = std::make_unique<worker_process>(program_, document_.get());
    if (!s.worker->running()) {
        result.detail = s.worker->error();
        s.worker.reset();
        return result;
    }
    s.worker_number = ++g_workers_started;
    // It has walked no page yet.
    s.pages_walked = 0;
    worker_protocol::request request;
    request.what = worker_protocol::call::load;
    request.cpu_backstop_seconds = backstop_seconds(limits_.load_cpu);
    request.address_space = limits_.address_space + document_size_;
    request.with_form = with_form ? 1 : 0;
    request.has_password = has_password_ ? 1 : 0;
    request.password_length = static_cast<std::uint32_t>(password_.size());
    result = call_worker(*s.worker, request, password_.data(), password_.size(), -1, limits_.for_load());
    if (result.outcome == call_outcome::answered) {
        std::string fault = page_count_fault(result.reply.page_count, document_size_);
        // The same bytes have the same pages in every worker.
        if (fault.empty() && loaded_ && result.reply.page_count != page_count_)
            fault = "a page count of " + std::to_string(result.reply.page_count) +
                    " where its first worker counted " + std::to_string(page_count_);
        if (fault.empty()) return result;
        result.outcome = call_outcome::worker_ended;
        result.implausible = true;
        result.detail = "answered " + fault + ", " + s.worker->end(false);
    }
    s.worker.reset();
    return result;
}

load_result worker_client::load(const unsigned char* bytes, std::uint64_t size, const char* password) {
    session& s = sessions_.get();
    std::lock_guard<std::mutex> lock(s.mutex);
    load_result loaded;
    // One sealed copy of the bytes, which every worker of the document
    // maps: none of them can change it for the next.
    document_.reset(memfd_create("quenz-docrender-document", MFD_CLOEXEC | MFD_ALLOW_SEALING));
    if (document_.get() < 0) {
        loaded.reason = error_text("no memory file for the document", errno);
        return loaded;
    }
    if (!write_all(document_.get(), bytes, size) ||
        fcntl(document_.get(), F_ADD_SEALS, F_SEAL_WRITE | F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_SEAL) != 0) {
        loaded.reason = error_text("the document cannot be written to its memory file", errno);
        document_.reset();
        return loaded;
    }
    document_size_ = size;
    has_password_ = password != nullptr;
    if (password != nullptr)
        password_.assign(password,
                         std::min<std::size_t>(std::strlen(password), worker_protocol::kMaxPasswordLength));

    call_result first = start_worker(s, true);
    loaded.cpu = first.cpu;
    if (first.outcome == call_outcome::answered) {
        loaded_ = true;
        page_count_ = first.reply.page_count;
        loaded.verdict = load_verdict::loaded;
        loaded.page_count = page_count_;
        return loaded;
    }
    if (first.outcome == call_outcome::refused) {
        loaded.verdict = load_verdict::refused;
        loaded.pdfium_error = first.reply.pdfium_error;
        return loaded;
    }
    // Past the stage "loaded" only the form was left (or, once formed, its
    // answer).
    const bool form_ran_out =
        (first.stage == worker_protocol::loaded || first.stage == worker_protocol::formed) &&
        (first.outcome == call_outcome::out_of_time || first.outcome == call_outcome::out_of_memory);
    if (!form_ran_out) {
        if (first.implausible) {
            loaded.reason = "its worker " + first.detail;
        } else if (first.stage == 0) {
            loaded.reason = "its worker never began to read it: " + first.detail;
        } else if (first.outcome == call_outcome::out_of_time) {
            loaded.reason = "the page tree takes too long to read: its worker " + first.detail;
        } else if (first.outcome == call_outcome::out_of_memory) {
            loaded.reason = "it needs more memory than the renderer allows: its worker " + first.detail;
        } else if (first.outcome == call_outcome::stalled) {
            loaded.reason = "its worker got too little CPU to read it: it " + first.detail;
        } else {
            loaded.reason = "PDFium fails to read it: its worker " + first.detail;
        }
        return loaded;
    }
    // Only the form ran out: the document is loaded again without it, the
    // pages drawn without their form fields.
    with_form_ = false;
    loaded.reason = (first.outcome == call_outcome::out_of_time
                         ? "the form takes too long to load: its worker "
                         : "the form needs more memory than the renderer allows: its worker ") +
                    first.detail;
    const call_result second = start_worker(s, false);
    loaded.cpu += second.cpu;
    if (second.outcome == call_outcome::answered) {
        loaded_ = true;
        page_count_ = second.reply.page_count;
        loaded.verdict = load_verdict::form_dropped;
        loaded.page_count = page_count_;
    } else if (second.outcome == call_outcome::refused) {
        loaded.verdict = load_verdict::refused;
        loaded.pdfium_error = second.reply.pdfium_error;
    } else {
        loaded.reason = "its worker without the form " + second.detail;
    }
    return loaded;
}

worker_process* worker_client::running_worker(session& s, call_result& result) {
    if (s.shut_down || !loaded_) {
        result.outcome = call_outcome::worker_ended;
        result.detail = "the document is closed";
        return nullptr;
    }
    if (s.worker && s.worker->running()) return s.worker.get();
    const call_result started = start_worker(s, with_form_);
    if (started.outcome == call_outcome::answered) return s.worker.get();
    if (started.outcome == call_outcome::files_closed) {
        result = started;
        return nullptr;
    }
    // The document loaded before: whatever keeps it from loading now is
    // the worker's, not the page's.
    result.outcome = call_outcome::worker_ended;
    result.detail = "a new worker could not load the document: " +
                    (started.detail.empty() ? std::string("PDFium refused it") : started.detail);
    return nullptr;
}

void worker_client::remember(session& s, int index, call_outcome outcome, bool drawing) {
    if (outcome == call_outcome::out_of_time) {
        s.failures[index] = drawing ? page_failure::draw_time : page_failure::load_time;
    } else if (outcome == call_outcome::out_of_memory) {
        s.failures[index] = drawing ? page_failure::draw_memory : page_failure::load_memory;
    }
}

page_failure worker_client::failure_of(int index) {
    session& s = sessions_.get();
    std::lock_guard<std::mutex> lock(s.mutex);
    const auto found = s.failures.find(index);
    return found == s.failures.end() ? page_failure::none : found->second;
}

bool worker_client::failed_before(const session& s, int index, bool drawing, call_result& result) {
    const auto failed = s.failures.find(index);
    if (failed == s.failures.end()) return false;
    const page_failure failure = failed->second;
    // A page that could not be loaded cannot be drawn either; one that
    // could is loaded as before, and fails when it is drawn.
    const bool loading = failure == page_failure::load_time || failure == page_failure::load_memory;
    if (!loading && !drawing) return false;
    result.outcome = failure == page_failure::load_time || failure == page_failure::draw_time
                         ? call_outcome::out_of_time
                         : call_outcome::out_of_memory;
    result.page_load = loading;
    result.detail = "it ran out before";
    return true;
}

call_result worker_client::open_in(session& s, int index, worker_page_ref& page, page_facts& facts) {
    // PDFium walks the page list up to the page, from the furthest page
    // the worker found before.
    const call_limits limits = limits_.for_page_load(std::int64_t{index} + 1 - s.pages_walked);
    worker_protocol::request request;
    request.what = worker_protocol::call::open_page;
    request.cpu_backstop_seconds = backstop_seconds(limits.cpu);
    request.page_index = index;
    call_result result = call_worker(*s.worker, request, nullptr, 0, -1, limits);
    result.page_load = true;
    if (result.outcome == call_outcome::answered || result.outcome == call_outcome::refused)
        s.pages_walked = std::max(s.pages_walked, std::int64_t{index} + 1);
    if (result.outcome == call_outcome::answered) {
        page.id = result.reply.page_id;
        page.worker = s.worker_number;
        facts.width = result.reply.width;
        facts.height = result.reply.height;
        facts.rotation = result.reply.rotation;
    } else if (result.outcome != call_outcome::refused) {
        remember(s, index, result.outcome, false);
        s.worker.reset();
    }
    return result;
}

call_result worker_client::open_page(int index, worker_page_ref& page, page_facts& facts) {
    session& s = sessions_.get();
    std::lock_guard<std::mutex> lock(s.mutex);
    call_result result;
    result.page_load = true;
    if (failed_before(s, index, false, result)) return result;
    if (running_worker(s, result) == nullptr) return result;
    return open_in(s, index, page, facts);
}

call_result worker_client::draw(int index, worker_page_ref& page, const worker_protocol::request& geometry,
                                int pixels_fd) {
    session& s = sessions_.get();
    std::lock_guard<std::mutex> lock(s.mutex);
    call_result result;
    if (failed_before(s, index, true, result)) return result;
    if (running_worker(s, result) == nullptr) return result;
    if (page.worker != s.worker_number) {
        // Opened in a worker that has been ended since, or in another
        // process's: this one opens it.
        page_facts facts;
        result = open_in(s, index, page, facts);
        if (result.outcome != call_outcome::answered) return result;
    }
    worker_protocol::request request = geometry;
    request.magic = worker_protocol::kMagic;
    request.what = worker_protocol::call::draw;
    request.cpu_backstop_seconds = backstop_seconds(limits_.draw_cpu);
    request.page_id = page.id;
    result = call_worker(*s.worker, request, nullptr, 0, pixels_fd, limits_.for_draw());
    if (result.outcome != call_outcome::answered && result.outcome != call_outcome::refused) {
        remember(s, index, result.outcome, true);
        s.worker.reset();
    }
    return result;
}

void worker_client::close_page(const worker_page_ref& page) {
    session& s = sessions_.get();
    std::lock_guard<std::mutex> lock(s.mutex);
    if (!s.worker || !s.worker->running() || page.worker != s.worker_number) return;
    worker_protocol::request request;
    request.what = worker_protocol::call::close_page;
    request.cpu_backstop_seconds = backstop_seconds(limits_.load_cpu);
    request.page_id = page.id;
    if (call_worker(*s.worker, request, nullptr, 0, -1, limits_.for_load()).outcome != call_outcome::answered)
        s.worker.reset();
}

}  // namespace quenz_app_docrender
