/*
 * Splits 16 bytes into the fields of a GUID record and prints them back in the same order; both
 * constructors go through Assign.
 */
#include "Common/Guid.h"

#include <stdio.h>
#include <uuid/uuid.h>

Guid::Guid() {
    uuid_t bytes;
    uuid_generate(bytes);
    Assign(bytes);
}

Guid::Guid(const unsigned char (&bytes)[16]) {
    Assign(bytes);
}

void Guid::Assign(const unsigned char (&bytes)[16]) {
    // Bytes 12 34 56 78 (hex) give 0x12345678: the value stays within 32 bits, so %08lX prints
    // exactly eight digits.
    m_data1 = (uint64_t{bytes[0]} << 24) | (uint64_t{bytes[1]} << 16) | (uint64_t{bytes[2]} << 8) | bytes[3];
    m_data2 = static_cast<uint16_t>((bytes[4] << 8) | bytes[5]);
    m_data3 = static_cast<uint16_t>((bytes[6] << 8) | bytes[7]);
    for (int i = 0; i < 8; ++i) m_data4[i] = bytes[8 + i];
}

std::string Guid::ToString() const {
    char text[40];
    snprintf(text, sizeof text, "%08lX-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X",
             static_cast<unsigned long>(m_data1), m_data2, m_data3, m_data4[0], m_data4[1], m_data4[2],
             m_data4[3], m_data4[4], m_data4[5], m_data4[6], m_data4[7]);
    return text;
}
