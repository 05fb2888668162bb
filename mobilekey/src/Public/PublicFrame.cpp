/*
 * Supplies the state shared by the public functions: the message table, a rate-limited error log,
 * registries of live objects, and the record of buffers given to callers. hand_out records each
 * buffer with its size, and take_back accepts a pointer only while it is on that record, then
 * wipes and frees it. The log limiter, the registries and the record are created on first use and
 * never destroyed, so they still work while the process is ending.
 */
#include "Public/PublicFrame.h"

#include <openssl/crypto.h>

#include <mutex>
#include <new>
#include <unordered_map>

#include "Common/RateLimit.h"
#include "qvlog.h"

namespace mobilekey_public {
namespace {

// Each row pairs a result code with its Chinese text. The English for the log is kept apart, in
// MobileKeyException.cpp, so a new code that exceptions carry needs an entry in both places.
const qv::base::app_message rows[] = {
    {QUENZ_MOBILEKEY_PUBLIC_OK, "成功"},
    {QUENZ_MOBILEKEY_PUBLIC_ERR_TYPE, "无效消息类型"},
    {QUENZ_MOBILEKEY_PUBLIC_ERR_HANDLE, "无效句柄"},
    {QUENZ_MOBILEKEY_PUBLIC_ERR_ARGUMENT, "无效参数"},
    {QUENZ_MOBILEKEY_PUBLIC_ERR_MAC, "计算HMAC失败"},
    {QUENZ_MOBILEKEY_PUBLIC_ERR_ENCRYPT, "加密失败"},
    {QUENZ_MOBILEKEY_PUBLIC_ERR_DECRYPT, "解密失败"},
    {QUENZ_MOBILEKEY_PUBLIC_ERR_QRCODE, "无效二维码数据"},
    {QUENZ_MOBILEKEY_PUBLIC_ERR_ATTRIBUTE, "不支持的二维码属性"},
    {QUENZ_MOBILEKEY_PUBLIC_ERR_NO_KEY, "未设置消息加解密密钥"},
    {QUENZ_MOBILEKEY_PUBLIC_ERR_ENCODE, "编码消息失败"},
    {QUENZ_MOBILEKEY_PUBLIC_ERR_DECODE, "解码消息失败"},
    {QUENZ_MOBILEKEY_PUBLIC_ERR_NOT_SUPPORTED, "不支持此函数"},
    {QUENZ_MOBILEKEY_PUBLIC_ERR_MEMORY, "内存不足"},
};

// The buffers handed out and not yet taken back, with their sizes (the
// zero byte of a text included). Never destroyed, like the registries: a
// broker thread may free a buffer while the process ends.
struct caller_buffers {
    // Guards sizes; hand_out and take_back may run on different threads.
    std::mutex mutex;
    std::unordered_map<void*, size_t> sizes;
};

caller_buffers& _buffers() {
    static caller_buffers* const buffers = new caller_buffers();
    return *buffers;
}

}  // namespace

const qv::base::app_message_table& library::messages() noexcept {
    static constexpr qv::base::app_message_table table(rows, "失败");
    return table;
}

void library::report(const char* function, const char* what) noexcept {
    // Messages from the broker fail here as well, as many as anyone sends:
    // ten lines a minute, then how many were left out.
    static RateLimit* const limit = new (std::nothrow) RateLimit(10, 60);
    if (limit != nullptr) {
        const RateLimit::Decision decision = limit->Admit();
        // The count is written before the admission check, so it is not lost if this line itself
        // is refused.
        if (decision.left_out != 0)
            QVLOG_WRITE(QVLOG_LEVEL_ERROR, "%llu more failures of the message functions were not logged.",
                        static_cast<unsigned long long>(decision.left_out));
        if (!decision.admitted) return;
    }
    QVLOG_WRITE(QVLOG_LEVEL_ERROR, "%s: %s", function, what);
}

// Each use defines one function with its own registry, so a handle of one kind is not found among
// those of another.
#define MK_REGISTRY(name)                                                                           \
    qv::base::app_handle_registry& name() {                                                         \
        static qv::base::app_handle_registry* const registry = new qv::base::app_handle_registry(); \
        return *registry;                                                                           \
    }
MK_REGISTRY(encoders)
MK_REGISTRY(decoders)
MK_REGISTRY(key_infos)
MK_REGISTRY(builders)
#undef MK_REGISTRY

unsigned char* hand_out(const void* data, size_t size, bool terminate) {
    unsigned char* buffer = qv::base::new_caller_buffer(data, size, terminate);
    if (buffer == nullptr) throw std::bad_alloc();
    // The recorded size covers the terminator: 5 bytes of text with terminate set are recorded as
    // 6, and take_back wipes all 6.
    const size_t length = size + (terminate ? 1 : 0);
    try {
        caller_buffers& buffers = _buffers();
        std::lock_guard<std::mutex> lock(buffers.mutex);
        buffers.sizes.emplace(buffer, length == 0 ? 1 : length);
    } catch (...) {
        // Recording the buffer can itself run out of memory. The caller would then never receive
        // the pointer, so the buffer is wiped and freed here before the exception goes on.
        OPENSSL_cleanse(buffer, length);
        delete[] buffer;
        throw;
    }
    return buffer;
}

bool take_back(void* buffer) noexcept {
    size_t size = 0;
    {
        caller_buffers& buffers = _buffers();
        std::lock_guard<std::mutex> lock(buffers.mutex);
        const auto found = buffers.sizes.find(buffer);
        if (found == buffers.sizes.end()) return false;
        size = found->second;
        // Look-up and removal happen under one lock, so if two threads give back the same pointer
        // only one finds it and the other gets false. The wipe and the free can then run outside
        // the lock, since no other call can find the buffer.
        buffers.sizes.erase(found);
    }
    OPENSSL_cleanse(buffer, size);
    delete[] static_cast<unsigned char*>(buffer);
    return true;
}

}  // namespace mobilekey_public
