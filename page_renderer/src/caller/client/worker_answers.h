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
// empty when it can. A document holds at most a page a byte: each page of
// an honest tree is an object of its own, whose dictionary and
// cross-reference entry take some 8 bytes even where object streams
// compress them (qpdf's), some 60 in a plain file. PDFium counts a tree
// that lists one node many times once per listing, and takes a node's
// Count on trust, so that a few KB can claim any number; no honest tree
// does.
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
