#include "Common/Convert.h"

#include "qv/base/codec.h"

std::string Convert::ToBase64(const unsigned char* bytes, int count) {
    if (bytes == nullptr || count <= 0) return std::string();
    return qv::base::codec::base64::encode(bytes, static_cast<unsigned long>(count));
}

std::string Convert::ToBase64(const std::string& bytes) {
    if (bytes.empty()) return std::string();
    return qv::base::codec::base64::encode(bytes.data(), bytes.size());
}

std::string Convert::ToHex(const unsigned char* bytes, int count, bool upper) {
    if (bytes == nullptr || count <= 0) return std::string();
    return qv::base::codec::hex::encode(bytes, static_cast<unsigned long>(count), upper);
}

std::string Convert::ToHex(const std::string& bytes, bool upper) {
    if (bytes.empty()) return std::string();
    return qv::base::codec::hex::encode(bytes.data(), bytes.size(), upper);
}
