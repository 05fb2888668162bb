// The flat functions: each body runs inside the frame's guard, which
// records its code as the thread's last code.
#include "Public/QuenzMobileKeyPublic.h"

#include <string.h>

#include <memory>
#include <new>
#include <string>

#include "Common/WipedString.h"
#include "Public/MobileKeyException.h"
#include "Public/MobileKeyKeyInfo.h"
#include "Public/MobileKeyMessage.h"
#include "Public/MobileKeyMessageDecoder.h"
#include "Public/MobileKeyMessageEncoder.h"
#include "Public/MobileKeyQrCodeInfo.h"
#include "Public/PublicFrame.h"
#include "Public/QrCodeInfoBuilder.h"
#include "platform_compatibility.h"

using mobilekey_public::frame;
using mobilekey_public::library;

namespace {

// Throwing lets helpers that answer a reference or a pointer refuse a call as well: the exception
// leaves the body at once, and the guard around that body turns its code into the result.
[[noreturn]] void _fail(int code) {
    throw MobileKeyException(code);
}

// A live object of a registry, else -2 (null, freed or foreign).
template <class T>
T& _live(qv::base::app_handle_registry& registry, T* handle) {
    // The pointer is only looked up here. It is dereferenced after the registry has confirmed it,
    // so a stale handle is refused without its memory being read.
    if (handle == nullptr || !registry.contains(handle)) _fail(QUENZ_MOBILEKEY_PUBLIC_ERR_HANDLE);
    return *handle;
}

// Takes `object` into `registry` and hands it out.
template <class T>
T* _register(qv::base::app_handle_registry& registry, std::unique_ptr<T> object) {
    // Added before it is released: if add throws, the unique_ptr still owns the object and deletes
    // it. The other order would leak it.
    registry.add(object.get());
    return object.release();
}

// Frees a handle of `registry`: NULL is accepted, a handle the registry
// does not hold is refused (-2) and left alone.
template <class T>
int _free(const char* function, qv::base::app_handle_registry& registry, T* handle) {
    // The entry leaves the registry before the object is deleted, and the answer of remove decides
    // whether this call may delete at all. A second call with the same pointer finds no entry and
    // ends with bad_handle instead of a double delete.
    return frame::guard(function, [&] {
        if (handle == nullptr) return library::ok;
        if (!registry.remove(handle)) return library::bad_handle;
        delete handle;
        return library::ok;
    });
}

// The explicit length keeps zero bytes inside a value and needs no terminator. Null or length 0
// becomes an empty string, because std::string must not be built from a null pointer.
std::string _bytes(const void* data, size_t length) {
    return data != nullptr && length > 0 ? std::string(static_cast<const char*>(data), length)
                                         : std::string();
}

}  // namespace

// ---- messages ------------------------------------------------------------

MobileKeyMessageEncoder* QuenzMobileKeyPublicNewMessageEncoder(const MobileKeyKeyInfo* keyInfo) {
    // Stays null when the guarded body throws, so the return below needs no failure path of its
    // own; the reason is in the last code.
    MobileKeyMessageEncoder* encoder = nullptr;
    frame::guard(__func__, [&] {
        // Only a key info that was given is looked up. Null goes on to the constructor as a valid
        // choice, while any other unknown pointer ends with -2.
        if (keyInfo != nullptr) _live(mobilekey_public::key_infos(), keyInfo);
        encoder = _register(mobilekey_public::encoders(), std::make_unique<MobileKeyMessageEncoder>(keyInfo));
        return library::ok;
    });
    return encoder;
}

int QuenzMobileKeyPublicEncodeMessage(MobileKeyMessageEncoder* encoder, uint8_t kind,
                                      const unsigned char* payload, uint32_t length, unsigned char** out,
                                      uint32_t* outSize) {
    return frame::guard(__func__, [&] {
        // Cleared before the handle is checked, so a refused call leaves null here and not an old
        // pointer the caller might free. `outSize` is written on success only.
        if (out != nullptr) *out = nullptr;
        const MobileKeyMessageEncoder& live = _live(mobilekey_public::encoders(), encoder);
        const std::string bytes = live.Encode(kind, payload, length);
        if (bytes.empty()) return QUENZ_MOBILEKEY_PUBLIC_ERR_ENCODE;
        // A buffer without its length would be of no use, so `out` alone gets null although the
        // result is ok. With both given, the size is written after hand_out has returned, so it
        // never describes a buffer that could not be made.
        if (outSize != nullptr) {
            if (out != nullptr) *out = mobilekey_public::hand_out(bytes.data(), bytes.size(), false);
            *outSize = static_cast<uint32_t>(bytes.size());
        }
        return library::ok;
    });
}

int QuenzMobileKeyPublicFreeMessageEncoder(MobileKeyMessageEncoder* encoder) {
    return _free(__func__, mobilekey_public::encoders(), encoder);
}

int QuenzMobileKeyPublicPreDecodeMessage(const unsigned char* bytes, uint32_t length, int32_t* id,
                                         uint8_t* kind) {
    return frame::guard(__func__, [&] {
        if (bytes == nullptr || length == 0) return library::bad_argument;
        // The constructor reads the header and throws for a message it rejects. The optional
        // outputs are written after it, so they keep their old values on failure.
        const MobileKeyMessage message(bytes, length);
        if (id != nullptr) *id = message.id;
        if (kind != nullptr) *kind = message.type;
        return library::ok;
    });
}

MobileKeyMessageDecoder* QuenzMobileKeyPublicNewMessageDecoder(const MobileKeyKeyInfo* keyInfo) {
    MobileKeyMessageDecoder* decoder = nullptr;
    frame::guard(__func__, [&] {
        // Unlike the encoder, a decoder cannot do without a key info: null goes through the same
        // lookup and gives -2.
        const MobileKeyKeyInfo& live = _live(mobilekey_public::key_infos(), keyInfo);
        decoder = _register(mobilekey_public::decoders(), std::make_unique<MobileKeyMessageDecoder>(live));
        return library::ok;
    });
    return decoder;
}

int QuenzMobileKeyPublicDecodeMessage(MobileKeyMessageDecoder* decoder, const unsigned char* bytes,
                                      uint32_t length, uint8_t* kind, unsigned char** payload,
                                      uint32_t* size) {
    return frame::guard(__func__, [&] {
        // Comes before the handle and argument checks, so each way out with an error leaves null
        // in `payload`.
        if (payload != nullptr) *payload = nullptr;
        const MobileKeyMessageDecoder& live = _live(mobilekey_public::decoders(), decoder);
        if (bytes == nullptr || length == 0) return library::bad_argument;
        MobileKeyMessage message = live.Decode(bytes, length);
        unsigned char* handed = nullptr;
        if (payload != nullptr && size != nullptr && !message.payload.empty())
            handed = mobilekey_public::hand_out(message.payload.data(), message.payload.size(), false);
        // The clear text is wiped from the message once the caller's copy exists. Wiping before
        // hand_out would give the caller wiped bytes.
        WipeString(message.payload);
        if (kind != nullptr) *kind = message.type;
        if (size != nullptr) *size = static_cast<uint32_t>(message.payload.size());
        if (payload != nullptr) *payload = handed;
        return library::ok;
    });
}

int QuenzMobileKeyPublicFreeMessageDecoder(MobileKeyMessageDecoder* decoder) {
    return _free(__func__, mobilekey_public::decoders(), decoder);
}

// ---- QR codes ------------------------------------------------------------

QrCodeInfoBuilder* QuenzMobileKeyPublicNewQrCodeInfoBuilder() {
    QrCodeInfoBuilder* builder = nullptr;
    frame::guard(__func__, [&] {
        // The builder starts with the defaults of its struct, so a caller sets only the attributes
        // it needs.
        builder = _register(mobilekey_public::builders(), std::make_unique<QrCodeInfoBuilder>());
        return library::ok;
    });
    return builder;
}

int QuenzMobileKeyPublicSetQrcodeAttribute(QrCodeInfoBuilder* builder, int attribute, const void* value,
                                           uint32_t length) {
    return frame::guard(__func__, [&] {
        QrCodeInfoBuilder& live = _live(mobilekey_public::builders(), builder);
        // Tested before the attribute number: attribute 6 with a null value gives -3, and with a
        // value -8. It also means that an attribute once set cannot be emptied again through this
        // function.
        if (value == nullptr || length == 0) return library::bad_argument;
        switch (attribute) {
            case QUENZ_MOBILEKEY_QRCODE_ADDRESS:
                live.address = _bytes(value, length);
                break;
            case QUENZ_MOBILEKEY_QRCODE_TOPIC:
                live.topic = _bytes(value, length);
                break;
            case QUENZ_MOBILEKEY_QRCODE_USER_NAME:
                live.userName = _bytes(value, length);
                break;
            case QUENZ_MOBILEKEY_QRCODE_PASSWORD:
                // Wiped first, because the assignment may release or only partly overwrite the old
                // storage and leave characters of the old password in memory.
                WipeString(live.password);
                live.password = _bytes(value, length);
                break;
            case QUENZ_MOBILEKEY_QRCODE_USE_SSL:
            case QUENZ_MOBILEKEY_QRCODE_CONNECT_MODE: {
                // Both numeric attributes share one bounded copy; only the target field and its
                // width differ.
                void* field = attribute == QUENZ_MOBILEKEY_QRCODE_USE_SSL
                                  ? static_cast<void*>(&live.useSSL)
                                  : static_cast<void*>(&live.connectMode);
                // The width is 1 for useSSL and 4 for connectMode. Six bytes for the connect mode
                // are therefore reported first, and then the first four are taken.
                const unsigned long width = attribute == QUENZ_MOBILEKEY_QRCODE_USE_SSL
                                                ? sizeof live.useSSL
                                                : sizeof live.connectMode;
                // An over-long value goes to the bounded copy's assertion
                // hook as it is (which copies nothing); the field then takes
                // its own width of it.
                if (length > width) quenz_mobilekey_memcpy_s(__FILE__, __LINE__, field, width, value, length);
                // A value shorter than the field replaces its leading bytes and leaves the others.
                // With connectMode at its initial 1, a single byte 2 gives 2 on a little-endian
                // machine.
                quenz_mobilekey_memcpy_s(__FILE__, __LINE__, field, width, value,
                                         length > width ? width : length);
                break;
            }
            case QUENZ_MOBILEKEY_QRCODE_BUSINESS_CODE:
                live.businessCode = _bytes(value, length);
                break;
            case QUENZ_MOBILEKEY_QRCODE_BUSINESS_INFO:
                live.businessInfo = _bytes(value, length);
                break;
            default:
                return QUENZ_MOBILEKEY_PUBLIC_ERR_ATTRIBUTE;
        }
        return library::ok;
    });
}

int QuenzMobileKeyPublicGenerateQrcodeData(QrCodeInfoBuilder* builder, int32_t* id, unsigned char** text,
                                           uint32_t* length, MobileKeyKeyInfo** keyInfo) {
    return frame::guard(__func__, [&] {
        const QrCodeInfoBuilder& live = _live(mobilekey_public::builders(), builder);
        // All four outputs are required. The check stands before the first write through any of
        // them.
        if (id == nullptr || text == nullptr || length == nullptr || keyInfo == nullptr)
            return library::bad_argument;
        *text = nullptr;
        *keyInfo = nullptr;
        if (SharedKeys::Current() == nullptr) return QUENZ_MOBILEKEY_PUBLIC_ERR_NO_KEY;

        // A new info is filled on each call and the builder is only read, so one builder can serve
        // for several codes.
        MobileKeyQrCodeInfo info;
        info.SetTopic(live.topic);
        info.SetUseSSL(live.useSSL != 0);
        info.SetAddress(live.address);
        info.SetUserName(live.userName);
        info.SetPassword(live.password);
        info.SetBusinessCode(live.businessCode);
        info.SetBusinessInfo(live.businessInfo);
        // The int32 is cut to its low 16 bits: 65537 becomes 1, and -1 becomes 65535.
        info.SetConnectMode(static_cast<uint16_t>(live.connectMode));

        WipedString qr(info.ToString());
        // Leaves room for the zero byte at the end: the largest size accepted, 4294967294, plus 1
        // still fits in 32 bits.
        if (qr.text().size() > UINT32_MAX - 1) return QUENZ_MOBILEKEY_PUBLIC_ERR_QRCODE;
        // The key comes from exactly the bytes that are handed out. It is derived before the
        // buffer is made, so a failed derivation has no buffer to take back.
        auto derived = std::make_unique<MobileKeyKeyInfo>(
            info.GetId(), reinterpret_cast<const unsigned char*>(qr.text().data()), qr.text().size());
        unsigned char* handed = mobilekey_public::hand_out(qr.text().data(), qr.text().size(), true);
        try {
            *keyInfo = _register(mobilekey_public::key_infos(), std::move(derived));
        } catch (...) {
            // No object owns the raw buffer, so it has to be taken back by hand when registering
            // fails; the key info is deleted by its unique_ptr. The exception then goes on to the
            // guard, which records the code.
            mobilekey_public::take_back(handed);
            throw;
        }
        *id = info.GetId();
        *text = handed;
        *length = static_cast<uint32_t>(qr.text().size());
        return library::ok;
    });
}

void QuenzMobileKeyPublicFreeQrCodeInfoBuilder(QrCodeInfoBuilder* builder) {
    // A pointer the registry does not hold is left alone. Deleting the builder also wipes its
    // password.
    if (builder != nullptr && mobilekey_public::builders().remove(builder)) delete builder;
}

// ---- keys, memory, codes ---------------------------------------------------

int QuenzMobileKeyPublicFreeKeyInfo(MobileKeyKeyInfo* keyInfo) {
    return _free(__func__, mobilekey_public::key_infos(), keyInfo);
}

void QuenzMobileKeyPublicFreeMemory(void* buffer) {
    // The guard's result is dropped because the function answers nothing; a caller that wants it
    // reads the last code.
    frame::guard(__func__, [&] {
        if (buffer == nullptr) return library::ok;
        return mobilekey_public::take_back(buffer) ? library::ok : library::bad_argument;
    });
}

int QuenzMobileKeyPublicGetLastError() {
    // Runs outside the guard, since a guarded body would replace the very code it is asked for.
    return frame::last_code();
}

const char* QuenzMobileKeyPublicGetErrorMessage(int code) {
    // Also outside the guard, so asking for a text leaves the last code as it was.
    return frame::message(code);
}
