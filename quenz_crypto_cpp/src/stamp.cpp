#include "quenz/crypto/stamp.h"

#include <json/value.h>

#include "ConfigurationReader.h"
#include "QUENZ_APP_STAMP.h"
#include "call_stack_tracer.h"
#include "library_memory.h"
#include "platform_compatibility.h"
#include "quenz/crypto/seal_size.h"
#include "quenz_crypto.h"
#include "qv/base/codec.h"
#include "qv/base/json_reader.h"
#include "qvlog.h"

namespace quenz::crypto {

namespace {

constexpr char kSizeMarker[] = "QUENZSeal";

// A buffer of the seal image store, released when the scope ends.
template <class T>
class stamp_buffer {
public:
    stamp_buffer() = default;
    stamp_buffer(const stamp_buffer&) = delete;
    stamp_buffer& operator=(const stamp_buffer&) = delete;
    // The store answers -2 (and records it as the thread's last error) for
    // NULL: only what it handed out goes back.
    ~stamp_buffer() {
        if (p_ != nullptr) QuenzAppStampFreeMemory(p_);
    }
    T** out() { return &p_; }
    T* get() const { return p_; }

private:
    T* p_ = nullptr;
};

const char* stamp_error_text(int code) {
    const char* text = QuenzAppStampGetErrorMessage(code);
    return text != nullptr ? text : "";
}

std::string picture_extension(const std::string& bytes) {
    if (bytes.size() < 2) return std::string();
    const auto b0 = static_cast<unsigned char>(bytes[0]);
    const auto b1 = static_cast<unsigned char>(bytes[1]);
    if (b0 == 'B' && b1 == 'M') return "bmp";
    if (b0 == 0xFF && b1 == 0xD8) return "jpg";
    if (b0 == 0x89 && b1 == 'P') return "png";
    if (b0 == 'G' && b1 == 'I') return "gif";
    return std::string();
}

// A member of the size block as text: a string unchanged, a number, boolean
// or null in its text form. Arrays and objects have no text (the block is
// flat): false.
bool member_text(const Json::Value& block, const char* name, std::string& text) {
    if (!block.isMember(name)) return false;
    const Json::Value& v = block[name];
    if (v.isArray() || v.isObject()) return false;
    text = v.asString();
    return true;
}

// Points of a "%fcm" text; false for no usable size. A text that does not
// begin with a number reads as 0 and so is no size.
bool points_of(const std::string& text, int& points) {
    float centimetres = 0;
    __sscanf_s(__FILE__, __LINE__, text.c_str(), "%fcm", &centimetres);
    return seal_points_from_centimetres(centimetres, points);
}

}  // namespace

bool FindPhysicalSizeInEXIF(const std::string& bytes, int& width, int& height, std::string& valid_start,
                            std::string& valid_end) {
    qvlog::call_stack_tracer trace("FindPhysicalSizeInEXIF");
    const size_t marker = bytes.find(kSizeMarker);
    if (marker == std::string::npos) return false;
    const size_t open = bytes.find('{', marker);
    const size_t close = bytes.find('}', marker);
    if (open == std::string::npos || close == std::string::npos) return false;
    // A "}" before the "{" (from other data after the marker) cannot end the
    // block: the text then runs to the end and must parse on its own.
    const std::string text = close > open ? bytes.substr(open, close - open + 1) : bytes.substr(open);

    // Picture bytes may follow the block: the reader stops after it.
    qv::base::json_reading how;
    how.trailing_text = true;
    Json::Value block;
    std::string errors;
    if (!qv::base::read_json(text, block, errors, how)) return false;

    std::string value;
    int points = 0;
    if (member_text(block, "Width", value) && points_of(value, points)) width = points;
    if (member_text(block, "Height", value) && points_of(value, points)) height = points;
    if (member_text(block, "ValidStart", value)) valid_start = value;
    if (member_text(block, "ValidEnd", value)) valid_end = value;
    QVLOG_INFO("width=%d, height=%d", width, height);
    return true;
}

stamp::stamp(std::weak_ptr<device> parent, QUENZ_APP_STAMP_STAMP_st* record, std::string uuid, bool /*dup*/)
    : stamp(std::move(parent), adopt_handle<QuenzAppStampFreeStamp>(record), std::move(uuid)) {}

stamp::stamp(std::weak_ptr<device> parent, std::shared_ptr<QUENZ_APP_STAMP_STAMP_st> record, std::string uuid)
    : basic_object(std::move(record)), parent_(std::move(parent)), uuid_(std::move(uuid)) {}

stamp::~stamp() = default;

void stamp::load() {
    qvlog::call_stack_tracer trace("load");

    int type = -1;
    int rc = QuenzAppStampGetStampType(handle(), &type);
    if (rc != 1) {
        QVLOG_ERROR("QuenzAppStampGetStampType fail, error(%d) : %s", rc, stamp_error_text(rc));
        return;
    }
    QVLOG_INFO("stamp type : %d", type);
    type_ = type;

    stamp_buffer<char> name;
    unsigned int name_length = 0;
    rc = QuenzAppStampGetStampName(handle(), name.out(), &name_length);
    if (rc != 1) {
        QVLOG_ERROR("QuenzAppStampGetStampName fail, error(%d) : %s", rc, stamp_error_text(rc));
        return;
    }
    // A record without a name sets only the length.
    if (name.get() == nullptr) name_length = 0;
    QVLOG_INFO("stamp name : %.*s", static_cast<int>(name_length), name.get() != nullptr ? name.get() : "");
    name_.assign(name.get() != nullptr ? name.get() : "", name_length);

    stamp_buffer<unsigned char> data;
    unsigned long data_size = 0;
    rc = QuenzAppStampGetStampData(handle(), data.out(), &data_size);
    if (rc != 1) {
        QVLOG_ERROR("QuenzAppStampGetStampData fail, error(%d) : %s", rc, stamp_error_text(rc));
        return;
    }
    if (data.get() == nullptr) data_size = 0;
    if (qvlog_is_level_writable(QVLOG_LEVEL_VERBOSE)) {
        const std::string encoded = qv::base::codec::base64::encode(data.get(), data_size, true, true);
        QVLOG_VERBOSE("stamp bytes : %s", encoded.c_str());
    }
    if (data.get() != nullptr) encode_.assign(reinterpret_cast<const char*>(data.get()), data_size);

    if (type_ == 1) {
        picture_ = encode_;
        picture_ext_ = picture_extension(picture_);
        int width = kDefaultSealPoints;
        int height = kDefaultSealPoints;
        std::string valid_start;
        std::string valid_end;
        if (FindPhysicalSizeInEXIF(encode_, width, height, valid_start, valid_end)) {
            width_ = width;
            height_ = height;
        } else {
            width_ = ConfigurationReader::Instance()->GetDefaultSealWidth();
            height_ = ConfigurationReader::Instance()->GetDefaultSealHeight();
        }
        return;
    }
    if (type_ != 0) return;

    // A seal structure: the library decodes it and hands out its picture
    // with the picture's size in millimetres.
    auto decoded = adopt_handle<QuenzPKISESFreeStamp>(
        QuenzPKISESStampDecode(encode_.data(), static_cast<unsigned int>(encode_.size())));
    if (!decoded) {
        const int code = QuenzPKIGetLastError();
        QVLOG_ERROR("QuenzPKISESStampDecode fail, error(%d) : %s", code, QuenzPKIGetErrorMsg(code));
        return;
    }
    pki_buffer<char> type_text;
    pki_buffer<unsigned char> image;
    unsigned int image_length = 0;
    int width_mm = 0;
    int height_mm = 0;
    rc = QuenzPKISESStampGetPicture(decoded.get(), type_text.out(), image.out(), &image_length, &width_mm,
                                    &height_mm);
    if (rc != QUENZ_PKI_OK) {
        QVLOG_ERROR("QuenzPKISESStampGetPicture fail, error(%d) : %s", rc, QuenzPKIGetErrorMsg(rc));
        return;
    }
    picture_ = image.bytes(image_length);
    picture_ext_ = type_text.get() != nullptr ? type_text.get() : "";
    if (!seal_points_from_millimetres(width_mm, width_))
        width_ = ConfigurationReader::Instance()->GetDefaultSealWidth();
    if (!seal_points_from_millimetres(height_mm, height_))
        height_ = ConfigurationReader::Instance()->GetDefaultSealHeight();
}

}  // namespace quenz::crypto
