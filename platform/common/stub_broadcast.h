// Every stand-in library exports the test controls (QuenzStubSetNow, ...)
// and keeps its own state behind them. A call of any one copy must reach
// them all, whatever order the loader put the libraries in: the copy that
// is called applies the control, then calls every other loaded copy once.
#ifndef QUENZ_PLATFORM_STUB_BROADCAST_H
#define QUENZ_PLATFORM_STUB_BROADCAST_H

#include <functional>

namespace quenz::platform {

// Calls `call` with every definition of the exported function `name` in
// the loaded libraries other than the calling library itself. (Its own
// definition cannot be named by address: with several libraries defining
// the name, taking the address gives whichever the loader bound first.)
// A copy reached this way while this library is already passing a call on
// does not pass it on again, so the calls end.
void broadcast_control(const char* name, const std::function<void(void*)>& call);

}  // namespace quenz::platform

#endif
