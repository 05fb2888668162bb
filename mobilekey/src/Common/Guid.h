// A GUID from libuuid, laid out like the classic GUID record; the broker
// client's identifier is its text.
#ifndef MOBILEKEY_COMMON_GUID_H
#define MOBILEKEY_COMMON_GUID_H

#include <stdint.h>

#include <string>

class Guid {
public:
    // A new GUID (uuid_generate).
    Guid();
    // The GUID of these 16 bytes, for tests and for reading one back.
    explicit Guid(const unsigned char (&bytes)[16]);

    // 36 upper-case characters, 8-4-4-4-12 digits joined by "-": the 16
    // bytes in their order.
    std::string ToString() const;

    // Bytes 0-3, most significant first (held in 64 bits, as the record
    // has it).
    uint64_t Data1() const { return m_data1; }
    uint16_t Data2() const { return m_data2; }
    uint16_t Data3() const { return m_data3; }
    const unsigned char* Data4() const { return m_data4; }

private:
    void Assign(const unsigned char (&bytes)[16]);

    uint64_t m_data1 = 0;
    uint16_t m_data2 = 0;
    uint16_t m_data3 = 0;
    unsigned char m_data4[8] = {};
};

#endif
