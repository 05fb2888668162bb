#include "QuenzMobileKey/MessageParameter.h"

#include <stddef.h>

#include "Common/Serializer.h"
#include "platform_compatibility.h"

namespace {

// The record's bytes with a reading position; nothing is read past the end.
class RecordReader {
public:
    RecordReader(const unsigned char* data, uint32_t size) : data_(data), size_(data == nullptr ? 0 : size) {}

    size_t left() const { return size_ - at_; }

    // The next sizeof(T) bytes as a T when they are all there, else
    // `field` keeps its default (and nothing is used up).
    template <class T>
    void Read(T& field) {
        if (left() < sizeof(T)) return;
        field = Serializer::Read<T>(data_ + at_);
        at_ += sizeof(T);
    }

    // The next `count` bytes (the caller has checked they are there).
    std::string Take(size_t count) {
        std::string bytes(reinterpret_cast<const char*>(data_ + at_), count);
        at_ += count;
        return bytes;
    }

    std::string Rest() { return Take(left()); }

private:
    const unsigned char* data_;
    size_t size_;
    size_t at_ = 0;
};

// A two-byte code followed by information running to the end, taken only
// together and only with at least one byte of information.
void _read_business(RecordReader& reader, std::string& code, std::string& info) {
    if (reader.left() < 3) return;
    code = reader.Take(2);
    info = reader.Rest();
}

}  // namespace

void deserialize_parameter(const unsigned char* data, uint32_t size,
                           show_qrcode_message_parameter_st& record) {
    RecordReader reader(data, size);
    reader.Read(record.force);
    reader.Read(record.timeout);
    // Without both fixed fields the business fields have no place to start.
    if (size >= 8) _read_business(reader, record.business_code, record.business_info);
}

void deserialize_parameter(const unsigned char* data, uint32_t size,
                           generate_qrcode_message_parameter_st& record) {
    RecordReader reader(data, size);
    _read_business(reader, record.business_code, record.business_info);
}

void deserialize_parameter(const unsigned char* data, uint32_t size, request_message_parameter_st& record) {
    RecordReader reader(data, size);
    reader.Read(record.user_id);
    reader.Read(record.timeout);
    reader.Read(record.use_cache);
    reader.Read(record.data_length);
    // Compared as sizes, so a length near 4 GiB cannot wrap around.
    if (size >= 16 && reader.left() >= static_cast<size_t>(record.data_length))
        record.data = reader.Take(record.data_length);
}

void deserialize_parameter(const unsigned char* data, uint32_t size, remove_message_parameter_st& record) {
    RecordReader(data, size).Read(record.user_id);
}

void deserialize_parameter(const unsigned char* data, uint32_t size,
                           get_user_id_message_parameter_st& record) {
    RecordReader(data, size).Read(record.index);
}

void deserialize_parameter(const unsigned char* data, uint32_t size,
                           get_user_status_message_parameter_st& record) {
    RecordReader(data, size).Read(record.user_id);
}

void deserialize_parameter(const unsigned char* data, uint32_t size,
                           set_option_message_parameter_st& record) {
    RecordReader reader(data, size);
    reader.Read(record.option);
    if (size > 4) record.value = reader.Rest();
}

void deserialize_parameter(const unsigned char* data, uint32_t size,
                           get_option_message_parameter_st& record) {
    RecordReader reader(data, size);
    reader.Read(record.option);
    reader.Read(record.value_kind);
}

void deserialize_parameter(const unsigned char* data, uint32_t size,
                           option_changed_message_parameter_st& record) {
    RecordReader(data, size).Read(record.option);
}

bool read_option_flag(const std::string& value) {
    // The copy into the integer's 8 bytes is there for its check (a longer
    // value is reported and not copied); whether the number is 0 is then
    // whether every byte is.
    unsigned char number[8] = {};
    if (!value.empty())
        quenz_mobilekey_memcpy_s(__FILE__, __LINE__, number, sizeof number, value.data(), value.size());
    for (const char byte : value)
        if (byte != 0) return true;
    return false;
}
