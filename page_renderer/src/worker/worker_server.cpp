#include "worker_server.h"

#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "../protocol/channel.h"
#include "crash_note.h"

namespace quenz_app_docrender {
namespace {

// The stage reporter's channel and request: PDFium's calls take a plain
// function.
int g_report_socket = -1;
std::uint32_t g_report_request = 0;

void report(worker_protocol::stage reached) {
    worker_protocol::reply reply;
    reply.what = worker_protocol::answer::stage;
    reply.id = g_report_request;
    reply.stage = reached;
    channel::send_packet(g_report_socket, &reply, sizeof reply);
}

}  // namespace

worker_server::worker_server(int socket, const unsigned char* bytes, std::uint64_t size)
    : socket_(socket), document_(bytes, size) {
    g_report_socket = socket;
}

void worker_server::begin(const worker_protocol::request& request) {
    request_id_ = request.id;
    g_report_request = request.id;
    crash_note::begin_call(request.id);
}

void worker_server::answer(worker_protocol::reply reply) {
    reply.id = request_id_;
    channel::send_packet(socket_, &reply, sizeof reply);
}

void worker_server::fail(unsigned long pdfium_error) {
    worker_protocol::reply reply;
    reply.what = worker_protocol::answer::failed;
    reply.pdfium_error = static_cast<std::uint32_t>(pdfium_error);
    answer(reply);
}

void worker_server::limit_call(const worker_protocol::request& request, std::uint64_t extra) {
    rusage used{};
    rlimit cpu{};
    if (getrusage(RUSAGE_SELF, &used) == 0 && getrlimit(RLIMIT_CPU, &cpu) == 0) {
        // Past the soft limit SIGXCPU ends the worker. The hard limit is
        // left as it is: it could not be raised again for a later call.
        const rlim_t spent = static_cast<rlim_t>(used.ru_utime.tv_sec + used.ru_stime.tv_sec + 1);
        const rlim_t wanted = spent + request.cpu_backstop_seconds;
        cpu.rlim_cur = cpu.rlim_max == RLIM_INFINITY || wanted < cpu.rlim_max ? wanted : cpu.rlim_max;
        setrlimit(RLIMIT_CPU, &cpu);
    }
#if !defined(QUENZ_SANITIZER_BUILD) && !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
    // A sanitizer's shadow memory is address space it reserves at start
    // and maps as it goes: sanitizer builds run without this limit.
    rlimit space{};
    if (address_space_ != 0 && getrlimit(RLIMIT_AS, &space) == 0) {
        const rlim_t wanted = static_cast<rlim_t>(address_space_ + pixels_.kept_bytes() + extra);
        space.rlim_cur = space.rlim_max == RLIM_INFINITY || wanted < space.rlim_max ? wanted : space.rlim_max;
        setrlimit(RLIMIT_AS, &space);
    }
#else
    (void)extra;
#endif
}

bool worker_server::load(const worker_protocol::request& first, const char* password) {
    address_space_ = first.address_space;
    begin(first);
    limit_call(first, 0);
    report(worker_protocol::ready);
    unsigned long error = 0;
    if (!document_.load(password, first.with_form != 0, &report, &error)) {
        fail(error);
        return false;
    }
    worker_protocol::reply reply;
    reply.page_count = document_.page_count();
    answer(reply);
    return true;
}

void worker_server::open_page(const worker_protocol::request& request) {
    limit_call(request, 0);
    if (request.page_index < 0 || request.page_index >= document_.page_count()) return fail();
    unsigned long error = 0;
    std::unique_ptr<worker_page> page =
        worker_page::open(document_.document(), document_.form(), request.page_index, &error);
    if (!page) return fail(error);
    worker_protocol::reply reply;
    reply.width = page->width();
    reply.height = page->height();
    reply.rotation = page->rotation();
    // A box no PDF may have: the renderer would take the size for a lie.
    if (!worker_protocol::is_page_side(reply.width) || !worker_protocol::is_page_side(reply.height) ||
        !worker_protocol::is_rotation(reply.rotation))
        return fail(FPDF_ERR_PAGE);
    reply.page_id = next_page_id_++;
    pages_.emplace(reply.page_id, std::move(page));
    answer(reply);
}

void worker_server::draw(const worker_protocol::request& request, int pixels_fd) {
    const auto page = pages_.find(request.page_id);
    const std::uint64_t size = static_cast<std::uint64_t>(request.stride) * request.height;
    const bool valid = page != pages_.end() && request.width > 0 && request.height > 0 &&
                       request.stride >= 4LL * request.width;
    // Nothing is drawn into the pixels after the answer: they are the
    // renderer's then, though the mapping may be kept for the next drawing
    // into the same file. The file itself is closed before the answer, so
    // that once the renderer has it the worker holds no descriptor of it.
    void* rows = nullptr;
    if (valid) {
        limit_call(request, size);
        rows = pixels_.map(pixels_fd, size);
    }
    if (pixels_fd >= 0) close(pixels_fd);
    if (rows == nullptr) return fail();
    if (!page->second->draw(request.x, request.y, request.width, request.height, request.alpha, request.color,
                            rows, request.stride))
        return fail(FPDF_GetLastError());
    answer(worker_protocol::reply{});
}

void worker_server::close_page(const worker_protocol::request& request) {
    limit_call(request, 0);
    pages_.erase(request.page_id);
    answer(worker_protocol::reply{});
}

void worker_server::serve() {
    alignas(worker_protocol::request) unsigned char packet[sizeof(worker_protocol::request)];
    for (;;) {
        channel::received got = channel::receive_packet(socket_, packet, sizeof packet);
        if (got.size <= 0) {
            // A packet too long for any request is refused; anything else
            // ends the conversation.
            if (got.size < 0 && errno == EMSGSIZE) {
                fail();
                continue;
            }
            return;
        }
        worker_protocol::request request;
        if (static_cast<std::size_t>(got.size) != sizeof request) {
            if (got.fd >= 0) close(got.fd);
            fail();
            continue;
        }
        std::memcpy(&request, packet, sizeof request);
        begin(request);
        if (request.magic != worker_protocol::kMagic) {
            fail();
        } else if (request.what == worker_protocol::call::open_page) {
            open_page(request);
        } else if (request.what == worker_protocol::call::draw) {
            draw(request, got.fd);  // which closes it
            got.fd = -1;
        } else if (request.what == worker_protocol::call::close_page) {
            close_page(request);
        } else {
            fail();
        }
        if (got.fd >= 0) close(got.fd);
        pixels_.trim();
    }
}

}  // namespace quenz_app_docrender
