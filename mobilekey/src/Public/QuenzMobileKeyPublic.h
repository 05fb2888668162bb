// The service's protected phone messages and QR codes, as one flat set of
// functions: the broker connection and the user objects reach messages,
// keys and QR codes only through them.
//
// RESULTS
//   Every function but the last two below stores its result in the calling
//   thread's last code (QuenzMobileKeyPublicGetLastError) before it
//   returns: 1 on success, else one of the codes below. Functions that make
//   an object answer it, or NULL with the reason in the last code. No
//   exception leaves them.
//
// MEMORY AND HANDLES
//   Buffers handed out (message bytes, payloads, QR texts) are freed with
//   QuenzMobileKeyPublicFreeMemory, which wipes them first; objects with
//   their own Free function, which accepts NULL. A handle already freed or
//   never handed out is refused (-2) rather than used.
//
// THREADS
//   Encoders, decoders and key infos do not change after they are made:
//   one may be used from several threads at once. An encoder or decoder
//   keeps its own copy of the key info, so it does not matter which of them
//   is freed first. A QR builder is used by one thread at a time.
#ifndef MOBILEKEY_PUBLIC_QUENZ_MOBILEKEY_PUBLIC_H
#define MOBILEKEY_PUBLIC_QUENZ_MOBILEKEY_PUBLIC_H

#include <stdint.h>

// Result codes (QuenzMobileKeyPublicGetErrorMessage gives their texts).
#define QUENZ_MOBILEKEY_PUBLIC_OK 1
#define QUENZ_MOBILEKEY_PUBLIC_FAIL 0              // any failure of no other code: "失败"
#define QUENZ_MOBILEKEY_PUBLIC_ERR_TYPE (-1)       // invalid message kind
#define QUENZ_MOBILEKEY_PUBLIC_ERR_HANDLE (-2)     // null (or unknown) handle
#define QUENZ_MOBILEKEY_PUBLIC_ERR_ARGUMENT (-3)   // null or empty argument
#define QUENZ_MOBILEKEY_PUBLIC_ERR_MAC (-4)        // MAC not computed, or not matching
#define QUENZ_MOBILEKEY_PUBLIC_ERR_ENCRYPT (-5)    // encryption failed
#define QUENZ_MOBILEKEY_PUBLIC_ERR_DECRYPT (-6)    // decryption failed
#define QUENZ_MOBILEKEY_PUBLIC_ERR_QRCODE (-7)     // invalid QR code data
#define QUENZ_MOBILEKEY_PUBLIC_ERR_ATTRIBUTE (-8)  // unsupported QR code attribute
#define QUENZ_MOBILEKEY_PUBLIC_ERR_NO_KEY (-9)     // no message key (or no shared keys)
#define QUENZ_MOBILEKEY_PUBLIC_ERR_ENCODE (-10)    // encoding gave no bytes
#define QUENZ_MOBILEKEY_PUBLIC_ERR_DECODE (-11)    // message too short to decode
#define QUENZ_MOBILEKEY_PUBLIC_ERR_NOT_SUPPORTED (-12)
#define QUENZ_MOBILEKEY_PUBLIC_ERR_MEMORY (-13)

// QR code attributes (QuenzMobileKeyPublicSetQrcodeAttribute).
#define QUENZ_MOBILEKEY_QRCODE_ADDRESS 2         // "a.b.c.d:port" for the phone
#define QUENZ_MOBILEKEY_QRCODE_TOPIC 3           // topic prefix
#define QUENZ_MOBILEKEY_QRCODE_USER_NAME 4       // broker user name
#define QUENZ_MOBILEKEY_QRCODE_PASSWORD 5        // broker password (enciphered in the text)
#define QUENZ_MOBILEKEY_QRCODE_USE_SSL 7         // one byte, 0 or not
#define QUENZ_MOBILEKEY_QRCODE_CONNECT_MODE 8    // up to four bytes, copied into an int32
#define QUENZ_MOBILEKEY_QRCODE_BUSINESS_CODE 9   // the requester's business code
#define QUENZ_MOBILEKEY_QRCODE_BUSINESS_INFO 10  // the requester's business information

class MobileKeyKeyInfo;
class MobileKeyMessageEncoder;
class MobileKeyMessageDecoder;
struct QrCodeInfoBuilder;

// ---- messages ------------------------------------------------------------

// An encoder over a copy of `keyInfo`; NULL makes one for clear kinds only
// (id 0, the service's will).
MobileKeyMessageEncoder* QuenzMobileKeyPublicNewMessageEncoder(const MobileKeyKeyInfo* keyInfo);
// The message of `kind` over the payload (NULL or length 0: none). With
// `outSize` the size is written; with `outSize` and `out` also a new buffer
// of exactly that size. -2 null encoder; -4 MAC, -5 cipher, -9 a protected
// kind with a payload but no key info; -10 nothing encoded.
int QuenzMobileKeyPublicEncodeMessage(MobileKeyMessageEncoder* encoder, uint8_t kind,
                                      const unsigned char* payload, uint32_t length, unsigned char** out,
                                      uint32_t* outSize);
int QuenzMobileKeyPublicFreeMessageEncoder(MobileKeyMessageEncoder* encoder);

// The header alone (no key needed), so that a receiver finds the user by
// the id: -3 null bytes or length 0, -11 length 10 or less, -1 invalid
// kind. `id` and `kind` are optional.
int QuenzMobileKeyPublicPreDecodeMessage(const unsigned char* bytes, uint32_t length, int32_t* id,
                                         uint8_t* kind);

// A decoder over a copy of `keyInfo`; NULL with -2 for a null key info.
MobileKeyMessageDecoder* QuenzMobileKeyPublicNewMessageDecoder(const MobileKeyKeyInfo* keyInfo);
// Checks and deciphers a message. `kind` is written when given, `size`
// when given; the clear payload is handed out in `payload` only when both
// `payload` and `size` are given and it is not empty. -2 null decoder; -3
// null bytes or length 0; -11 too short; -1 invalid kind; -4 MAC missing or
// not matching (also a protected kind without both flags); -6 cipher text
// that does not decipher; -9 no key. A failure hands out nothing.
int QuenzMobileKeyPublicDecodeMessage(MobileKeyMessageDecoder* decoder, const unsigned char* bytes,
                                      uint32_t length, uint8_t* kind, unsigned char** payload,
                                      uint32_t* size);
int QuenzMobileKeyPublicFreeMessageDecoder(MobileKeyMessageDecoder* decoder);

// ---- QR codes ------------------------------------------------------------

// A builder with empty texts, use-SSL 0 and connect mode 1; NULL with -13.
QrCodeInfoBuilder* QuenzMobileKeyPublicNewQrCodeInfoBuilder();
// Sets one attribute (a new value replaces the old): -2 null builder, -3
// null value or length 0, -8 an attribute not listed above. A value longer
// than attributes 7 (1 byte) or 8 (4 bytes) hold is reported through the
// quenz_mobilekey_ bounded functions' assertion hook and cut to the field.
int QuenzMobileKeyPublicSetQrcodeAttribute(QrCodeInfoBuilder* builder, int attribute, const void* value,
                                           uint32_t length);
// A new QR code: its random id (1 to 65535), its text (a buffer of
// `length` + 1 bytes ending in a zero byte) and the key info derived from
// the text. -2 null builder; -3 a null out pointer; -9 no shared keys or no
// key derived; -5 the password cannot be enciphered. Nothing is handed out
// on failure.
int QuenzMobileKeyPublicGenerateQrcodeData(QrCodeInfoBuilder* builder, int32_t* id, unsigned char** text,
                                           uint32_t* length, MobileKeyKeyInfo** keyInfo);
void QuenzMobileKeyPublicFreeQrCodeInfoBuilder(QrCodeInfoBuilder* builder);

// ---- keys, memory, codes ---------------------------------------------------

// Wipes the key.
int QuenzMobileKeyPublicFreeKeyInfo(MobileKeyKeyInfo* keyInfo);
// Wipes and frees a buffer handed out above; NULL is accepted. The last
// code becomes 1, or -3 for a pointer that is not such a buffer (which is
// then left alone: a second free of one buffer does no harm).
void QuenzMobileKeyPublicFreeMemory(void* buffer);
// The calling thread's last code (1 before its first call).
int QuenzMobileKeyPublicGetLastError();
// The constant Chinese text of a code; "失败" for a code not listed.
const char* QuenzMobileKeyPublicGetErrorMessage(int code);

#endif
