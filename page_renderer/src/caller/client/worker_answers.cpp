#include "worker_answers.h"

#include <cstdio>
#include <limits>

namespace quenz_app_docrender {
namespace {

// The page count's bound (page_count_fault).
constexpr std::uint64_t kMostInflation = 2560;
constexpr std::uint64_t kLeastPageBytes = 32;

using worker_protocol::answer;
using worker_protocol::call;

// A number as the log shows it, NaN and infinity included.
std::string number_text(double value) {
    char text[64];
    std::snprintf(text, sizeof text, "%.17g", value);
    return text;
}

std::string stage_name(std::uint32_t stage) {
    if (stage == worker_protocol::ready || stage == worker_protocol::loaded ||
        stage == worker_protocol::formed)
        return std::string("'") + static_cast<char>(stage) + "'";
    return std::to_string(stage);
}

const char* call_name(call what) {
    switch (what) {
        case call::load:
            return "a load";
        case call::open_page:
            return "a page's loading";
        case call::draw:
            return "a drawing";
        case call::close_page:
            return "a page's closing";
    }
    return "a call";
}

}  // namespace

std::string page_count_fault(std::int32_t count, std::uint64_t size) {
    if (count < 0) return "a page count of " + std::to_string(count);
    constexpr std::uint64_t kAny = std::numeric_limits<std::uint64_t>::max();
    const std::uint64_t most = size > kAny / kMostInflation ? kAny : size * kMostInflation / kLeastPageBytes;
    if (static_cast<std::uint64_t>(count) > most)
        return "a page count of " + std::to_string(count) + ", more than a document of " +
               std::to_string(size) + " bytes can hold";
    return {};
}

worker_answers::worker_answers(const worker_protocol::request& request)
    : call_(request.what), id_(request.id), with_form_(request.with_form != 0) {}

std::string worker_answers::take(const channel::received& got, const worker_protocol::reply& reply) {
    // The worker passes no descriptor, and every packet it sends is one
    // record.
    if (got.fd >= 0) return "a descriptor";
    if (got.size != static_cast<long>(sizeof reply) || reply.magic != worker_protocol::kMagic)
        return "a packet of " + std::to_string(got.size) + " bytes that is no reply";
    // A note of its death is the worker's, whatever request it last began:
    // one that died idle after a call notes that call's id.
    if (reply.id != id_ && reply.what != answer::died)
        return "an answer to request " + std::to_string(reply.id) + " during request " + std::to_string(id_);
    // A dying worker's note is its last word.
    if (died_) return "a packet after the note of its death";
    switch (reply.what) {
        case answer::stage:
            return take_stage(reply.stage);
        case answer::done:
        case answer::failed:
            return take_reply(reply);
        case answer::died:
            return take_death(reply);
    }
    return "a packet of an unknown kind (" + std::to_string(static_cast<std::uint32_t>(reply.what)) + ")";
}

std::string worker_answers::take_stage(std::uint32_t stage) {
    // The budget of a load counts from its ready stage: a stage anywhere
    // else, or a ready stage again, would let the worker start its count
    // afresh.
    if (call_ != call::load) return "stage " + stage_name(stage) + " during " + call_name(call_);
    std::uint32_t next = 0;
    if (stage_ == 0) {
        next = worker_protocol::ready;
    } else if (stage_ == worker_protocol::ready) {
        next = worker_protocol::loaded;
    } else if (stage_ == worker_protocol::loaded && with_form_) {
        next = worker_protocol::formed;
    }
    if (stage != next || next == 0)
        return "stage " + stage_name(stage) + (stage_ == 0 ? " first" : " after " + stage_name(stage_));
    stage_ = stage;
    return {};
}

std::string worker_answers::take_reply(const worker_protocol::reply& reply) const {
    if (call_ == call::load) {
        // The worker reports that PDFium started before it reads anything,
        // and a loaded document only after its every stage.
        if (stage_ == 0) return "the end of a load before its start";
        const std::uint32_t last = with_form_ ? worker_protocol::formed : worker_protocol::loaded;
        if (reply.what == answer::done && stage_ != last)
            return "a loaded document after stage " + stage_name(stage_);
        return {};
    }
    if (call_ != call::open_page || reply.what != answer::done) return {};
    // The page's id is the worker's own, counted from 1.
    if (reply.page_id == 0) return "a page id of 0";
    if (!worker_protocol::is_page_side(reply.width))
        return "a page width of " + number_text(reply.width) + " points";
    if (!worker_protocol::is_page_side(reply.height))
        return "a page height of " + number_text(reply.height) + " points";
    if (!worker_protocol::is_rotation(reply.rotation))
        return "a rotation of " + std::to_string(reply.rotation) + " quarter turns";
    return {};
}

std::string worker_answers::take_death(const worker_protocol::reply& note) {
    died_ = true;
    if (note.cause != worker_protocol::death::crashed &&
        note.cause != worker_protocol::death::allocation_refused)
        return "a note of its death for an unknown cause (" +
               std::to_string(static_cast<std::uint32_t>(note.cause)) + ")";
    for (const int noted : worker_protocol::kNotedSignals)
        if (note.signal == noted) return {};
    return "a note of its death by signal " + std::to_string(note.signal) +
           ", which its handler does not take";
}

}  // namespace quenz_app_docrender
