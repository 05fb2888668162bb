// The store's general and environment functions, and the getters of seal
// records. Each body runs inside the edge guard: no exception leaves the
// library, and the code of the call becomes the calling thread's last code.
#include "QUENZ_APP_STAMP.h"

#include <string>

#include "crash_handler.h"
#include "edge.h"
#include "environment.h"
#include "handles.h"
#include "qv/base/codec.h"

using namespace quenz::app::stamp;

namespace {

constexpr char kVersion[] = "1.0.0.0";

QUENZ_APP_STAMP_ENV_st* handle_of(environment* env) {
    return reinterpret_cast<QUENZ_APP_STAMP_ENV_st*>(env);
}

// The copy a byte or name getter hands out: without data only the size is
// set (the record's size, 0 for an empty one) and the output stays as it
// was; else a new array of the bytes (and a NUL when `terminate`), or -3
// with the output NULL.
template <class Byte, class Size>
int copy_out(const void* data, uint64_t size, bool terminate, Byte** output, Size* output_size) {
    if (data == nullptr || size == 0) {
        *output_size = static_cast<Size>(data == nullptr ? size : 0);
        return kOk;
    }
    unsigned char* copy = qv::base::new_caller_buffer(data, size, terminate);
    if (copy == nullptr) {
        *output = nullptr;
        return kErrMemory;
    }
    *output = reinterpret_cast<Byte*>(copy);
    *output_size = static_cast<Size>(size);
    return kOk;
}

}  // namespace

extern "C" {

// ---- General functions ------------------------------------------------------

const char* QuenzAppStampGetVersion(void) {
    call_stack_tracer tracer(__func__);
    return kVersion;
}

int QuenzAppStampGetLastError(void) {
    call_stack_tracer tracer(__func__);
    return frame::last_code();
}

const char* QuenzAppStampGetErrorMessage(int errcode) {
    const char* const fn = __func__;
    call_stack_tracer tracer(fn);
    STAMP_VERBOSE(fn, "Input `errcode`: %d", errcode);
    return frame::message(errcode);
}

int QuenzAppStampFreeMemory(void* mem) {
    return frame::free_memory(__func__, mem);
}

// ---- Environment -------------------------------------------------------------

QUENZ_APP_STAMP_ENV_st* QuenzAppStampEnvInitialize(const QUENZ_APP_STAMP_ENV_CONFIG_st* config) {
    install_crash_handler();
    environment& env = environment::instance();
    if (config != nullptr && config->log_directory != nullptr && config->log_directory_length > 0) {
        try {
            env.set_log_directory(qv::base::path(
                std::string(config->log_directory, static_cast<size_t>(config->log_directory_length))));
        } catch (...) {
            // No memory for the directory: the environment keeps the one it
            // has and is still the one to hand back.
        }
    }
    return handle_of(&env);
}

int QuenzAppStampEnvGetConfiguration(QUENZ_APP_STAMP_ENV_st* handle, QUENZ_APP_STAMP_ENV_CONFIG_st* config) {
    const char* const fn = __func__;
    call_stack_tracer tracer(fn);
    return edge(fn, [&] {
        STAMP_VERBOSE(fn, "Input `handle`: %p", static_cast<void*>(handle));
        STAMP_VERBOSE(fn, "Input `config`: %p", static_cast<void*>(config));
        if (handle == nullptr) return kErrHandle;
        if (config == nullptr) return kErrArgument;
        // There is one environment: the handle is only checked, never
        // followed.
        const environment& env = environment::instance();
        config->log_level = env.get_log_level();
        const std::string directory = env.get_log_directory().to_string();
        if (directory.empty()) return kOk;
        unsigned char* copy = qv::base::new_caller_buffer(directory.data(), directory.size(), true);
        if (copy == nullptr) {
            config->log_directory = nullptr;
            return kErrMemory;
        }
        config->log_directory = reinterpret_cast<char*>(copy);
        config->log_directory_length = static_cast<int32_t>(directory.size());
        return kOk;
    });
}

int QuenzAppStampEnvUninitialize(QUENZ_APP_STAMP_ENV_st* handle) {
    // The environment lives until the process ends: nothing is released.
    return edge(__func__, [&] { return handle == nullptr ? kErrHandle : kOk; });
}

// ---- Records -----------------------------------------------------------------

int QuenzAppStampFreeStamp(QUENZ_APP_STAMP_STAMP_st* handle) {
    const char* const fn = __func__;
    return frame::free_handle(fn, handle, [fn](QUENZ_APP_STAMP_STAMP_st* record) {
        // Only records the store made and has not released yet.
        if (!live_records().remove(record)) return kErrHandle;
        if (record->data != nullptr) STAMP_DEBUG(fn, "Free stamp data.");
        destroy_record(record);
        return kOk;
    });
}

int QuenzAppStampGetStampType(QUENZ_APP_STAMP_STAMP_st* handle, int* type) {
    const char* const fn = __func__;
    call_stack_tracer tracer(fn);
    return edge(fn, [&] {
        STAMP_VERBOSE(fn, "Input `handle`: %p", static_cast<void*>(handle));
        STAMP_VERBOSE(fn, "Input `type`  : %p", static_cast<void*>(type));
        if (handle == nullptr) return kErrHandle;
        if (type == nullptr) return kErrArgument;
        *type = handle->type;
        return kOk;
    });
}

int QuenzAppStampGetStampData(QUENZ_APP_STAMP_STAMP_st* handle, unsigned char** output_bytes,
                              unsigned long* output_size) {
    const char* const fn = __func__;
    call_stack_tracer tracer(fn);
    return edge(fn, [&] {
        STAMP_VERBOSE(fn, "Input `handle`      : %p", static_cast<void*>(handle));
        STAMP_VERBOSE(fn, "Input `output_bytes`: %p", static_cast<void*>(output_bytes));
        STAMP_VERBOSE(fn, "Input `output_size` : %p", static_cast<void*>(output_size));
        if (handle == nullptr) return kErrHandle;
        if (output_bytes == nullptr || output_size == nullptr) return kErrArgument;
        STAMP_VERBOSE(fn, "Size of stamp: %lld bytes.", static_cast<long long>(handle->data_size));
        if (trace_enabled()) {
            const std::string hex =
                handle->data != nullptr ? qv::base::codec::hex::encode(handle->data, handle->data_size) : "";
            STAMP_VERBOSE(fn, "Data of stamp: %s.", hex.c_str());
        }
        return copy_out(handle->data, handle->data_size, false, output_bytes, output_size);
    });
}

int QuenzAppStampGetStampName(QUENZ_APP_STAMP_STAMP_st* handle, char** output_string,
                              unsigned int* output_size) {
    const char* const fn = __func__;
    call_stack_tracer tracer(fn);
    return edge(fn, [&] {
        STAMP_VERBOSE(fn, "Input `handle`       : %p", static_cast<void*>(handle));
        STAMP_VERBOSE(fn, "Input `output_string`: %p", static_cast<void*>(output_string));
        STAMP_VERBOSE(fn, "Input `output_size`  : %p", static_cast<void*>(output_size));
        if (handle == nullptr) return kErrHandle;
        if (output_string == nullptr || output_size == nullptr) return kErrArgument;
        STAMP_VERBOSE(fn, "Length of stamp name: %lld.", static_cast<long long>(handle->name_length));
        STAMP_COUNTED(trace_level::verbose, fn, "Name of stamp: ", handle->name, handle->name_length, ".");
        return copy_out(handle->name, handle->name_length, true, output_string, output_size);
    });
}

}  // extern "C"
