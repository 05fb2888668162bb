// The worker's side of the conversation (protocol/worker_protocol.h): the
// document loaded once, then the renderer's page calls answered one at a
// time until the renderer closes the channel. Every call starts with the
// worker's own backstops set for it: CPU time beyond what it has used, and
// the address space the call may use.
#ifndef QUENZ_APP_DOCRENDER_WORKER_SERVER_H
#define QUENZ_APP_DOCRENDER_WORKER_SERVER_H

#include <cstdint>
#include <map>
#include <memory>

#include "../protocol/worker_protocol.h"
#include "pixel_mappings.h"
#include "worker_document.h"
#include "worker_page.h"

namespace quenz_app_docrender {

class worker_server {
public:
    // Over the channel `socket` and the document's `size` bytes at `bytes`.
    worker_server(int socket, const unsigned char* bytes, std::uint64_t size);

    // Answers the load request `first` (its password, or null), as the
    // stages are reached; false when the document is not loaded.
    bool load(const worker_protocol::request& first, const char* password);
    // Answers requests until the channel ends.
    void serve();

private:
    void open_page(const worker_protocol::request& request);
    // Draws into the file `pixels_fd`, which it closes.
    void draw(const worker_protocol::request& request, int pixels_fd);
    void close_page(const worker_protocol::request& request);
    // The request `request` begins: its packets answer it.
    void begin(const worker_protocol::request& request);
    void answer(worker_protocol::reply reply);
    void fail(unsigned long pdfium_error = 0);
    // The backstops of a call: CPU time and, beside what the document
    // needs, `extra` bytes of address space.
    void limit_call(const worker_protocol::request& request, std::uint64_t extra);

    int socket_;
    // The id of the request under way.
    std::uint32_t request_id_ = 0;
    worker_document document_;
    std::uint64_t address_space_ = 0;
    std::map<std::uint32_t, std::unique_ptr<worker_page>> pages_;
    std::uint32_t next_page_id_ = 1;
    pixel_mappings pixels_;
};

}  // namespace quenz_app_docrender

#endif
