#include "QuenzMobileKey/RequestLoop.h"

#include <errno.h>

#include "Common/EndpointName.h"
#include "Common/InterProcessMessage.h"
#include "Common/MessageType.h"
#include "QuenzMobileKey/MessageImplement.h"
#include "QuenzMobileKey/StalledRequesters.h"
#include "qvlog.h"

// The loop's lines carry the function name "main", where they have always
// been looked for.
#define MK_LOG_AS(level, function, ...)                                            \
    do {                                                                           \
        if (qvlog_is_level_writable(level))                                        \
            qvlog_write_log((level), (function), __FILE__, __LINE__, __VA_ARGS__); \
    } while (0)

namespace mobilekey {
namespace {

StalledRequesters g_stalled;

// Whether a request of a marked sender is served: once it has read every
// byte its FIFO held (it is then unmarked). A FIFO that cannot be looked
// at (the requester gone) keeps the mark: nobody would read the reply.
bool _serve_marked_sender(ipc::pipe& pipe, const std::string& sender) {
    size_t unread = 1;
    try {
        unread = pipe.unread(sender);
    } catch (const ipc::pipe_exception&) {
    }
    if (unread != 0) {
        g_stalled.CountDropped(sender);
        return false;
    }
    const uint64_t dropped = g_stalled.Unmark(sender);
    MK_LOG_AS(QVLOG_LEVEL_INFO, "main",
              "Requester %s reads its replies again; %llu of its requests were dropped.", sender.c_str(),
              static_cast<unsigned long long>(dropped));
    return true;
}

}  // namespace

int32_t _call_ipc_message_callback(int32_t process_id, uint32_t type, const unsigned char* data,
                                   uint32_t size, std::string& reply) {
    const MessageHandler* entry = FindMessageHandler(type);
    if (entry == nullptr) return 0;
    QVLOG_DEBUG("Message type   : %s(%d)", entry->name, static_cast<int>(type));
    const int32_t status = entry->handler(process_id, data, size, reply);
    QVLOG_DEBUG("Message return : %d.", status);
    return status;
}

ServeResult _serve_request(ipc::pipe& pipe) {
    try {
        MK_LOG_AS(QVLOG_LEVEL_DEBUG, "main", "Receiving inter process message...");
        const ipc_message request(pipe.receive());
        MK_LOG_AS(QVLOG_LEVEL_DEBUG, "main", "Receive inter process message success.");

        // Without a name to answer to nobody gets the result, and handlers
        // have effects (a QR window, a message to the phone): such a frame
        // is not served at all.
        if (!ipc::is_usable_endpoint_name(request.sender(), request.sender_length())) {
            MK_LOG_AS(QVLOG_LEVEL_WARN, "main",
                      "Drop an inter process message of type %u from process %lld: no usable sender "
                      "(%u bytes).",
                      request.type(), static_cast<long long>(request.process_id()), request.sender_length());
            return ServeResult::dropped;
        }
        const std::string sender(request.sender(), request.sender_length());
        if (g_stalled.IsMarked(sender) && !_serve_marked_sender(pipe, sender)) return ServeResult::dropped;

        std::string reply;
        const int32_t process_id =
            static_cast<int32_t>(static_cast<uint64_t>(request.process_id()) & 0xFFFFFFFFu);
        const int32_t status =
            _call_ipc_message_callback(process_id, request.type(), request.data(), request.size(), reply);

        if (reply.size() > UINT32_MAX) {
            MK_LOG_AS(QVLOG_LEVEL_ERROR, "main", "Drop a reply of %zu bytes: more than a frame can carry.",
                      reply.size());
            return ServeResult::dropped;
        }
        const ipc_message response(request.type(), ipc::kServiceGuid, reply.data(),
                                   static_cast<uint32_t>(reply.size()), status);
        MK_LOG_AS(QVLOG_LEVEL_DEBUG, "main", "Sending inter process message...");
        try {
            pipe.send(sender, response.serialize());
        } catch (const ipc::pipe_exception& e) {
            if (e.error() != ETIMEDOUT) throw;
            // Its FIFO stayed full: one line, then its requests are dropped
            // until it has read what it has.
            if (g_stalled.Mark(sender))
                MK_LOG_AS(
                    QVLOG_LEVEL_WARN, "main",
                    "Requester %s does not read its replies (%s stayed full for %d ms): its requests are "
                    "dropped until it has read them.",
                    sender.c_str(), e.pipe_name(), ipc::unix_pipe::kSendWaitMilliseconds);
            return ServeResult::dropped;
        }
        MK_LOG_AS(QVLOG_LEVEL_DEBUG, "main", "Send inter process message success.");

        if (request.type() == WM_QUENZ_MOBILEKEY_EXIT && status == 1) return ServeResult::exit_requested;
        return ServeResult::answered;
    } catch (const ipc::pipe_exception& e) {
        MK_LOG_AS(QVLOG_LEVEL_ERROR, "main", "<pipe_exception> from %s: %s", e.pipe_name(), e.what());
        return ServeResult::dropped;
    }
}

void _run_request_loop(ipc::pipe& pipe) {
    while (_serve_request(pipe) != ServeResult::exit_requested) {
    }
}

}  // namespace mobilekey
