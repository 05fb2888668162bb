/*
 * Builds, parses and serializes one pipe frame. The sending constructor copies its arguments, and
 * serialize() lays them out in the order that parse() reads, so a receiving constructor gets the
 * same fields back. Lengths are set only together with their buffers, so a null sender or data has
 * length 0.
 */
#include "Common/InterProcessMessage.h"

#include <string.h>
#include <unistd.h>

#include "Common/Serializer.h"

namespace {

// A copy of length bytes with a NUL after them.
template <class Byte>
std::unique_ptr<Byte[]> terminated_copy(const void* bytes, size_t length) {
    // The extra byte lets callers treat the copy as a C string; it is not counted in the stored
    // length.
    std::unique_ptr<Byte[]> copy(new Byte[length + 1]);
    memcpy(copy.get(), bytes, length);
    copy[length] = 0;
    return copy;
}

}  // namespace

ipc_message::ipc_message(uint32_t type, const std::string& sender, const void* data, uint32_t size,
                         int32_t status)
    : process_id_(static_cast<int64_t>(getpid())), status_(status), type_(type) {
    if (!sender.empty()) {
        sender_ = terminated_copy<char>(sender.data(), sender.size());
        sender_length_ = static_cast<uint32_t>(sender.size());
    }
    if (data != nullptr && size != 0) {
        data_ = terminated_copy<unsigned char>(data, size);
        size_ = size;
    }
}

ipc_message::ipc_message(const void* bytes, size_t length) : process_id_(static_cast<int64_t>(getpid())) {
    // A null pointer counts as an empty frame, so parse() reads nothing and the defaults stand.
    if (bytes == nullptr) length = 0;
    parse(static_cast<const unsigned char*>(bytes), length);
}

ipc_message::ipc_message(const std::string& bytes) : process_id_(static_cast<int64_t>(getpid())) {
    parse(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
}

void ipc_message::parse(const unsigned char* bytes, size_t length) {
    // Each bound is the end offset of its field: a 14-byte frame sets process id and status but
    // leaves type at 0.
    if (length >= 8) process_id_ = Serializer::Read<int64_t>(bytes);
    if (length >= 12) status_ = Serializer::Read<int32_t>(bytes + 8);
    if (length >= 16) type_ = Serializer::Read<uint32_t>(bytes + 12);
    if (length <= kHeaderSize) return;
    const uint32_t sender_length = Serializer::Read<uint32_t>(bytes + 16);

    // Every bound below compares against what is left, never a sum, so no
    // declared length can wrap a comparison.
    const unsigned char* p = bytes + kHeaderSize;
    size_t rest = length - kHeaderSize;
    if (sender_length != 0 && rest > sender_length) {
        sender_ = terminated_copy<char>(p, sender_length);
        sender_length_ = sender_length;
        p += sender_length;
        rest -= sender_length;
    }
    if (rest < kDataLengthSize) return;
    const uint32_t size = Serializer::Read<uint32_t>(p);
    p += kDataLengthSize;
    rest -= kDataLengthSize;
    // Equality is enough here, as data may end the frame: with M = 3, three bytes left are taken,
    // while two leave data null and size 0.
    if (size != 0 && rest >= size) {
        data_ = terminated_copy<unsigned char>(p, size);
        size_ = size;
    }
}

std::string ipc_message::serialize() const {
    std::string out;
    out.reserve(kHeaderSize + sender_length_ + kDataLengthSize + size_);
    Serializer::Write<int64_t>(out, process_id_);
    Serializer::Write<int32_t>(out, status_);
    Serializer::Write<uint32_t>(out, type_);
    // Both lengths are written even when 0, since the parser finds the data length by position: an
    // empty message takes 24 bytes, a 2-byte sender with 3 bytes of data 29.
    Serializer::Write<uint32_t>(out, sender_length_);
    if (sender_length_ != 0) out.append(sender_.get(), sender_length_);
    Serializer::Write<uint32_t>(out, size_);
    if (size_ != 0) out.append(reinterpret_cast<const char*>(data_.get()), size_);
    return out;
}
