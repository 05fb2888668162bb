/*
 * quenz_crypto.h - C interface of the cryptographic library libquenz_crypto.
 *
 * Certificates, key devices with their key pairs and numbered data objects,
 * public keys, digests, detached signed data, electronic seals (seal
 * structures and seal signatures), certificate path verification, ciphers,
 * MACs, key derivation and random bytes.
 *
 * RESULTS
 *   Functions that answer an int answer 1 on success and otherwise one of the
 *   QUENZ_PKI_ERR_* codes below (0 or negative). Functions that make a handle
 *   answer NULL on failure; QuenzPKIGetLastError() then gives the code.
 *   Exceptions to the rule are named at the function: counts answer the count
 *   (>= 0) or a negative code; QuenzPKICryptoGetType and
 *   QuenzPKISESStampGetCertListType answer -1 on failure and leave the code
 *   in QuenzPKIGetLastError().
 *   Every call sets the calling thread's last code (1 on success);
 *   QuenzPKIGetLastError and QuenzPKIGetErrorMsg do not.
 *   QuenzPKIGetErrorMsg(code) answers an English text, never freed: the
 *   code's own static text, or, for the thread's last code, the reason that
 *   failure gave when it had one (e.g. "PIN entry cancelled"), valid until
 *   the thread's next call of the library.
 *   QUENZ_PKI_ERR_NOT_IMPLEMENTED (-99) marks an operation a build does not
 *   provide (this one provides them all).
 *
 * MEMORY
 *   Every buffer or text the library hands out is freed with
 *   QuenzPKICryptoFreeMemory; QuenzPKICryptoAllocMemory allocates from the
 *   same heap. An output of length 0 is still a non-NULL buffer, so a caller
 *   may always copy "length" bytes from it. Texts are NUL-terminated.
 *   Output pointers are preset to NULL/0 by the library when a call fails.
 *
 * HANDLES
 *   Each handle kind has one release function (Free...), which accepts NULL.
 *   Dup... functions give a second reference to the same object, released on
 *   its own. A handle of the wrong kind, or one already released, is refused
 *   with QUENZ_PKI_ERR_INVALID_HANDLE where it can be recognised.
 *   A certificate handle (QUENZ_CERT_st) is the same object as the
 *   certificate object of the utility library (quenz_cert_*): either
 *   library's functions accept it and either release function frees it.
 *
 * THREADS
 *   All functions may be called from any thread. Certificates, device, key
 *   pair and public-key handles may be shared between threads. Builder
 *   handles (hash, MAC, cipher, signed data, seal, verification context) are
 *   used by one thread at a time.
 *
 * KEY DEVICES
 *   Key devices are listed by QuenzPKICryptoGetAllDevices; the pseudo device
 *   (QuenzPKICryptoGetPseudoDevice) is the library's software device for
 *   digests, ciphers and random bytes and holds no keys and no data.
 *   A PIN given to the library is checked and forgotten at once; it is never
 *   logged or stored in clear.
 *
 * PIN PROMPT
 *   When a private key on a device that needs a login is used, the caller
 *   gave no PIN and the process is not logged in to the device, the library
 *   asks the user in the desktop's PIN entry program (QUENZ_PINENTRY when
 *   set, else "pinentry" on the PATH), spoken to over its Assuan protocol,
 *   and only while a display is available (DISPLAY or WAYLAND_DISPLAY). The
 *   dialog names the device and the certificate's subject; after a wrong
 *   PIN it asks again with the tries left, until the PIN is right, locked
 *   (QUENZ_PKI_ERR_PIN_LOCKED) or the user cancels. A cancelled, failed or
 *   impossible prompt answers QUENZ_PKI_ERR_LOGIN_REQUIRED with its reason
 *   in QuenzPKIGetErrorMsg. The calling thread waits for the user; prompts
 *   of one process come one at a time. The PIN travels only over the
 *   program's pipe and lives only in memory that is wiped.
 */
#ifndef QUENZ_CRYPTO_H
#define QUENZ_CRYPTO_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

/* ------------------------------------------------------------------------ */
/* Result codes                                                              */
/* ------------------------------------------------------------------------ */
#define QUENZ_PKI_OK 1
#define QUENZ_PKI_ERR_FAILURE 0
#define QUENZ_PKI_ERR_INVALID_ARGUMENT (-1)
#define QUENZ_PKI_ERR_INVALID_HANDLE (-2)
#define QUENZ_PKI_ERR_NO_MEMORY (-3)
#define QUENZ_PKI_ERR_UNSUPPORTED (-4) /* algorithm, attribute, format or option */
#define QUENZ_PKI_ERR_MALFORMED (-5)   /* malformed encoding */
#define QUENZ_PKI_ERR_DEVICE (-6)      /* key device unavailable or store I/O error */
#define QUENZ_PKI_ERR_NOT_FOUND (-7)   /* object not found (absent data object too) */
#define QUENZ_PKI_ERR_PIN_INCORRECT (-8)
#define QUENZ_PKI_ERR_PIN_LOCKED (-9)
#define QUENZ_PKI_ERR_LOGIN_REQUIRED (-10)
#define QUENZ_PKI_ERR_NO_PRIVATE_KEY (-11) /* no private key for the certificate */
#define QUENZ_PKI_ERR_BAD_SIGNATURE (-12)
#define QUENZ_PKI_ERR_CERT_TIME (-13) /* certificate not valid at the given time */
#define QUENZ_PKI_ERR_SEAL_TIME (-14) /* electronic seal not valid at the given time */
#define QUENZ_PKI_ERR_LENGTH_MISMATCH (-15)
#define QUENZ_PKI_ERR_OUT_OF_ORDER (-16) /* call out of order */
#define QUENZ_PKI_ERR_NO_MATCH (-17)     /* no certificate matches the selection */
#define QUENZ_PKI_ERR_STORAGE_FULL (-18) /* key device storage full */
#define QUENZ_PKI_ERR_SIGNER_NOT_IN_SEAL (-19)
#define QUENZ_PKI_ERR_EXISTS (-20) /* object already exists */
#define QUENZ_PKI_ERR_NOT_IMPLEMENTED (-99)

/* ------------------------------------------------------------------------ */
/* Identifiers                                                               */
/* ------------------------------------------------------------------------ */
/* Digest algorithms. */
#define QUENZ_PKI_HASH_SHA1 0x2000
#define QUENZ_PKI_HASH_SHA256 0x4000
#define QUENZ_PKI_HASH_SM3 0x7000

/* MAC, cipher, padding and key derivation. */
#define QUENZ_PKI_MAC_HMAC_SHA256 0x80000     /* 32-byte value */
#define QUENZ_PKI_CIPHER_AES256_CBC 0x2800000 /* key 32 bytes, IV 16 bytes */
#define QUENZ_PKI_CIPHER_SM4_CBC 0x4c00000    /* key 16 bytes, IV 16 bytes */
#define QUENZ_PKI_PADDING_NONE 0
#define QUENZ_PKI_PADDING_PKCS7 2
#define QUENZ_PKI_KDF_PBKDF2 2

/* Sign algorithms (signed data, seal signatures). */
#define QUENZ_PKI_SIGN_ALG_RSA 4  /* RSA with SHA-256 */
#define QUENZ_PKI_SIGN_ALG_SM2 25 /* SM2 with SM3 */

/* Public keys. */
#define QUENZ_PKI_PUBKEY_RSA 1
#define QUENZ_PKI_PUBKEY_ECC 4
#define QUENZ_PKI_CURVE_UNKNOWN 0
#define QUENZ_PKI_CURVE_P256 1
#define QUENZ_PKI_CURVE_P384 2
#define QUENZ_PKI_CURVE_SM2 7
#define QUENZ_PKI_PUBKEY_EXPORT_BLOB 0 /* export format, see QuenzPKICryptoExportPublicKey */

/* Certificate string attributes (QuenzPKICertGetCertStringAttribute). */
#define QUENZ_PKI_CERT_ATTR_ISSUER 9      /* issuer, RFC 2253 order, UTF-8 */
#define QUENZ_PKI_CERT_ATTR_SUBJECT 15    /* subject, one-line X.500 form, UTF-8 */
#define QUENZ_PKI_CERT_ATTR_DN 16         /* subject, RFC 2253 order, UTF-8 */
#define QUENZ_PKI_CERT_ATTR_O 18          /* first organisation name */
#define QUENZ_PKI_CERT_ATTR_CN 20         /* first common name */
#define QUENZ_PKI_CERT_ATTR_NOT_BEFORE 30 /* "YYYYMMDDhhmmssZ", UTC */
#define QUENZ_PKI_CERT_ATTR_NOT_AFTER 31  /* "YYYYMMDDhhmmssZ", UTC */
#define QUENZ_PKI_CERT_ATTR_SERIAL 33     /* upper-case hexadecimal */
#define QUENZ_PKI_CERT_ATTR_EKU 62        /* OIDs, each NUL-terminated, then an empty text */
/* Certificate integer attributes (QuenzPKICertGetCertIntegerAttribute). */
#define QUENZ_PKI_CERT_ATTR_KEY_BITS 5
#define QUENZ_PKI_CERT_ATTR_VALID_NOW 34 /* 1 inside the validity period now, else 0 */
/* Certificate hash attributes (QuenzPKICertGetCertHashAttribute). */
#define QUENZ_PKI_CERT_ATTR_THUMBPRINT 44 /* digest of the DER certificate */

/* Certificate encodings (QuenzPKICertGetCertEncode). */
#define QUENZ_PKI_CERT_ENCODE_DER 1
#define QUENZ_PKI_CERT_ENCODE_PEM 2
#define QUENZ_PKI_CERT_ENCODE_BASE64 3 /* one line of standard base64 of the DER, padded */

/* Key-pair search (QuenzPKICertGetCertKeyPair). */
#define QUENZ_PKI_SEARCH_BY_CERT 0x10000000   /* a key pair that holds this certificate */
#define QUENZ_PKI_SEARCH_PSEUDO 0x20000000    /* search the pseudo device too */
#define QUENZ_PKI_SEARCH_BY_PUBKEY 0x40000000 /* a key pair with the certificate's public key */
#define QUENZ_PKI_USAGE_ANY 0
#define QUENZ_PKI_USAGE_ENCRYPT 1
#define QUENZ_PKI_USAGE_SIGN 2

/* Devices and PINs. */
#define QUENZ_PKI_DEVICE_TYPE_ALL (-1)
#define QUENZ_PKI_DEVICE_TYPE_SOFT 1
#define QUENZ_PKI_DEVICE_TYPE_HARDWARE 2
#define QUENZ_PKI_DEVICE_TYPE_PSEUDO 16
#define QUENZ_PKI_USER_SO 0
#define QUENZ_PKI_USER_NORMAL 1
/* Access descriptor for QuenzPKICryptoCreateData. */
#define QUENZ_PKI_DATA_DESCRIPTOR "\x04\x01\x03\x07"

/* Detached signed data (QuenzPKIMsg...). */
#define QUENZ_PKI_MSG_SIGNING_BUILDER 1
#define QUENZ_PKI_MSG_ATTR_DETACHED 2         /* index -1, value 1 or 0 */
#define QUENZ_PKI_MSG_ATTR_SIGN_ALG 3         /* index 0, QUENZ_PKI_SIGN_ALG_* */
#define QUENZ_PKI_MSG_ATTR_SIGNING_TIME 4     /* index 0, value 0 */
#define QUENZ_PKI_MSG_ATTR_SIGNING_CERT_V2 10 /* index 0, QUENZ_PKI_HASH_* or 0 */

/* Electronic seals (QuenzPKISES...). */
#define QUENZ_PKI_SES_FORMAT_2014 1 /* the 2014 layout */
#define QUENZ_PKI_SES_FORMAT_V4 2   /* the revised layout, header version 4 */
#define QUENZ_PKI_SES_CERT_LIST_CERTS 1
#define QUENZ_PKI_SES_CERT_LIST_DIGESTS 2

/* Path verification (QuenzPKICertVerify...). */
#define QUENZ_PKI_VERIFY_CRL_LEAF 0x08
#define QUENZ_PKI_VERIFY_CRL_ALL 0x10
#define QUENZ_PKI_VERIFY_STRICT 0x40
#define QUENZ_PKI_VERIFY_STATUS_VALID 1
#define QUENZ_PKI_VERIFY_STATUS_REVOKED 0
#define QUENZ_PKI_VERIFY_STATUS_INVALID (-1)
#define QUENZ_PKI_VERIFY_STATUS_UNKNOWN (-2)

/* Private-key operations (QuenzPKICryptoSignHash, ...PrivateKeyDecrypt). */
#define QUENZ_PKI_DIGEST_MD5 1
#define QUENZ_PKI_DIGEST_SHA1 2
#define QUENZ_PKI_DIGEST_SHA2 6      /* variant chosen by the digest length */
#define QUENZ_PKI_DIGEST_MD5_SHA1 21 /* 36 bytes, no DigestInfo */
#define QUENZ_PKI_RSA_PKCS1_PADDING 16

/* ------------------------------------------------------------------------ */
/* Handle and record types                                                   */
/* ------------------------------------------------------------------------ */
typedef struct QUENZ_CERT_st QUENZ_CERT_st;
typedef struct QUENZ_PKI_DEVICE_SET_st QUENZ_PKI_DEVICE_SET_st;
typedef struct QUENZ_PKI_DEVICE_HANDLE_st QUENZ_PKI_DEVICE_HANDLE_st;
typedef struct QUENZ_PrivKey_Handle_st QUENZ_PrivKey_Handle_st;
typedef struct QUENZ_PKI_PUBLICKEY_HANDLE_st QUENZ_PKI_PUBLICKEY_HANDLE_st;
typedef struct QUENZ_PKI_HASH_HANDLE_st QUENZ_PKI_HASH_HANDLE_st;
typedef struct QUENZ_PKI_MAC_HANDLE_st QUENZ_PKI_MAC_HANDLE_st;
typedef struct QUENZ_PKI_CIPHER_HANDLE_st QUENZ_PKI_CIPHER_HANDLE_st;
typedef struct QUENZ_PKI_SIGNED_DATA_st QUENZ_PKI_SIGNED_DATA_st;
typedef struct QUENZ_PKI_SES_STAMP_st QUENZ_PKI_SES_STAMP_st;
typedef struct QUENZ_PKI_SES_SEAL_st QUENZ_PKI_SES_SEAL_st;
typedef struct QUENZ_PKI_CERT_VERIFY_st QUENZ_PKI_CERT_VERIFY_st;

/* Revocation information of QuenzPKICertVerify, released with
 * QuenzPKICertFreeRevokedCert. */
typedef struct QUENZ_PKI_REVOKED_CERT_st {
    char* serial_number;   /* upper-case hexadecimal */
    char* revocation_time; /* "YYYYMMDDhhmmssZ", empty when unknown */
    int reason;            /* CRL reason code, -1 when absent or unknown */
} QUENZ_PKI_REVOKED_CERT_st;

/* Parameters of QuenzPKIKDF. */
typedef struct QUENZ_PKI_KDF_PARAM_st {
    int hash_alg; /* QUENZ_PKI_HASH_* */
    const unsigned char* salt;
    unsigned int salt_len;
    unsigned int iterations;
} QUENZ_PKI_KDF_PARAM_st;

/* ------------------------------------------------------------------------ */
/* Errors and memory                                                         */
/* ------------------------------------------------------------------------ */
/* The calling thread's last code (1 before its first failing call). */
int QuenzPKIGetLastError(void);
/* English text of a code; "unknown error" for codes not listed. For the
 * thread's last code, the reason of that failure when it had one. */
const char* QuenzPKIGetErrorMsg(int code);
/* A buffer freed with QuenzPKICryptoFreeMemory; NULL when memory runs out. */
void* QuenzPKICryptoAllocMemory(unsigned int size);
/* Frees any buffer or text of the library; NULL is ignored. */
void QuenzPKICryptoFreeMemory(void* buffer);

/* ------------------------------------------------------------------------ */
/* Certificates                                                              */
/* ------------------------------------------------------------------------ */
/* Decodes a certificate given as DER, as PEM, or as base64 text of the DER
 * (standard or URL-safe alphabet, padding optional, white space ignored;
 * trailing NUL bytes of a text are ignored). Bytes after a DER certificate
 * are refused (QUENZ_PKI_ERR_MALFORMED). */
QUENZ_CERT_st* QuenzPKICertNewCert(const void* bytes, unsigned int length);
QUENZ_CERT_st* QuenzPKICertDupCert(QUENZ_CERT_st* cert);
int QuenzPKICertFreeCert(QUENZ_CERT_st* cert);
/* 1 when both are the same certificate (equal DER), 0 when not. */
int QuenzPKICertEqual(QUENZ_CERT_st* a, QUENZ_CERT_st* b);
/* 1 when the certificate fulfils the condition, 0 when not,
 * QUENZ_PKI_ERR_UNSUPPORTED for a condition that does not parse.
 * Condition: clauses Name='Value' joined by " and "; '' inside a value is a
 * quote. Names: Algorithm (SM2, RSA, ECC: any elliptic-curve key),
 * CertType (Signature: key usage digitalSignature or nonRepudiation;
 * Encrypt: keyEncipherment, dataEncipherment or keyAgreement; a certificate
 * without key usage is both), CN, O, Issuer (RFC 2253 text), SN (hex),
 * DeviceSN (serial of the key device the certificate was read from). */
int QuenzPKICertMatch(QUENZ_CERT_st* cert, const char* condition);
/* 1 when the certificate is issued for the host name or IP address, 0 when
 * not, -1 for a bad argument. */
int QuenzPKICertMatchHost(QUENZ_CERT_st* cert, const char* ascii_host);
/* A text attribute (QUENZ_PKI_CERT_ATTR_ISSUER ... _EKU) in *text.
 * QUENZ_PKI_ERR_NOT_FOUND when the certificate has no such entry or
 * extension, QUENZ_PKI_ERR_UNSUPPORTED for an unknown id. */
int QuenzPKICertGetCertStringAttribute(QUENZ_CERT_st* cert, int id, char** text);
int QuenzPKICertGetCertIntegerAttribute(QUENZ_CERT_st* cert, int id, int* value);
/* id QUENZ_PKI_CERT_ATTR_THUMBPRINT with QUENZ_PKI_HASH_SHA1, _SHA256 or _SM3. */
int QuenzPKICertGetCertHashAttribute(QUENZ_CERT_st* cert, int id, int hash_alg, unsigned char** digest,
                                     unsigned int* length);
/* QUENZ_PKI_CERT_ENCODE_DER, _PEM or _BASE64; every encoding is accepted back
 * by QuenzPKICertNewCert. PEM and base64 come as NUL-terminated text whose
 * length excludes the NUL. */
int QuenzPKICertGetCertEncode(QUENZ_CERT_st* cert, int format, unsigned char** out, unsigned int* length);
/* The extension's raw value (contents of extnValue) and its critical flag;
 * QUENZ_PKI_ERR_NOT_FOUND when absent. */
int QuenzPKICertFindExtension(QUENZ_CERT_st* cert, const char* oid, int* critical, unsigned char** value,
                              unsigned int* length);
/* Decodes one DER string value. kind 0: any directory string type (UTF8,
 * Printable, IA5, BMP, T61), converted to UTF-8; kind 12, 19, 22 or 30:
 * exactly that ASN.1 type. Another type is QUENZ_PKI_ERR_MALFORMED. */
int QuenzPKIDecodeStringExtension(int kind, const unsigned char* value, unsigned int length, char** text,
                                  unsigned int* text_length);
/* Finds the key pair of a certificate on the key devices (search flags
 * QUENZ_PKI_SEARCH_*, usage QUENZ_PKI_USAGE_*). A PIN, when not NULL and not
 * empty, is verified on the device that holds the key pair. NULL with
 * QUENZ_PKI_ERR_NO_PRIVATE_KEY when none is found. */
QUENZ_PrivKey_Handle_st* QuenzPKICertGetCertKeyPair(QUENZ_CERT_st* cert, int search_flags, int usage,
                                                    const char* pin);
/* Attaches a key pair (a reference of its own; NULL detaches) used by later
 * signing calls with this certificate object. */
int QuenzPKICertSetCertKeyPair(QUENZ_CERT_st* cert, QUENZ_PrivKey_Handle_st* keypair);
/* Selects a certificate of the key devices. type: "", "Any", "Signature",
 * "Encrypt", "SM2" or "RSA" (any case); condition as QuenzPKICertMatch, or
 * NULL. The first match in device, key-pair, certificate order goes to *out
 * as a new handle; QUENZ_PKI_ERR_NO_MATCH when nothing matches. */
int QuenzPKISelectCert(const char* type, const char* condition, QUENZ_CERT_st** out);

/* ------------------------------------------------------------------------ */
/* Key devices, key pairs and public keys                                    */
/* ------------------------------------------------------------------------ */
/* The key devices of type `type` (QUENZ_PKI_DEVICE_TYPE_ALL for all); flags
 * are not used (callers pass 0). The set is released with QuenzPKICryptoFreeDeviceSet; sets
 * still held when the library is unloaded are released then. */
QUENZ_PKI_DEVICE_SET_st* QuenzPKICryptoGetAllDevices(int type, int flags);
int QuenzPKICryptoGetDeviceCount(QUENZ_PKI_DEVICE_SET_st* set);
/* A new device reference, released with QuenzPKICryptoFreeDevice. */
QUENZ_PKI_DEVICE_HANDLE_st* QuenzPKICryptoGetDevice(QUENZ_PKI_DEVICE_SET_st* set, int index);
/* Releases a device set (the devices taken from it stay valid). */
int QuenzPKICryptoFreeDeviceSet(QUENZ_PKI_DEVICE_SET_st* set);
QUENZ_PKI_DEVICE_HANDLE_st* QuenzPKICryptoGetPseudoDevice(void);
QUENZ_PKI_DEVICE_HANDLE_st* QuenzPKICryptoDupDevice(QUENZ_PKI_DEVICE_HANDLE_st* device);
int QuenzPKICryptoFreeDevice(QUENZ_PKI_DEVICE_HANDLE_st* device);
int QuenzPKICryptoGetSerialNumber(QUENZ_PKI_DEVICE_HANDLE_st* device, char** text);
/* The device type (QUENZ_PKI_DEVICE_TYPE_*), -1 on failure. */
int QuenzPKICryptoGetType(QUENZ_PKI_DEVICE_HANDLE_st* device);
int QuenzPKICryptoGetKeypairCount(QUENZ_PKI_DEVICE_HANDLE_st* device);
QUENZ_PrivKey_Handle_st* QuenzPKICryptoGetKeypair(QUENZ_PKI_DEVICE_HANDLE_st* device, int index);
QUENZ_PrivKey_Handle_st* QuenzPKICryptoDupKeypair(QUENZ_PrivKey_Handle_st* keypair);
int QuenzPKICryptoFreeKeypair(QUENZ_PrivKey_Handle_st* keypair);
int QuenzPKICryptoGetCertificateCount(QUENZ_PrivKey_Handle_st* keypair);
/* A new certificate handle in *out. */
int QuenzPKICryptoGetCertificate(QUENZ_PrivKey_Handle_st* keypair, int index, QUENZ_CERT_st** out);
/* NULL (QUENZ_PKI_ERR_NOT_FOUND) when the key pair has no public key. */
QUENZ_PKI_PUBLICKEY_HANDLE_st* QuenzPKICryptoGetPublicKeyFromKeypair(QUENZ_PrivKey_Handle_st* keypair);
QUENZ_PKI_PUBLICKEY_HANDLE_st* QuenzPKICryptoDupPublicKey(QUENZ_PKI_PUBLICKEY_HANDLE_st* key);
int QuenzPKICryptoFreePublicKey(QUENZ_PKI_PUBLICKEY_HANDLE_st* key);
/* QUENZ_PKI_PUBKEY_RSA or _ECC, or a negative code. */
int QuenzPKICryptoGetPublicKeyAlgorithm(QUENZ_PKI_PUBLICKEY_HANDLE_st* key);
/* QUENZ_PKI_CURVE_* (QUENZ_PKI_CURVE_UNKNOWN for other curves), or a
 * negative code (QUENZ_PKI_ERR_UNSUPPORTED for a key that is not ECC). */
int QuenzPKICryptoGetPublicKeyECCCurve(QUENZ_PKI_PUBLICKEY_HANDLE_st* key);
/* 1 when both are the same public key, 0 when not. */
int QuenzPKICryptoPublicKeyEqual(QUENZ_PKI_PUBLICKEY_HANDLE_st* a, QUENZ_PKI_PUBLICKEY_HANDLE_st* b);
/* Format QUENZ_PKI_PUBKEY_EXPORT_BLOB, integers little-endian:
 *   RSA: u32 AlgID 0x00010000, u32 BitLen, Modulus (256 bytes for keys up to
 *        2048 bits, else BitLen/8 bytes; right-aligned), u8 PublicExponent[4]
 *        (right-aligned, big-endian).
 *   ECC: u32 BitLen, u8 X[64], u8 Y[64] (each right-aligned, big-endian). */
int QuenzPKICryptoExportPublicKey(QUENZ_PKI_PUBLICKEY_HANDLE_st* key, unsigned char** out,
                                  unsigned int* length, int format);
/* An exported RSA blob as DER SubjectPublicKeyInfo. */
int QuenzPKICryptoRSAPubKeyToDER(const unsigned char* blob, unsigned int length, unsigned char** der,
                                 unsigned int* der_length);
/* An exported ECC blob as curve (QUENZ_PKI_CURVE_*, found from the point) and
 * the coordinates X and Y, each BitLen/8 bytes, so that 0x04 || X || Y is the
 * uncompressed point. */
int QuenzPKICryptoDecodeECCPubKey(const unsigned char* blob, unsigned int length, int* curve,
                                  unsigned char** x, unsigned int* x_length, unsigned char** y,
                                  unsigned int* y_length);

/* ------------------------------------------------------------------------ */
/* Data objects and PINs                                                     */
/* ------------------------------------------------------------------------ */
/* The length of data object `id`; QUENZ_PKI_ERR_NOT_FOUND when absent. */
int QuenzPKICryptoGetDataLength(QUENZ_PKI_DEVICE_HANDLE_st* device, int id, int* length);
/* Reads up to `length` bytes; *read tells how many. */
int QuenzPKICryptoReadData(QUENZ_PKI_DEVICE_HANDLE_st* device, int id, unsigned char* buffer, int length,
                           int* read);
/* Creates a zero-filled object of `length` bytes (0 allowed) with the given
 * NUL-terminated access descriptor (QUENZ_PKI_DATA_DESCRIPTOR).
 * QUENZ_PKI_ERR_EXISTS when present, QUENZ_PKI_ERR_STORAGE_FULL beyond the
 * device's limits, QUENZ_PKI_ERR_LOGIN_REQUIRED on a device that needs a
 * login for writing. */
int QuenzPKICryptoCreateData(QUENZ_PKI_DEVICE_HANDLE_st* device, int id, const char* descriptor, int length);
/* Replaces the whole content; `length` must be the created length
 * (QUENZ_PKI_ERR_LENGTH_MISMATCH). The write is atomic. */
int QuenzPKICryptoWriteData(QUENZ_PKI_DEVICE_HANDLE_st* device, int id, const void* bytes, int length);
int QuenzPKICryptoDeleteData(QUENZ_PKI_DEVICE_HANDLE_st* device, int id);
/* Verifies the PIN of user type QUENZ_PKI_USER_NORMAL (or _SO). 1 when right
 * (the process is then logged in to the device); otherwise
 * QUENZ_PKI_ERR_PIN_INCORRECT or QUENZ_PKI_ERR_PIN_LOCKED and *retries holds
 * the attempts left. */
int QuenzPKICryptoVerifyPwd(QUENZ_PKI_DEVICE_HANDLE_st* device, int user_type, const char* pin, int* retries);

/* ------------------------------------------------------------------------ */
/* Digests and random bytes                                                  */
/* ------------------------------------------------------------------------ */
/* device may be NULL or any device; digests are computed in software. */
QUENZ_PKI_HASH_HANDLE_st* QuenzPKICryptoNewHash(QUENZ_PKI_DEVICE_HANDLE_st* device, int alg);
QUENZ_PKI_HASH_HANDLE_st* QuenzPKICryptoGetHashHandle(int alg);
int QuenzPKICryptoHashUpdate(QUENZ_PKI_HASH_HANDLE_st* hash, const void* data, unsigned int length);
/* The digest; a second final is QUENZ_PKI_ERR_OUT_OF_ORDER. */
int QuenzPKICryptoHashFinal(QUENZ_PKI_HASH_HANDLE_st* hash, unsigned char** digest, unsigned int* length);
int QuenzPKICryptoFreeHash(QUENZ_PKI_HASH_HANDLE_st* hash);
int QuenzPKICryptoHash(int alg, const void* data, unsigned int length, unsigned char** digest,
                       unsigned int* digest_length);
/* Fills `buffer` with `length` random bytes; device may be NULL. */
int QuenzPKICryptoGenerateRandom(QUENZ_PKI_DEVICE_HANDLE_st* device, unsigned int length,
                                 unsigned char* buffer);

/* ------------------------------------------------------------------------ */
/* Detached signed data (CMS)                                                */
/* ------------------------------------------------------------------------ */
/* Detached CMS signed data (content type and OIDs of PKCS#7/CMS), one
 * signer: RSA with SHA-256, or SM2 with SM3 (GM identity, signature
 * algorithm 1.2.156.10197.1.301.1). The signed attributes always hold
 * contentType, messageDigest and signingTime (from the library's clock);
 * ESS signing-certificate-v2 when asked. The certificate set holds the
 * signer certificate and the further certificates of its key pair.
 * Content may also be attached (attribute 2 = 0): it then travels in the
 * signature that Final hands out.
 *
 * kind QUENZ_PKI_MSG_SIGNING_BUILDER (1); other kinds QUENZ_PKI_ERR_UNSUPPORTED. */
QUENZ_PKI_SIGNED_DATA_st* QuenzPKIMsgNewSignedData(int kind);
/* attribute QUENZ_PKI_MSG_ATTR_*, with its index and value:
 *   DETACHED       index -1, value 1 (default) or 0
 *   SIGN_ALG       index 0, QUENZ_PKI_SIGN_ALG_SM2 or _RSA (default: by the key)
 *   SIGNING_TIME   index 0, value 0 (signingTime is always added)
 *   SIGNING_CERT_V2 index 0, QUENZ_PKI_HASH_* or 0 for none
 * A wrong index answers QUENZ_PKI_ERR_INVALID_ARGUMENT (one signer only), an
 * unknown attribute or value QUENZ_PKI_ERR_UNSUPPORTED, any call after
 * SignInit QUENZ_PKI_ERR_OUT_OF_ORDER. */
int QuenzPKIMsgSignedDataSetIntegerAttribute(QUENZ_PKI_SIGNED_DATA_st* builder, int attribute, int index,
                                             int value);
/* The signer: the key pair attached to the certificate, else one found on
 * the key devices (a signing key pair holding the certificate, then one
 * with its public key); pin may be NULL. QUENZ_PKI_ERR_NO_PRIVATE_KEY when
 * none fits (or the attached one belongs to another certificate); a device
 * that needs a login asks for its PIN when none is given (PIN PROMPT above)
 * and answers QUENZ_PKI_ERR_LOGIN_REQUIRED when it gets none, and
 * _PIN_INCORRECT or _PIN_LOCKED for a wrong one. */
int QuenzPKIMsgSignedDataSetSignCert(QUENZ_PKI_SIGNED_DATA_st* builder, QUENZ_CERT_st* cert, const char* pin);
/* Init, one Update per block of content, Final: the outputs, concatenated,
 * are the DER SignedData. Init and Update hand out empty (non-NULL)
 * pieces, Final the whole DER. Init checks that the algorithm fits the
 * key (QUENZ_PKI_ERR_UNSUPPORTED, e.g. SM2 asked of an RSA certificate);
 * calls out of order answer QUENZ_PKI_ERR_OUT_OF_ORDER. */
int QuenzPKIMsgSignedDataSignInit(QUENZ_PKI_SIGNED_DATA_st* builder, unsigned char** out,
                                  unsigned int* length);
int QuenzPKIMsgSignedDataSignUpdate(QUENZ_PKI_SIGNED_DATA_st* builder, const void* data, unsigned int length,
                                    unsigned char** out, unsigned int* out_length);
int QuenzPKIMsgSignedDataSignFinal(QUENZ_PKI_SIGNED_DATA_st* builder, unsigned char** out,
                                   unsigned int* length);
int QuenzPKIMsgFreeSignedData(QUENZ_PKI_SIGNED_DATA_st* builder);

/* ------------------------------------------------------------------------ */
/* Electronic seal structures                                                */
/* ------------------------------------------------------------------------ */
/* Seal structures after GM/T 0031-2014 (format 1) and GB/T 38540-2020
 * (format 2, header version 4). Signatures are checked over the original
 * bytes.
 *
 * Exactly `length` bytes of one seal; NULL (QUENZ_PKI_ERR_MALFORMED) for
 * anything else, trailing bytes and a header id other than "ES" included. */
QUENZ_PKI_SES_STAMP_st* QuenzPKISESStampDecode(const void* bytes, unsigned int length);
int QuenzPKISESFreeStamp(QUENZ_PKI_SES_STAMP_st* stamp);
/* QUENZ_PKI_SES_FORMAT_*, or a negative code. */
int QuenzPKISESStampGetFormat(QUENZ_PKI_SES_STAMP_st* stamp);
/* 1 when the seal's maker signature verifies and the seal and its maker
 * certificate are valid at `time` ("YYYYMMDDhhmmssZ"). Otherwise, in this
 * order: QUENZ_PKI_ERR_BAD_SIGNATURE, _SEAL_TIME, _CERT_TIME; a bad time
 * text QUENZ_PKI_ERR_INVALID_ARGUMENT. A format-2 maker signature may cover
 * the seal info or SEQUENCE { seal info, certificate, algorithm } (makers
 * differ); format 1 covers the latter. No trust anchor is needed here. */
int QuenzPKISESStampVerify(QUENZ_PKI_SES_STAMP_st* stamp, const char* time);
/* QUENZ_PKI_SES_CERT_LIST_* (format 1 lists certificates), -1 on failure. */
int QuenzPKISESStampGetCertListType(QUENZ_PKI_SES_STAMP_st* stamp);
int QuenzPKISESStampGetCertCount(QUENZ_PKI_SES_STAMP_st* stamp);
/* A new certificate handle, owned by the caller; NULL
 * (QUENZ_PKI_ERR_NOT_FOUND) out of range. */
QUENZ_CERT_st* QuenzPKISESStampGetCert(QUENZ_PKI_SES_STAMP_st* stamp, int index);
int QuenzPKISESStampGetCertDigestCount(QUENZ_PKI_SES_STAMP_st* stamp);
/* The digest algorithm name as stored in the seal, and the digest. */
int QuenzPKISESStampGetCertDigest(QUENZ_PKI_SES_STAMP_st* stamp, int index, char** alg_name,
                                  unsigned char** digest, unsigned int* length);
/* Picture type text (e.g. "gif"), picture bytes, width and height in
 * millimetres. */
int QuenzPKISESStampGetPicture(QUENZ_PKI_SES_STAMP_st* stamp, char** type, unsigned char** picture,
                               unsigned int* length, int* width, int* height);

/* ------------------------------------------------------------------------ */
/* Electronic seal signatures                                                */
/* ------------------------------------------------------------------------ */
/* kind QUENZ_PKI_SES_FORMAT_V4 (2): SES_Signature of GB/T 38540-2020 with
 * TBS_Sign { 4, seal, timeInfo, dataHash, propertyInfo }; kind
 * QUENZ_PKI_SES_FORMAT_2014 (1): the 2014 layout (tools and tests). */
QUENZ_PKI_SES_SEAL_st* QuenzPKISESNewSeal(int kind);
/* The seal is embedded with its original bytes; its format must be the
 * builder's kind (else QUENZ_PKI_ERR_UNSUPPORTED). */
int QuenzPKISESSealSetStamp(QUENZ_PKI_SES_SEAL_st* seal, QUENZ_PKI_SES_STAMP_st* stamp);
/* time "YYYYMMDDhhmmssZ" (UTC). */
int QuenzPKISESSealSetTime(QUENZ_PKI_SES_SEAL_st* seal, const char* time);
/* QUENZ_PKI_SIGN_ALG_SM2 -> QUENZ_PKI_HASH_SM3, QUENZ_PKI_SIGN_ALG_RSA ->
 * QUENZ_PKI_HASH_SHA256, else -1. */
int QuenzPKISESSealGetHashAlgorithmFromSignAlgorithm(int sign_alg);
int QuenzPKISESSealSetDataHash(QUENZ_PKI_SES_SEAL_st* seal, const unsigned char* digest, unsigned int length);
int QuenzPKISESSealSetProperty(QUENZ_PKI_SES_SEAL_st* seal, const char* property);
/* The whole seal signature (DER) in *out; flags must be 0. Answers
 * QUENZ_PKI_ERR_OUT_OF_ORDER until stamp, time, hash and property are set,
 * QUENZ_PKI_ERR_UNSUPPORTED when sign_alg does not fit the certificate's
 * key, QUENZ_PKI_ERR_SIGNER_NOT_IN_SEAL when the seal does not list the
 * certificate (by DER, or by digest under the names SM3,
 * 1.2.156.10197.1.401, SHA-256, SHA256, 2.16.840.1.101.3.4.2.1, SHA-1,
 * SHA1, 1.3.14.3.2.26). There is no PIN argument: the key pair attached to
 * the certificate is used, else one is searched, and a device that needs a
 * login asks for its PIN (PIN PROMPT above); without one it answers
 * QUENZ_PKI_ERR_LOGIN_REQUIRED. */
int QuenzPKISESSealSign(QUENZ_PKI_SES_SEAL_st* seal, QUENZ_CERT_st* cert, int sign_alg, int flags,
                        unsigned char** out, unsigned int* length);
int QuenzPKISESFreeSeal(QUENZ_PKI_SES_SEAL_st* seal);

/* ------------------------------------------------------------------------ */
/* Certificate path verification                                             */
/* ------------------------------------------------------------------------ */
QUENZ_PKI_CERT_VERIFY_st* QuenzPKICertNewVerify(void);
/* "YYYYMMDDhhmmssZ" or "YYYYMMDDhhmmss.fffZ" (1 to 9 fraction digits). */
int QuenzPKICertVerifySetVerifyTime(QUENZ_PKI_CERT_VERIFY_st* ctx, const char* time);
/* An OR of QUENZ_PKI_VERIFY_CRL_LEAF, _CRL_ALL and _STRICT (0 for none);
 * other bits QUENZ_PKI_ERR_UNSUPPORTED. CRLs come from the trust directory
 * (QUENZ_TRUST_DIR, else the store's trust/); a certificate counts as
 * revoked from its revocation date on. Without a time the library's clock
 * is used. */
int QuenzPKICertVerifySetOption(QUENZ_PKI_CERT_VERIFY_st* ctx, int option);
int QuenzPKICertVerifyAddRootCert(QUENZ_PKI_CERT_VERIFY_st* ctx, QUENZ_CERT_st* cert);
int QuenzPKICertVerifyAddCACert(QUENZ_PKI_CERT_VERIFY_st* ctx, QUENZ_CERT_st* cert);
/* A critical extension (OID text) that does not make the path invalid when
 * unhandled. */
int QuenzPKICertVerifyAddIgnoreExtension(QUENZ_PKI_CERT_VERIFY_st* ctx, const char* oid);
/* 1 when the check ran: *status is QUENZ_PKI_VERIFY_STATUS_*; with status
 * REVOKED or UNKNOWN *revocation may hold information, released with
 * QuenzPKICertFreeRevokedCert. */
int QuenzPKICertVerify(QUENZ_PKI_CERT_VERIFY_st* ctx, QUENZ_CERT_st* cert, int* status,
                       QUENZ_PKI_REVOKED_CERT_st** revocation);
int QuenzPKICertFreeRevokedCert(QUENZ_PKI_REVOKED_CERT_st* revocation);
int QuenzPKICertFreeVerify(QUENZ_PKI_CERT_VERIFY_st* ctx);

/* ------------------------------------------------------------------------ */
/* Private-key operations                                                    */
/* ------------------------------------------------------------------------ */
/* Signs a digest with the key pair: digest_code QUENZ_PKI_DIGEST_*; flags 0.
 * RSA: PKCS#1 v1.5 (code 21: the 36 bytes without DigestInfo); SM2: a DER
 * signature of the 32-byte value. */
int QuenzPKICryptoSignHash(QUENZ_PrivKey_Handle_st* keypair, int digest_code, int flags,
                           const unsigned char* digest, unsigned int length, unsigned char** signature,
                           unsigned int* signature_length);
/* RSA decryption, padding QUENZ_PKI_RSA_PKCS1_PADDING; flags 0. */
int QuenzPKICryptoPrivateKeyDecrypt(QUENZ_PrivKey_Handle_st* keypair, int padding, int flags,
                                    const unsigned char* in, unsigned int length, unsigned char** out,
                                    unsigned int* out_length);

/* ------------------------------------------------------------------------ */
/* MAC, ciphers and key derivation                                           */
/* ------------------------------------------------------------------------ */
/* alg QUENZ_PKI_KDF_PBKDF2; writes key_length bytes to key. */
int QuenzPKIKDF(int alg, const QUENZ_PKI_KDF_PARAM_st* param, const void* password,
                unsigned int password_length, unsigned int key_length, unsigned char* key);
/* alg QUENZ_PKI_MAC_HMAC_SHA256; param is accepted and not used. */
QUENZ_PKI_MAC_HANDLE_st* QuenzPKICryptoGetMacHandle(int alg, const unsigned char* key,
                                                    unsigned int key_length, const void* param);
int QuenzPKICryptoMacUpdate(QUENZ_PKI_MAC_HANDLE_st* mac, const void* data, unsigned int length);
int QuenzPKICryptoMacFinal(QUENZ_PKI_MAC_HANDLE_st* mac, unsigned char** value, unsigned int* length);
int QuenzPKICryptoFreeMac(QUENZ_PKI_MAC_HANDLE_st* mac);
/* encrypt 1 or 0; alg QUENZ_PKI_CIPHER_*; param = the 16-byte IV. */
QUENZ_PKI_CIPHER_HANDLE_st* QuenzPKICryptoGetCipherHandle(int encrypt, int alg, const unsigned char* key,
                                                          unsigned int key_length, const void* param);
/* As QuenzPKICryptoGetCipherHandle, on a device (the pseudo device). */
QUENZ_PKI_CIPHER_HANDLE_st* QuenzPKICryptoNewCipher(QUENZ_PKI_DEVICE_HANDLE_st* device, int encrypt, int alg,
                                                    const unsigned char* key, unsigned int key_length,
                                                    const unsigned char* iv);
/* mode QUENZ_PKI_PADDING_PKCS7 (the default), or 0/1 for none; before the
 * first update only (QUENZ_PKI_ERR_OUT_OF_ORDER after). Without padding,
 * Final refuses data that does not fill whole blocks
 * (QUENZ_PKI_ERR_LENGTH_MISMATCH); decrypting, bad padding answers
 * QUENZ_PKI_ERR_MALFORMED. Key lengths: QUENZ_PKI_ERR_LENGTH_MISMATCH. */
int QuenzPKICryptoCipherSetPadding(QUENZ_PKI_CIPHER_HANDLE_st* cipher, int mode);
int QuenzPKICryptoCipherUpdate(QUENZ_PKI_CIPHER_HANDLE_st* cipher, const void* in, unsigned int length,
                               unsigned char** out, unsigned int* out_length);
int QuenzPKICryptoCipherFinal(QUENZ_PKI_CIPHER_HANDLE_st* cipher, unsigned char** out,
                              unsigned int* out_length);
int QuenzPKICryptoFreeCipher(QUENZ_PKI_CIPHER_HANDLE_st* cipher);

#ifdef __cplusplus
}
#endif

#endif /* QUENZ_CRYPTO_H */
