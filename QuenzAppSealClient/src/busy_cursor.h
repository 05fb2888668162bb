// The busy cursor over the client's windows while a step holds the GUI
// thread for more than half a second: loading a large document, a seal and
// its reload, a page of large pictures. Short steps show nothing, so the
// pointer does not flicker on every click.
//
// The GUI thread cannot change the cursor while it works, and Qt may only be
// called from it; so a watch thread, once the half second has passed, puts
// the busy cursor on the windows through an X connection of its own. When
// the step ends, Qt puts each window's own cursor back (the seal picture
// while a seal is placed, say). On platforms other than X11 nothing happens.
//
// One object per step, on the GUI thread's stack:
//     busy_cursor busy;
//     ... the long step ...
// A message or question ends the step first (end_all), so the user is never
// asked under the busy cursor.
#ifndef QUENZ_APP_SEAL_CLIENT_BUSY_CURSOR_H
#define QUENZ_APP_SEAL_CLIENT_BUSY_CURSOR_H

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class busy_cursor {
public:
    static constexpr std::chrono::milliseconds kDelay{500};

    // Watches the step that begins now; `delay` is for tests.
    explicit busy_cursor(std::chrono::milliseconds delay = kDelay);
    ~busy_cursor();
    busy_cursor(const busy_cursor&) = delete;
    busy_cursor& operator=(const busy_cursor&) = delete;

    // Whether the busy cursor has been put on the windows (so far).
    bool shown() const;
    // Ends the step now (the destructor then does nothing more).
    void end();
    // Ends every step being watched (GUI thread): before a dialog.
    static void end_all();

private:
    void watch(std::chrono::milliseconds delay);

    busy_cursor* outer_ = nullptr;  // the step this one runs inside

    std::string display_;
    std::vector<unsigned long> windows_;  // X window ids of the visible top-level windows
    mutable std::mutex mutex_;
    std::condition_variable ended_;
    bool done_ = false;
    bool shown_ = false;
    std::thread watcher_;
};

#endif
