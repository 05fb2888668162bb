// The content of one QR code and its text, which the phone scans and from
// which both sides derive the pairing's key:
//
//   mk[s]://2|<id %x>|<address>|<topic>|<user name>|<password>|<timestamp %x>|<connect mode
//   %02x>[|<code>|<info>]
//
// The address is Serializer::StringifyAddress of "a.b.c.d:port"; the topic
// carries "/" and the first adapter's hardware field in 16 upper-case
// digits; the password is the Base64 of its SM4-CBC cipher text under the
// shared SM4 key and IV; the timestamp is the low 32 bits of the making
// time plus eight hours; the business fields are there only when the
// information is not empty. Nothing is escaped.
#ifndef MOBILEKEY_PUBLIC_MOBILE_KEY_QR_CODE_INFO_H
#define MOBILEKEY_PUBLIC_MOBILE_KEY_QR_CODE_INFO_H

#include <stdint.h>

#include <string>

class MobileKeyQrCodeInfo {
public:
    static constexpr int32_t kVersion = 2;
    static constexpr int64_t kTimestampOffset = 28800;
    static constexpr int kSm4CbcAlgorithm = 0x4c00000;

    // Version 2, connect mode 1, a new random id (1 to 65535), the time of
    // making plus eight hours.
    MobileKeyQrCodeInfo();
    // Wipes the password.
    ~MobileKeyQrCodeInfo();
    MobileKeyQrCodeInfo(const MobileKeyQrCodeInfo&) = delete;
    MobileKeyQrCodeInfo& operator=(const MobileKeyQrCodeInfo&) = delete;

    int32_t GetId() const { return id; }

    // Stores the topic, with "/" and the first adapter's hardware field
    // appended when the host has an adapter.
    void SetTopic(const std::string& value);
    void SetAddress(const std::string& value) { address = value; }
    void SetUserName(const std::string& value) { userName = value; }
    void SetPassword(const std::string& value);
    void SetUseSSL(bool value) { useSSL = value; }
    void SetBusinessCode(const std::string& value) { businessCode = value; }
    void SetBusinessInfo(const std::string& value) { businessInfo = value; }
    void SetConnectMode(uint16_t value) { connectMode = value; }

    // The text. Throws -9 without shared keys, -5 when the password cannot
    // be enciphered; the password appears in no other form.
    std::string ToString() const;

private:
    // The password's cipher text (direction 1: encipher).
    std::string _sm4_cbc(int encrypt, const std::string& data) const;

    int32_t version = kVersion;
    uint16_t connectMode = 1;
    int32_t id;
    std::string businessCode;
    std::string businessInfo;
    bool useSSL = false;
    std::string address;
    std::string userName;
    std::string password;
    std::string topic;
    int64_t timestamp;
};

#endif
