// The seal selection method: the seal chooser dialog, without a parent,
// and the chosen seal's type, size, picture, bytes and certificate.
//
// The dialog runs in the calling thread, which holds the lock of the methods
// that take turns until it closes: sealing, verification, field listing and
// other selections wait, the page information and the two small methods
// are answered meanwhile. A host without a Qt application gets one from the chooser
// library, which runs its event loop while the dialog is shown; such a host
// must make every selection from that same thread. Without a usable display
// the chooser gives no dialog and the method fails; the host goes on.
#include <memory>
#include <string>

#include "JSON_RPC_Protocol.h"
#include "QuenzAppSelectSealUI.h"
#include "log.h"
#include "qv/base/codec.h"

using namespace quenz::jsonrpc;

namespace {

constexpr int kChooserOk = QUENZ_SELECT_SEAL_OK;

struct close_window {
    void operator()(void* handle) const noexcept { QuenzAppSelectSealUICloseWindowHandle(handle); }
};
using window_ptr = std::unique_ptr<void, close_window>;

struct free_buffer {
    void operator()(unsigned char* buffer) const noexcept { QuenzAppSelectSealUIFreeMemory(buffer); }
};
using buffer_ptr = std::unique_ptr<unsigned char, free_buffer>;

bool chooser_ok(const char* call, int rc) {
    if (rc == kChooserOk) return true;
    JSONRPC_LOG_AS("SelectSealSigntureInfoWithDispaly", QVLOG_LEVEL_ERROR, "%s fail, error(%d) : %s", call,
                   rc, QuenzAppSelectSealUIGetErrorMessage(rc));
    return false;
}

// The bytes of a byte getter, its buffer released.
bool chooser_bytes(int (*getter)(void*, unsigned char**, int*), const char* call, void* handle,
                   std::string& bytes) {
    unsigned char* data = nullptr;
    int length = 0;
    const int rc = getter(handle, &data, &length);
    buffer_ptr owner(data);
    if (!chooser_ok(call, rc)) return false;
    if (data != nullptr && length > 0) bytes.assign(reinterpret_cast<const char*>(data), length);
    return true;
}

std::string unpadded_base64(const std::string& bytes) {
    return qv::base::codec::base64::encode(bytes.data(), bytes.size(), true, false);
}

bool printable_ascii(const std::string& text) {
    for (unsigned char c : text)
        if (c < 0x20 || c > 0x7E) return false;
    return true;
}

}  // namespace

QuenzPKIResult JsonRPCProtocol::SelectSealSigntureInfoWithDispaly(Json::Value& param) {
    call_stack_tracer tracer("SelectSealSigntureInfoWithDispaly");
    window_ptr handle(QuenzAppSelectSealUIGetWindowHandle(nullptr));
    if (!handle) {
        JSONRPC_ERROR("QuenzAppSelectSealUIGetWindowHandle fail, error code=%d",
                      QuenzAppSelectSealUIGetLastError());
        return ThrowReturn(status::seal_selection);
    }
    // Blocks until the dialog is closed.
    if (!chooser_ok("QuenzAppSelectSealUIShowWindow", QuenzAppSelectSealUIShowWindow(handle.get())))
        return ThrowReturn(status::seal_selection);
    JSONRPC_DEBUG("handle : %p", handle.get());

    int type = 0;
    if (!chooser_ok("QuenzAppSelectSealUIGetType", QuenzAppSelectSealUIGetType(handle.get(), &type)))
        return ThrowReturn(status::seal_selection);
    JSONRPC_DEBUG("type : %d", type);

    std::string stamp;
    if (!chooser_bytes(QuenzAppSelectSealUIGetStampEncode, "QuenzAppSelectSealUIGetStampEncode", handle.get(),
                       stamp))
        return ThrowReturn(status::seal_selection);
    std::string stamp_text = unpadded_base64(stamp);
    JSONRPC_VERBOSE("stamp encode : " LOGGED_TEXT_FORMAT, LOGGED_TEXT(stamp_text));
    JSONRPC_DEBUG("stamp encode length : %zu", stamp.size());

    std::string picture;
    if (!chooser_bytes(QuenzAppSelectSealUIGetPictureEncode, "QuenzAppSelectSealUIGetPictureEncode",
                       handle.get(), picture))
        return ThrowReturn(status::seal_selection);
    std::string picture_text = unpadded_base64(picture);
    JSONRPC_VERBOSE("picture : " LOGGED_TEXT_FORMAT, LOGGED_TEXT(picture_text));
    JSONRPC_DEBUG("picture length : %zu", picture.size());

    int width = 0;
    if (!chooser_ok("QuenzAppSelectSealUIGetWidth", QuenzAppSelectSealUIGetWidth(handle.get(), &width)))
        return ThrowReturn(status::seal_selection);
    JSONRPC_DEBUG("width : %d", width);
    int height = 0;
    if (!chooser_ok("QuenzAppSelectSealUIGetHeight", QuenzAppSelectSealUIGetHeight(handle.get(), &height)))
        return ThrowReturn(status::seal_selection);
    JSONRPC_DEBUG("height : %d", height);

    // The certificate text goes into the response as the chooser gives it
    // (one line of base64); anything else would not be a valid JSON text,
    // so it would be base64-encoded first.
    std::string cert;
    if (!chooser_bytes(QuenzAppSelectSealUIGetCertificate, "QuenzAppSelectSealUIGetCertificate", handle.get(),
                       cert))
        return ThrowReturn(status::seal_selection);
    if (!printable_ascii(cert)) {
        JSONRPC_WARN("the certificate is not printable text: given in base64");
        cert = unpadded_base64(cert);
    }
    JSONRPC_VERBOSE("cert encode : " LOGGED_TEXT_FORMAT, LOGGED_TEXT(cert));
    JSONRPC_DEBUG("cert encode length : %zu", cert.size());

    Json::Value entity(Json::objectValue);
    entity["type"] = type;
    entity["width"] = width;
    entity["height"] = height;
    entity["picture"] = std::move(picture_text);
    entity["cert"] = std::move(cert);
    entity["stampEncode"] = std::move(stamp_text);
    return SuccessReturn(std::move(entity));
}
