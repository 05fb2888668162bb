// The keys that the service and the phone application share, provisioned
// per installation in "QuenzMobileKey.keys" beside "QuenzMobileKey.json":
//
//   {"Salt": "<64 hex digits>", "IV": "<32>", "SM4Key": "<32>", "SM4IV": "<32>"}
//
// Salt and IV key and protect the messages (the key derivation's salt, the
// cipher's initialisation vector); SM4Key and SM4IV encipher the broker
// password in the QR code. The phone application's build must carry the
// same values.
//
// The file is taken only when it is a regular file (not followed through a
// link) of the service's user that its group and others can neither read
// nor write, when it is one JSON object, and when each value has exactly
// its length. Otherwise one ERROR line names the file and the reason (never
// a value) and the service has no keys: it makes no QR code and derives no
// message key.
#ifndef MOBILEKEY_CONFIGURATION_SHARED_KEYS_H
#define MOBILEKEY_CONFIGURATION_SHARED_KEYS_H

#include <memory>
#include <string>

class SharedKeys {
public:
    static constexpr size_t kSaltLength = 32;
    static constexpr size_t kIvLength = 16;
    static constexpr size_t kSm4KeyLength = 16;
    static constexpr size_t kSm4IvLength = 16;

    // The installation directory (as ConfigurationReader finds it), "/"
    // when it does not end with one, "QuenzMobileKey.keys".
    static std::string GetKeysFilePath();

    // Reads the file and makes its keys the process's (none when it cannot
    // be used, with the ERROR line). The service loads once at start;
    // keys already handed out stay valid.
    static bool Load();
    // The process's keys; null when there are none.
    static std::shared_ptr<const SharedKeys> Current();

    // Wiped when the last holder lets go.
    ~SharedKeys();

    const unsigned char* Salt() const { return m_salt; }
    const unsigned char* Iv() const { return m_iv; }
    const unsigned char* Sm4Key() const { return m_sm4Key; }
    const unsigned char* Sm4Iv() const { return m_sm4Iv; }

    SharedKeys(const SharedKeys&) = delete;
    SharedKeys& operator=(const SharedKeys&) = delete;

private:
    SharedKeys() = default;

    unsigned char m_salt[kSaltLength] = {};
    unsigned char m_iv[kIvLength] = {};
    unsigned char m_sm4Key[kSm4KeyLength] = {};
    unsigned char m_sm4Iv[kSm4IvLength] = {};
};

#endif
