// The frame every exported function of an application library runs in:
// the calling thread's last result code, the library's message table, the
// edge guard that turns every exception into a result code (nothing
// unwinds into the host), the body of the Free functions and of FreeMemory,
// and the handle check.
//
// Each library describes itself once and instantiates the frame with that
// description; every library so gets its own per-thread code:
//
//   struct stamp_library : qv::base::app_codes {  // or codes of its own
//       static const qv::base::app_message_table& messages() noexcept;
//       // The library's ERROR line for an exception that reached the guard.
//       static void report(const char* function, const char* what) noexcept;
//       // Scope object of an exported function (entry and exit lines).
//       using tracer = call_stack_tracer;
//       // The library's input line "Input `name`: %p".
//       static void input_pointer(const char* function, const char* name, const void* value) noexcept;
//       // Optional: the library's own exception and the code it carries.
//       using exception = stamp_exception;
//       static int code_of(const stamp_exception& e) noexcept;
//   };
//   using frame = qv::base::app_frame<stamp_library>;
//
//   int QuenzAppStampGetStampType(QUENZ_APP_STAMP_STAMP_st* handle, int* type) {
//       stamp_library::tracer tracer(__func__);
//       return frame::guard(__func__, [&] { ...; return stamp_library::ok; });
//   }
//
// A library that keeps no last code (an entry point answering in its own
// format) uses trap(), which translates without recording.
#ifndef QV_BASE_APP_FRAME_H
#define QV_BASE_APP_FRAME_H

#include <cstddef>
#include <exception>
#include <memory>
#include <mutex>
#include <new>
#include <type_traits>
#include <unordered_set>
#include <utility>

#include "qv/base/process_exit.h"

namespace qv::base {

// The codes the frame answers by itself, as the suite's application
// libraries number them; a library with other numbers defines its own.
struct app_codes {
    static constexpr int ok = 1;              // success; every thread's first last code
    static constexpr int fail = 0;            // an exception of no known kind
    static constexpr int bad_handle = -1;     // a NULL handle given to a Free function
    static constexpr int bad_argument = -2;   // a NULL pointer given to FreeMemory
    static constexpr int out_of_memory = -3;  // std::bad_alloc
};

// One row of a library's message table.
struct app_message {
    int code;
    const char* text;
};

// The constant texts of a library's result codes.
class app_message_table {
public:
    template <std::size_t N>
    constexpr app_message_table(const app_message (&rows)[N], const char* unknown) noexcept
        : rows_(rows), count_(N), unknown_(unknown) {}

    // The text of `code`; the unknown text for a code without a row (the
    // first row wins when a code has two).
    const char* text(int code) const noexcept;

private:
    const app_message* rows_;
    std::size_t count_;
    const char* unknown_;
};

// A new array for the caller (released with delete[] by the library's
// FreeMemory) holding `size` bytes of `data` and, when `terminate` is set,
// a zero byte after them; at least one byte long. NULL when memory runs
// out: the exported functions answer their out-of-memory code then.
unsigned char* new_caller_buffer(const void* data, std::size_t size, bool terminate) noexcept;

// The object behind a handle that holds it through a shared reference
// (`member`); NULL for a NULL handle or an empty reference.
template <class Handle, class Object>
Object* object_of(Handle* handle, std::shared_ptr<Object> Handle::*member) noexcept {
    return handle != nullptr ? (handle->*member).get() : nullptr;
}

// The handles of one kind that a library has handed out and not yet taken
// back, so that a released or foreign pointer gets a code instead of being
// used. Every method takes the registry's lock.
class app_handle_registry {
public:
    // Throws std::bad_alloc when memory runs out.
    void add(const void* handle);
    // false when the handle was not there.
    bool remove(const void* handle) noexcept;
    bool contains(const void* handle) const noexcept;

private:
    mutable std::mutex mutex_;
    std::unordered_set<const void*> live_;
};

namespace detail {
template <class Library, class = void>
struct has_own_exception : std::false_type {};
template <class Library>
struct has_own_exception<Library, std::void_t<typename Library::exception>> : std::true_type {};
}  // namespace detail

template <class Library>
class app_frame {
public:
    // The calling thread's last code (Library::ok before its first call).
    static int last_code() noexcept { return last_code_; }

    // Records `code` as the calling thread's last code and answers it.
    static int record(int code) noexcept {
        last_code_ = code;
        return code;
    }

    static const char* message(int code) noexcept { return Library::messages().text(code); }

    // Runs `body` (answering a result code) for the exported function
    // `function`: the library's own exception gives its code,
    // std::bad_alloc out_of_memory, any other exception fail; each is
    // reported with its text. The code is recorded and answered.
    template <class Body>
    static int guard(const char* function, Body&& body) noexcept {
        return record(trap(function, std::forward<Body>(body)));
    }

    // As guard(), without recording the code.
    template <class Body>
    static int trap(const char* function, Body&& body) noexcept {
        // The library's unload routine must know whether the process exits:
        // a call made once the program runs registers what tells it.
        watch_process_exit();
        try {
            return body();
        } catch (...) {
            return code_of_current_exception(function);
        }
    }

    // The body of an exported Free function: the handle's input line, then
    // bad_handle for NULL, else `release(handle)`: ok, or the code it
    // answers when it answers one (a handle the library does not know).
    template <class Handle, class Release>
    static int free_handle(const char* function, Handle* handle, Release&& release) noexcept {
        typename Library::tracer tracer(function);
        return guard(function, [&] {
            Library::input_pointer(function, "handle", handle);
            if (handle == nullptr) return Library::bad_handle;
            if constexpr (std::is_void_v<decltype(release(handle))>) {
                release(handle);
                return Library::ok;
            } else {
                return static_cast<int>(release(handle));
            }
        });
    }

    // The body of the exported FreeMemory: bad_argument for NULL, else the
    // array (made by new[] of unsigned char) is released, ok.
    static int free_memory(const char* function, void* mem) noexcept {
        typename Library::tracer tracer(function);
        return guard(function, [&] {
            Library::input_pointer(function, "mem", mem);
            if (mem == nullptr) return Library::bad_argument;
            delete[] static_cast<unsigned char*>(mem);
            return Library::ok;
        });
    }

private:
    // Called inside a handler: rethrows the exception being handled.
    static int code_of_current_exception(const char* function) noexcept {
        try {
            if constexpr (detail::has_own_exception<Library>::value) {
                try {
                    throw;
                } catch (const typename Library::exception& e) {
                    Library::report(function, e.what());
                    return Library::code_of(e);
                }
            } else {
                throw;
            }
        } catch (const std::bad_alloc&) {
            Library::report(function, "out of memory");
            return Library::out_of_memory;
        } catch (const std::exception& e) {
            Library::report(function, e.what());
            return Library::fail;
        } catch (...) {
            Library::report(function, "unknown exception");
            return Library::fail;
        }
    }

    static inline thread_local int last_code_ = Library::ok;
};

}  // namespace qv::base

#endif
