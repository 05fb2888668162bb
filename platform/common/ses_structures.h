// Electronic seals and seal signatures after GM/T 0031-2014 (format 1) and
// its revision GB/T 38540-2020 (format 2, header version 4).
//
//   format 2
//   SESeal        ::= SEQUENCE { eSealInfo SES_SealInfo, cert OCTET STRING,
//                                signAlgID OBJECT IDENTIFIER, signedValue BIT STRING }
//   SES_SealInfo  ::= SEQUENCE { header SES_Header, esID IA5String,
//                                property SES_ESPropertyInfo, picture SES_ESPictrueInfo,
//                                extDatas ExtensionDatas OPTIONAL }
//   SES_Header    ::= SEQUENCE { id IA5String ("ES"), version INTEGER (4), vid IA5String }
//   SES_ESPropertyInfo ::= SEQUENCE { type INTEGER, name UTF8String, certListType INTEGER,
//                                certList (1: SEQUENCE OF OCTET STRING, 2: SEQUENCE OF
//                                CertDigestObj), createDate, validStart, validEnd GeneralizedTime }
//   CertDigestObj ::= SEQUENCE { type PrintableString, value OCTET STRING }
//   SES_ESPictrueInfo ::= SEQUENCE { type IA5String, data OCTET STRING, width INTEGER,
//                                height INTEGER }            -- millimetres
//   SES_Signature ::= SEQUENCE { toSign TBS_Sign, cert OCTET STRING,
//                                signatureAlgID OBJECT IDENTIFIER, signature BIT STRING,
//                                timeStamp [0] EXPLICIT BIT STRING OPTIONAL }
//   TBS_Sign      ::= SEQUENCE { version INTEGER (4), eseal SESeal, timeInfo GeneralizedTime,
//                                dataHash BIT STRING, propertyInfo IA5String,
//                                extDatas ExtensionDatas OPTIONAL }
//
//   format 1: the seal info has UTCTime dates and a certificate list without
//   certListType; SESeal ::= SEQUENCE { esealInfo, signInfo SEQUENCE { cert,
//   signatureAlgorithm, signData } }, the maker signing SEQUENCE { esealInfo,
//   cert, signatureAlgorithm }; SES_Signature ::= SEQUENCE { toSign SEQUENCE {
//   version, eseal, timeInfo BIT STRING, dataHash BIT STRING, propertyInfo,
//   cert, signatureAlgorithm }, signature BIT STRING }.
//
// Whatever is signed is checked over the original bytes: the decoders keep
// the raw slices, and a seal is embedded in a seal signature unchanged, so a
// seal made elsewhere with a non-canonical encoding still verifies.
#ifndef QUENZ_PLATFORM_SES_STRUCTURES_H
#define QUENZ_PLATFORM_SES_STRUCTURES_H

#include <openssl/evp.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace quenz::platform::ses {

using bytes = std::vector<uint8_t>;

inline constexpr int kFormat2014 = 1;
inline constexpr int kFormatV4 = 2;
inline constexpr int kCertList = 1;
inline constexpr int kCertDigestList = 2;

// Signature algorithm identifiers of seals and seal signatures.
inline constexpr char kOidSm2WithSm3[] = "1.2.156.10197.1.501";
inline constexpr char kOidSha256WithRsa[] = "1.2.840.113549.1.1.11";

struct cert_digest {
    std::string name;  // the PrintableString as stored ("SM3", "SHA256", ...)
    bytes value;
};

// A decoded seal (SESeal).
struct seal {
    int format = 0;
    bytes der;              // the seal as decoded, byte for byte
    bytes signed_info;      // raw eSealInfo: what a format-2 maker signs
    bytes signed_sequence;  // SEQUENCE { info, cert, algorithm } of raw slices
    std::string header_id;
    long version = 0;
    std::string vid;
    std::string es_id;
    long type = 0;
    std::string name;
    int cert_list_type = 0;            // kCertList or kCertDigestList
    std::vector<bytes> certificates;   // DER, list type 1
    std::vector<cert_digest> digests;  // list type 2
    int64_t create_date = 0;           // UTC seconds
    int64_t valid_start = 0;
    int64_t valid_end = 0;
    std::string picture_type;
    bytes picture;
    long width_mm = 0;
    long height_mm = 0;
    bytes maker_certificate;     // DER
    std::string sign_algorithm;  // dotted OID
    bytes maker_signature;
};

// Decodes exactly `length` bytes as a format-2, then a format-1 seal.
// False for anything else: trailing bytes, a header id other than "ES", an
// unknown certificate list type, an encoding the walker cannot slice.
bool decode_seal(const uint8_t* der, size_t length, seal* out);

// Verifies the maker's signature with the maker certificate: format 2 over
// the seal info (or, as some makers do, over SEQUENCE { info, cert,
// algorithm }), format 1 over SEQUENCE { info, cert, algorithm }.
// 1 valid, 0 invalid, -1 when the certificate or algorithm is unusable.
int verify_maker_signature(const seal& s);

// What the tool needs to make a seal.
struct seal_spec {
    int format = kFormatV4;
    std::string es_id;
    std::string vid;
    long type = 1;
    std::string name;
    int cert_list_type = kCertList;
    std::vector<bytes> certificates;   // list type 1
    std::vector<cert_digest> digests;  // list type 2
    int64_t create_date = 0;
    int64_t valid_start = 0;
    int64_t valid_end = 0;
    std::string picture_type;
    bytes picture;
    long width_mm = 0;
    long height_mm = 0;
    bytes maker_certificate;
    bool format2_signs_sequence = false;  // cover SEQUENCE { info, cert, alg }
};

// Builds and signs a seal with the maker's key (SM2 with SM3 and the GM
// identity, or RSA with SHA-256). Empty on failure, with a reason.
bytes make_seal(const seal_spec& spec, EVP_PKEY* maker_key, std::string* error);

// A decoded seal signature (SES_Signature).
struct seal_signature {
    int format = 0;
    bytes der;
    bytes to_sign;        // raw toSign: what the signer signed
    bytes embedded_seal;  // raw eseal
    long version = 0;
    int64_t time = 0;  // timeInfo, UTC seconds
    bytes data_hash;
    std::string property;
    bytes signer_certificate;  // format 2: the outer cert; format 1: toSign.cert
    std::string sign_algorithm;
    bytes signature;
};

// Decodes exactly `length` bytes as a format-2, then a format-1 seal
// signature. A format-1 timeInfo may hold UTCTime or GeneralizedTime, as
// text or as DER.
bool decode_seal_signature(const uint8_t* der, size_t length, seal_signature* out);

// The DER of the part to be signed.
//   format 2: TBS_Sign { 4, seal, time, hash, property }
//   format 1: toSign { 1, seal, time (UTCTime text), hash, property, cert, alg }
bytes encode_to_sign(int format, const bytes& seal_der, int64_t time, const bytes& data_hash,
                     const std::string& property, const bytes& signer_certificate,
                     const std::string& sign_algorithm);

// The whole SES_Signature around an encoded toSign and its signature.
bytes encode_seal_signature(int format, const bytes& to_sign, const bytes& signer_certificate,
                            const std::string& sign_algorithm, const bytes& signature);

// The signature algorithm OID for a key: SM2 -> SM2 with SM3, RSA -> SHA-256
// with RSA; empty for others.
std::string sign_algorithm_for(const EVP_PKEY* key);

// Verifies `signature` over `data` with the key and the algorithm OID
// (SM2 with SM3 needs an SM2 key and uses the GM identity; SHA-256 with
// RSA needs an RSA key). 1 valid, 0 invalid, -1 unusable.
int verify_with_algorithm(EVP_PKEY* key, const std::string& algorithm, const uint8_t* data, size_t length,
                          const bytes& signature);

// Signs with the algorithm that fits the key; false on failure.
bool sign_for_algorithm(EVP_PKEY* key, const uint8_t* data, size_t length, bytes* signature);

// The digest named in a certificate digest list: "SM3" or
// "1.2.156.10197.1.401"; "SHA-256", "SHA256" or "2.16.840.1.101.3.4.2.1";
// "SHA-1", "SHA1" or "1.3.14.3.2.26" (exactly as written). Null otherwise.
const EVP_MD* digest_named(const std::string& name);

// True when the seal lists the certificate: by DER equality (list type 1)
// or by a digest under a known name (list type 2).
bool seal_lists_certificate(const seal& s, const bytes& certificate_der);

}  // namespace quenz::platform::ses

#endif
