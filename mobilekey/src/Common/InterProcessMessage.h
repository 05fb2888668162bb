// One frame of the service's pipes, in memory.
//
// On the pipe (integers little-endian, no magic, version or checksum):
//
//   offset  width  field
//   0       8      process id of the writer, signed
//   8       4      status, signed: the handler's result in replies
//   12      4      message type, unsigned
//   16      4      L, length of the sender name
//   20      L      sender name: the writer's endpoint, no terminator
//   20+L    4      M, length of the data
//   24+L    M      data
//
// Parsing is lenient, as requesters have always relied on: a field the
// frame is too short for keeps its default (process id: our own; status,
// type: 0; no sender, no data), the sender is taken only when at least one
// byte follows it, the data only when all M bytes are there, and bytes
// beyond the data are ignored.
#ifndef MOBILEKEY_COMMON_INTER_PROCESS_MESSAGE_H
#define MOBILEKEY_COMMON_INTER_PROCESS_MESSAGE_H

#include <stddef.h>
#include <stdint.h>

#include <memory>
#include <string>

class ipc_message {
public:
    // Sizes of the fixed parts: the header before the sender, the data
    // length field after it.
    static constexpr size_t kHeaderSize = 20;
    static constexpr size_t kDataLengthSize = 4;

    // For sending: our process id; the sender is copied when not empty, the
    // data when data is not null and size is not 0.
    ipc_message(uint32_t type, const std::string& sender, const void* data, uint32_t size, int32_t status);
    // For receiving: parses the frame.
    ipc_message(const void* bytes, size_t length);
    explicit ipc_message(const std::string& bytes);

    ipc_message(const ipc_message&) = delete;
    ipc_message& operator=(const ipc_message&) = delete;

    int64_t process_id() const { return process_id_; }
    int32_t status() const { return status_; }
    uint32_t type() const { return type_; }
    // NUL-terminated copies (the name or data may hold NUL bytes of its
    // own: the lengths count); null when absent.
    const char* sender() const { return sender_.get(); }
    uint32_t sender_length() const { return sender_length_; }
    const unsigned char* data() const { return data_.get(); }
    uint32_t size() const { return size_; }

    // The frame's bytes.
    std::string serialize() const;

private:
    void parse(const unsigned char* bytes, size_t length);

    int64_t process_id_;
    int32_t status_ = 0;
    uint32_t type_ = 0;
    std::unique_ptr<char[]> sender_;
    uint32_t sender_length_ = 0;
    std::unique_ptr<unsigned char[]> data_;
    uint32_t size_ = 0;
};

#endif
