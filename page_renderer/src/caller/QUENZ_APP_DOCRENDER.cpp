// The renderer's exported functions. Each body runs inside the edge guard:
// no exception leaves the library, and the code of the call becomes the
// calling thread's last error. Each runs with the thread's cancellation
// held off, acted on as it returns (cancellation.h).
#include "QUENZ_APP_DOCRENDER.h"

#include <cstring>
#include <new>
#include <string>
#include <utility>

#include "cancellation.h"
#include "doc/bitmap.h"
#include "doc/pdfium_doc.h"
#include "environment.h"
#include "handles.h"
#include "log.h"
#include "qv/base/app_frame.h"

using namespace quenz_app_docrender;

// Lines of an exported function, named after it (`fn` holds its __func__).
#define TRACE_VERBOSE(...) DOCRENDER_LOG_AS(fn, QVLOG_LEVEL_VERBOSE, __VA_ARGS__)

namespace {

// Each is a plain int because the bodies below are lambdas without a declared return type: their
// return statements must all deduce the same type. The codes -11 to -14 have no alias here, since
// this code doesn't choose them: they arrive through the `code` argument of get_page and
// get_bitmap and are passed on as they are.
constexpr int kOk = QUENZ_APP_DOCRENDER_OK;
constexpr int kFail = QUENZ_APP_DOCRENDER_FAIL;
constexpr int kErrHandle = QUENZ_APP_DOCRENDER_ERR_HANDLE;
constexpr int kErrArgument = QUENZ_APP_DOCRENDER_ERR_ARGUMENT;
constexpr int kErrMemory = QUENZ_APP_DOCRENDER_ERR_MEMORY;
constexpr int kErrUnsupported = QUENZ_APP_DOCRENDER_ERR_UNSUPPORTED;
constexpr int kErrNoEnvironment = QUENZ_APP_DOCRENDER_ERR_NO_ENVIRONMENT;
constexpr int kErrDocType = QUENZ_APP_DOCRENDER_ERR_DOC_TYPE;
constexpr int kErrNotImplemented = QUENZ_APP_DOCRENDER_ERR_NOT_IMPLEMENTED;
constexpr int kErrImage = QUENZ_APP_DOCRENDER_ERR_IMAGE;

// What the exported frame needs of the renderer (its codes are the common
// ones). An exception that reaches the guard leaves no line of its own: the
// renderer logs its failures where they happen.
struct docrender_library : qv::base::app_codes {
    using tracer = call_stack_tracer;

    // Defined further down, after the table it returns.
    static const qv::base::app_message_table& messages() noexcept;
    static void report(const char*, const char*) noexcept {}
    // The parameter has to be called `fn`: TRACE_VERBOSE expands to code that uses a variable of
    // that name.
    static void input_pointer(const char* fn, const char* name, const void* value) noexcept {
        TRACE_VERBOSE("Input `%s`: %p", name, value);
    }
};

// Codes that the frame produces itself reach the host unchanged, next to the ones the bodies
// return. Hosts compare both with the macros of the public header, so a difference between the two
// sets must stop the build.
static_assert(docrender_library::ok == kOk && docrender_library::fail == kFail &&
                  docrender_library::bad_handle == kErrHandle &&
                  docrender_library::bad_argument == kErrArgument &&
                  docrender_library::out_of_memory == kErrMemory,
              "the renderer's codes are the frame's common codes");

// The renderer's frame: the calling thread's last error (1 before its first
// call), the messages, the edge guard.
using frame = qv::base::app_frame<docrender_library>;

// Runs `body` (returning a result code) for the exported function `fn`,
// turns any exception into a code, and records the code as the thread's
// last error.
template <class F>
int edge(const char* fn, F&& body) {
    // The guard runs inside the cancellation wrapper, so an exception has become a code, and the
    // code is recorded, before a pending cancellation is acted on.
    return with_cancellation_deferred([&] { return frame::guard(fn, std::forward<F>(body)); });
}

// The same for an exported function answering a new handle: `body` sets
// it (its argument) and returns the code. The handle, or null; freed by
// `release` should the thread be cancelled as the call returns.
template <class Handle, class F>
Handle* edge_making(const char* fn, int (*release)(Handle*), F&& body) {
    // The guard's code isn't returned: the host sees just the handle and asks
    // QuenzAppDocRenderGetLastError for the reason.
    return with_cancellation_deferred(
        [&] {
            // Stays null unless the body sets it, so a body that returns an error code early needs
            // no cleanup of its result.
            Handle* made = nullptr;
            frame::guard(fn, [&] { return body(made); });
            return made;
        },
        release);
}

// A lookup by code: -12, for instance, gives "the page takes too long to draw", while a code that
// isn't listed, such as 2, gives kUnknownMessage. A new result code needs a row here as well as
// its macro in the header.
const qv::base::app_message kMessages[] = {
    {1, "成功"},
    {0, "失败"},
    {-1, "无效句柄"},
    {-2, "入参无效"},
    {-3, "内存不足"},
    {-4, "不支持"},
    {-5, "超出范围"},
    {-6, "签章环境未初始化"},
    {-7, "不支持的文档类型"},
    {-8, "函数或功能未实现"},
    {-9, "输出缓冲区不够大"},
    {-10, "构造图像数据失败"},
    {-11, "the page takes too long to load"},
    {-12, "the page takes too long to draw"},
    {-13, "the page needs more memory than the renderer allows"},
    {-14, "the renderer's worker ended"},
    {-15, "the host closed the renderer's files"},
};
// QuenzAppDocRenderGetErrorMessage recognises this text by its address, not its characters, so the
// lookup has to hand back this very pointer for an unknown code.
constexpr const char* kUnknownMessage = "未知错误";
// Being constexpr, the table is complete before any code runs, so a call from a host's static
// constructor can already use it.
constexpr qv::base::app_message_table kMessageTable(kMessages, kUnknownMessage);

const qv::base::app_message_table& docrender_library::messages() noexcept {
    return kMessageTable;
}

// A copy of `size` bytes in a new array for the caller, released by
// QuenzAppDocRenderFreeMemory; null when memory runs out.
unsigned char* copy_for_caller(const void* data, std::size_t size) {
    // Both users test the result for null and answer -3 before writing to the host's output
    // arguments, so a failed copy leaves those as they were.
    return qv::base::new_caller_buffer(data, size, false);
}

// The body of the Free functions of the exported function `fn`: deletes
// the object behind a handle.
template <class Handle, class Object>
int free_handle(const char* const fn, Handle* handle, Object* (*object_of)(Handle*)) {
    // The object is deleted through the pointer type that `object_of` returns. A document is
    // created as a pdfium_doc but handled as a doc, so doc needs a virtual destructor for this
    // delete to be valid.
    return with_cancellation_deferred(
        [&] { return frame::free_handle(fn, handle, [&](Handle* h) { delete object_of(h); }); });
}

}  // namespace

extern "C" {

// Doesn't go through edge, which would record a last error; hence the try block of its own. The
// handle stands for the one shared environment, so repeated calls return the same handle. If the
// thread is cancelled as the call returns, QuenzAppDocRenderEnvUnInit gives back the count this
// call took.
QUENZ_APP_DOCRENDER_ENV_st* QuenzAppDocRenderEnvInit(const QUENZ_APP_DOCRENDER_ENV_CONFIG_st* config) {
    // Taken outside the lambda, because inside one __func__ would name the lambda's operator()
    // instead of the exported function.
    const char* const fn = __func__;
    return with_cancellation_deferred(
        [&] {
            // Fetched before the try block, so that it is still at hand for the return when start
            // throws.
            environment& env = environment::instance();
            try {
                if (config != nullptr) {
                    env.start(config->log_level, config->log_directory, config->log_directory_length);
                } else {
                    // These values mean "change nothing": -1 is outside the levels 0 to 3, and a
                    // length of 0 keeps the current directory.
                    env.start(-1, nullptr, 0);
                }
            } catch (...) {
                // Only an allocation in the settings can throw; the
                // environment is still the one to hand back.
            }
            // Created after start, so that this call's trace lines follow the settings just
            // applied.
            call_stack_tracer tracer(fn);
            return handle_of(&env);
        },
        &QuenzAppDocRenderEnvUnInit);
}

int QuenzAppDocRenderEnvGetConfig(QUENZ_APP_DOCRENDER_ENV_st* env,
                                  QUENZ_APP_DOCRENDER_ENV_CONFIG_st* config) {
    const char* const fn = __func__;
    return edge(fn, [&] {
        call_stack_tracer tracer(fn);
        // The handle is tested for null and not used further: the settings are read from the
        // shared environment.
        if (env == nullptr) return kErrHandle;
        if (config == nullptr) return kErrArgument;
        environment& e = environment::instance();
        const std::string directory = e.get_log_directory().to_string();
        char* copy = nullptr;
        // With no directory set, both directory fields of `config` keep what the caller had in
        // them. A caller that frees log_directory afterwards should therefore set it to null
        // before the call.
        if (!directory.empty()) {
            // The extra byte carries the terminating NUL, which the reported length leaves out:
            // for "/tmp/" 6 bytes are copied and log_directory_length is 5.
            copy = reinterpret_cast<char*>(copy_for_caller(directory.c_str(), directory.size() + 1));
            if (copy == nullptr) return kErrMemory;
        }
        // Written only once the copy has succeeded, so a call that fails with -3 leaves `config`
        // unchanged.
        config->log_level = e.get_log_level();
        if (copy != nullptr) {
            config->log_directory = copy;
            config->log_directory_length = static_cast<int32_t>(directory.size());
        }
        return kOk;
    });
}

// The handle isn't matched to a particular EnvInit; each call with a non-null one takes one off
// the shared count. After two EnvInit calls, the first two releases return 1 and a third returns
// -6.
int QuenzAppDocRenderEnvUnInit(QUENZ_APP_DOCRENDER_ENV_st* env) {
    const char* const fn = __func__;
    return edge(fn, [&] {
        {
            // The inner block ends this tracer's life before release is called; moving release
            // into the block would reverse that order.
            call_stack_tracer tracer(fn);
            if (env == nullptr) return kErrHandle;
        }
        // The last release stops the log: the tracer's exit line is written
        // before it.
        return environment::instance().release() ? kOk : kErrNoEnvironment;
    });
}

const char* QuenzAppDocRenderGetVersion(void) {
    const char* const fn = __func__;
    return with_cancellation_deferred([&] {
        call_stack_tracer tracer(fn);
        // Static, because the host keeps the pointer after the call has returned.
        static const char kVersion[] = "1.0.0.0";
        TRACE_VERBOSE("Output `version`: %s", kVersion);
        return kVersion;
    });
}

// Leaves the thread's last error alone, so a host can fetch the text of a failure and still read
// its code afterwards.
const char* QuenzAppDocRenderGetErrorMessage(int errcode) {
    const char* const fn = __func__;
    return with_cancellation_deferred([&] {
        call_stack_tracer tracer(fn);
        TRACE_VERBOSE("Input `errcode`: %d", errcode);
        const char* const text = frame::message(errcode);
        // Compares pointers, not characters. For an unknown code the log shows the input line but
        // no output line.
        if (text != kUnknownMessage) TRACE_VERBOSE("Output `error message`: %s", text);
        return text;
    });
}

// Reads the code without recording one, so two calls in a row give the same answer.
int QuenzAppDocRenderGetLastError(void) {
    const char* const fn = __func__;
    return with_cancellation_deferred([&] {
        call_stack_tracer tracer(fn);
        const int code = frame::last_code();
        TRACE_VERBOSE("Output `error_code`: %d", code);
        return code;
    });
}

int QuenzAppDocRenderFreeMemory(void* mem) {
    return with_cancellation_deferred([&] { return frame::free_memory(__func__, mem); });
}

QUENZ_APP_DOCRENDER_DOC_st* QuenzAppDocRenderNewDoc(int document_type) {
    const char* const fn = __func__;
    return edge_making(fn, &QuenzAppDocRenderFreeDoc, [&](QUENZ_APP_DOCRENDER_DOC_st*& result) {
        call_stack_tracer tracer(fn);
        TRACE_VERBOSE("Input `document_type`: %d", document_type);
        // The two tests keep -7 and -8 apart: type 1 is known and passes this one, then gets -8
        // from the next, while an unknown type stops here with -7.
        if (!doc::is_doc_support_type(document_type)) return kErrDocType;
        if (document_type != QUENZ_APP_DOCRENDER_DOC_PDF) return kErrNotImplemented;
        // With nothrow, a failed allocation of the object gives null and so -3. An exception from
        // the constructor would still go to the guard.
        doc* d = new (std::nothrow) pdfium_doc();
        if (d == nullptr) return kErrMemory;
        d->set_type(document_type);
        result = handle_of(d);
        TRACE_VERBOSE("Output `doc`: %p", static_cast<void*>(result));
        return kOk;
    });
}

int QuenzAppDocRenderFreeDoc(QUENZ_APP_DOCRENDER_DOC_st* handle) {
    return free_handle(__func__, handle, doc_of);
}

int QuenzAppDocRenderLoadDoc(QUENZ_APP_DOCRENDER_DOC_st* handle, const unsigned char* bytes,
                             unsigned long length, const char* password) {
    const char* const fn = __func__;
    return edge(fn, [&] {
        call_stack_tracer tracer(fn);
        // The arguments are logged before they are checked, so the log also shows what a refused
        // call was given.
        TRACE_VERBOSE("Input `handle`: %p", static_cast<void*>(handle));
        TRACE_VERBOSE("Input `bytes`: %p", static_cast<const void*>(bytes));
        TRACE_VERBOSE("Input `length`: %lu", length);
        // The password is never written to the log.
        if (handle == nullptr) return kErrHandle;
        if (bytes == nullptr || length == 0) return kErrArgument;
        // The environment is asked for here and in no other document or page function, which is
        // why documents already loaded go on working after the last EnvUnInit.
        if (!environment::instance().is_started()) return kErrNoEnvironment;
        // load answers just yes or no, so a wrong password, damaged bytes and a document that is
        // already loaded all come out as 0.
        return doc_of(handle)->load(bytes, length, password) ? kOk : kFail;
    });
}

int QuenzAppDocRenderGetPageCount(QUENZ_APP_DOCRENDER_DOC_st* handle, int* count) {
    const char* const fn = __func__;
    return edge(fn, [&] {
        call_stack_tracer tracer(fn);
        TRACE_VERBOSE("Input `handle`: %p", static_cast<void*>(handle));
        TRACE_VERBOSE("Input `count`: %p", static_cast<void*>(count));
        // Both pointers are checked before `count` is written, so a refused call leaves the host's
        // variable unchanged.
        if (handle == nullptr) return kErrHandle;
        if (count == nullptr) return kErrArgument;
        *count = doc_of(handle)->get_page_count();
        TRACE_VERBOSE("Output `page count`: %d", *count);
        return kOk;
    });
}

QUENZ_APP_DOCRENDER_PAGE_st* QuenzAppDocRenderGetPage(QUENZ_APP_DOCRENDER_DOC_st* handle, int index) {
    const char* const fn = __func__;
    return edge_making(fn, &QuenzAppDocRenderFreePage, [&](QUENZ_APP_DOCRENDER_PAGE_st*& result) {
        call_stack_tracer tracer(fn);
        TRACE_VERBOSE("Input `handle`: %p", static_cast<void*>(handle));
        TRACE_VERBOSE("Input `count`: %d", index);
        if (handle == nullptr) return kErrHandle;
        // Only the lower bound is checked here. An index past the last page goes on to get_page,
        // and the host gets 0 for it, not -2.
        if (index < 0) return kErrArgument;
        // Preset, so that a null page still yields a failure code if get_page leaves `code` alone.
        int code = kFail;
        page* p = doc_of(handle)->get_page(index, &code);
        // A null page is turned into a null handle here instead of being passed to handle_of.
        result = p == nullptr ? nullptr : handle_of(p);
        TRACE_VERBOSE("Output `get page`: %p", static_cast<void*>(result));
        return p == nullptr ? code : kOk;
    });
}

int QuenzAppDocRenderFreePage(QUENZ_APP_DOCRENDER_PAGE_st* handle) {
    return free_handle(__func__, handle, page_of);
}

// The four page getters: same checks, one field each.
#define DOCRENDER_PAGE_GETTER(FUNCTION, ARG, GETTER, OUTPUT_LINE)            \
    int FUNCTION(QUENZ_APP_DOCRENDER_PAGE_st* handle, int* ARG) {            \
        const char* const fn = __func__;                                     \
        return edge(fn, [&] {                                                \
            call_stack_tracer tracer(fn);                                    \
            TRACE_VERBOSE("Input `handle`: %p", static_cast<void*>(handle)); \
            TRACE_VERBOSE("Input `" #ARG "`: %p", static_cast<void*>(ARG));  \
            if (handle == nullptr) return kErrHandle;                        \
            if (ARG == nullptr) return kErrArgument;                         \
            *ARG = page_of(handle)->GETTER();                                \
            TRACE_VERBOSE(OUTPUT_LINE, *ARG);                                \
            return kOk;                                                      \
        });                                                                  \
    }

// The second argument names both the output parameter and its log line: `index` gives "Input
// `index`: %p". The last argument is a format string that receives one int, so it must hold
// exactly one %d.
DOCRENDER_PAGE_GETTER(QuenzAppDocRenderPageGetIndex, index, get_index, "Output `get page index`: %d")
DOCRENDER_PAGE_GETTER(QuenzAppDocRenderPageGetWidth, width, get_width, "Output `get page width`: %d")
DOCRENDER_PAGE_GETTER(QuenzAppDocRenderPageGetHeight, height, get_height, "Output `get page height`: %d")
DOCRENDER_PAGE_GETTER(QuenzAppDocRenderPageGetRotation, rotation, get_rotation,
                      "Output `get page rotation`: %d")

#undef DOCRENDER_PAGE_GETTER

QUENZ_APP_DOCRENDER_BITMAP_st* QuenzAppDocRenderGetBitMap(QUENZ_APP_DOCRENDER_PAGE_st* handle, int xPos,
                                                          int yPos, int width, int height, int alpha,
                                                          unsigned long color) {
    const char* const fn = __func__;
    return edge_making(fn, &QuenzAppDocRenderFreeBitMap, [&](QUENZ_APP_DOCRENDER_BITMAP_st*& result) {
        call_stack_tracer tracer(fn);
        TRACE_VERBOSE("Input `handle`: %p", static_cast<void*>(handle));
        TRACE_VERBOSE("Input `xPos`: %d", xPos);
        TRACE_VERBOSE("Input `yPos`: %d", yPos);
        TRACE_VERBOSE("Input `width`: %d", width);
        TRACE_VERBOSE("Input `height`: %d", height);
        TRACE_VERBOSE("Input `alpha`: %d", alpha);
        TRACE_VERBOSE("Input `color`: %0lx", color);
        if (handle == nullptr) return kErrHandle;
        // Position 0 is valid but size 0 is not. There is no upper limit here: an image too large
        // for a BMP is refused further on, with 0 instead of -2.
        if (xPos < 0 || yPos < 0 || width <= 0 || height <= 0) return kErrArgument;
        int code = kFail;
        // Position and size are independent: the page is scaled to the full width and height and
        // then shifted. With xPos 10 and width 100, image columns 10 to 99 show the page's columns
        // 0 to 89, and its last 10 are cut off.
        bitmap* b = page_of(handle)->get_bitmap(xPos, yPos, width, height, alpha, color, &code);
        if (b == nullptr) return code;
        result = handle_of(b);
        TRACE_VERBOSE("Output `get bitmap`: %p", static_cast<void*>(result));
        return kOk;
    });
}

int QuenzAppDocRenderFreeBitMap(QUENZ_APP_DOCRENDER_BITMAP_st* handle) {
    return free_handle(__func__, handle, bitmap_of);
}

int QuenzAppDocRenderBitMapGetBuffer(QUENZ_APP_DOCRENDER_BITMAP_st* handle, int format,
                                     unsigned char** buffer, unsigned long* size) {
    const char* const fn = __func__;
    return edge(fn, [&] {
        call_stack_tracer tracer(fn);
        TRACE_VERBOSE("Input `handle`: %p", static_cast<void*>(handle));
        TRACE_VERBOSE("Input `format`: %d", format);
        TRACE_VERBOSE("Input `buffer`: %p", static_cast<void*>(buffer));
        TRACE_VERBOSE("Input `size`: %p", static_cast<void*>(size));
        if (handle == nullptr) return kErrHandle;
        if (buffer == nullptr || size == nullptr) return kErrArgument;
        // The reserved format passes this test and fails below with -10, because it has no image;
        // other unknown formats get -4 here.
        if (format != kFormatBmp && format != kFormatReserved) return kErrUnsupported;
        bitmap* b = bitmap_of(handle);
        // Must come before get_image, which takes no format argument and goes by the one set in
        // the bitmap.
        b->set_format(format);
        const std::string& image = b->get_image();
        if (image.empty()) return kErrImage;
        // The host gets a buffer of its own, which stays valid after the bitmap is freed and has
        // to be released separately.
        unsigned char* copy = copy_for_caller(image.data(), image.size());
        if (copy == nullptr) return kErrMemory;
        *buffer = copy;
        *size = image.size();
        TRACE_VERBOSE("Output `get buffer`: %p", static_cast<void*>(copy));
        TRACE_VERBOSE("Output `get buffer size`: %lu", *size);
        return kOk;
    });
}

}  // extern "C"
