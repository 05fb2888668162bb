// A failure inside the message and QR code classes, carrying its result
// code; the flat functions turn it into their answer.
#ifndef MOBILEKEY_PUBLIC_MOBILE_KEY_EXCEPTION_H
#define MOBILEKEY_PUBLIC_MOBILE_KEY_EXCEPTION_H

#include <stdexcept>

class MobileKeyException : public std::runtime_error {
public:
    explicit MobileKeyException(int code);
    int code() const noexcept { return m_code; }

private:
    int m_code;
};

#endif
