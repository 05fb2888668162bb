// The service's request loop: one frame at a time from its own FIFO, the
// handler of its type, the reply into the requester's FIFO.
#ifndef MOBILEKEY_REQUEST_LOOP_H
#define MOBILEKEY_REQUEST_LOOP_H

#include <stdint.h>

#include <string>

#include "Common/Pipe.h"

namespace mobilekey {

enum class ServeResult {
    answered,        // the reply went out
    dropped,         // no usable sender, or a pipe error (logged)
    exit_requested,  // an EXIT was answered 1 and the reply went out
};

// Receives one frame and serves it. Pipe errors are logged, never thrown.
// A requester whose FIFO stays full for the pipe's send wait is marked
// (one WARN line) and its requests are dropped unserved until it has read
// its FIFO empty (StalledRequesters), so that it cannot hold up the others.
ServeResult _serve_request(ipc::pipe& pipe);

// Runs the handler of type (logging its name and result) and answers its
// status; a type outside 180 to 190 answers 0 without a line.
int32_t _call_ipc_message_callback(int32_t process_id, uint32_t type, const unsigned char* data,
                                   uint32_t size, std::string& reply);

// Serves requests until an EXIT has been answered, then returns.
void _run_request_loop(ipc::pipe& pipe);

}  // namespace mobilekey

#endif
