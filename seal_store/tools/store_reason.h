// The seal image store says why a call failed only in its ERROR lines on
// standard output. The tool catches what the store writes during a call,
// passes it on unchanged, and keeps the messages of those lines, so the
// result line can carry the reason beside the code.
#ifndef QUENZ_STAMP_CLI_STORE_REASON_H
#define QUENZ_STAMP_CLI_STORE_REASON_H

#include <functional>
#include <string>

namespace stamp_cli {

// Runs `call` (a call of the store) and answers its code; `reason` gets the
// messages of the ERROR and FATAL lines it wrote, joined by "; ", without
// their tags and source places (empty for none).
int call_store(const std::function<int()>& call, std::string* reason);

// The message of one store line " [ERROR]    [function] message (file:line)",
// or an empty text for a line of another level.
std::string error_message_of(const std::string& line);

}  // namespace stamp_cli

#endif
