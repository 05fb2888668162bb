// The record behind a QR builder handle: the attributes a user object sets
// before it asks for a QR code.
#ifndef MOBILEKEY_PUBLIC_QR_CODE_INFO_BUILDER_H
#define MOBILEKEY_PUBLIC_QR_CODE_INFO_BUILDER_H

#include <stdint.h>

#include <string>

struct QrCodeInfoBuilder {
    std::string topic;         // attribute 3
    std::string address;       // attribute 2
    std::string userName;      // attribute 4
    std::string password;      // attribute 5; wiped when the builder goes
    std::string businessCode;  // attribute 9
    std::string businessInfo;  // attribute 10
    unsigned char useSSL = 0;  // attribute 7
    int32_t connectMode = 1;   // attribute 8

    ~QrCodeInfoBuilder();
};

#endif
