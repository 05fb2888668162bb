// What a document's worker may answer. The worker runs PDFium on content
// that may have been built to take it over, and it is believed no further
// than what a document and its pages can be: a page count its bytes
// cannot hold, a rotation past three quarter turns, a size no PDF may
// have, a packet where none belongs. Any other answer counts as the
// worker's end: the worker is ended for it, and the call fails as for a
// crash (never remembered as the page's fault: a lying worker says
// nothing of the page).
#ifndef QUENZ_APP_DOCRENDER_WORKER_ANSWERS_H
#define QUENZ_APP_DOCRENDER_WORKER_ANSWERS_H

#include <cstdint>
#include <string>

#include "../../protocol/channel.h"
#include "../../protocol/worker_protocol.h"

namespace quenz_app_docrender {

// Why `count` cannot be the page count of a document of `size` bytes;
// empty when it can. Each page of an honest tree is an object of its own,
// listed once: at the least its dictionary ("<</Type/Page/Parent 2 0 R>>")
// and its place in its parent's Kids ("4 0 R "), 32 bytes as PDFium reads
// them. Those bytes may be compressed: writers of long documents pack the
// page objects into object streams and list them in a cross-reference
// stream, each decoded by a filter, and no filter inflates more than LZW
// (a 12-bit code for a string of up to some 3,840 bytes: 2,560 times;
// Flate 1,032 times). So a document decodes to at most 2,560 times its
// bytes, and holds at most 80 pages a byte; the densest honest ones, their
// object streams deflated over a predictor, hold about one. PDFium counts
// a tree that lists one node many times once per listing, and takes a
// node's Count on trust, so that a few hundred bytes can claim any number
// of pages.
std::string page_count_fault(std::int32_t count, std::uint64_t size);

// The packets of one call, as they come: each with the call's request id
// (but a note of its death, which may come from a worker that died idle),
// a load's stages in their order (ready, loaded, then formed when the form
// was asked for) and nothing after its end, a stage in no other call, one
// reply that fits the call, a note of its death only as the last word.
class worker_answers {
public:
    explicit worker_answers(const worker_protocol::request& request);

    // Takes the next packet, `got` (its bytes in `reply`). Empty when it
    // can come now; else why it cannot.
    std::string take(const channel::received& got, const worker_protocol::reply& reply);

private:
    std::string take_stage(std::uint32_t stage);
    std::string take_reply(const worker_protocol::reply& reply) const;
    std::string take_death(const worker_protocol::reply& note);

    worker_protocol::call call_;
    std::uint32_t id_;
    bool with_form_;
    std::uint32_t stage_ = 0;
    bool died_ = false;
};

}  // namespace quenz_app_docrender

#endif
