/*
 * Decodes and builds electronic seals and seal signatures in two ASN.1 layouts, and makes or
 * checks the signatures over them. Decoding reads the same bytes twice: OpenSSL templates give the
 * field values, while the DER walker cuts out the raw parts that were signed. Building runs the
 * other way: fill a template, encode it, sign the bytes, then place them in the outer structure.
 * For a seal signature the order is encode_to_sign, then a signature over exactly those bytes,
 * then encode_seal_signature. Failures come back as false, -1 or empty bytes.
 */
#include "ses_structures.h"

#include <openssl/asn1t.h>
#include <openssl/err.h>
#include <openssl/obj_mac.h>
#include <openssl/objects.h>
#include <openssl/x509.h>

#include <climits>
#include <cstring>
#include <ctime>
#include <memory>

#include "der_walker.h"
#include "gm_sm2.h"
#include "ossl_ptr.h"
#include "time_text.h"

namespace quenz::platform::ses {
namespace asn1 {

// ---- templates (compiled as C++; each type gets new/free/d2i/i2d) ----------

DEFINE_STACK_OF(ASN1_OCTET_STRING)

struct SES_HEADER {
    // Written as "ES" by fill_header; read_header refuses a seal with any other text here.
    ASN1_IA5STRING* id;
    // make_seal writes 4 for kFormatV4 and 2 for kFormat2014. Decoding reports the number without
    // comparing it with the layout.
    ASN1_INTEGER* version;
    ASN1_IA5STRING* vid;
};
// The generated _new function also allocates the ASN1_SIMPLE members, which is why the fill
// functions write through them without a null test. The order of the template lines is the order
// of the encoded members.
DECLARE_ASN1_FUNCTIONS(SES_HEADER)
ASN1_SEQUENCE(SES_HEADER) =
    {
        ASN1_SIMPLE(SES_HEADER, id, ASN1_IA5STRING),
        ASN1_SIMPLE(SES_HEADER, version, ASN1_INTEGER),
        ASN1_SIMPLE(SES_HEADER, vid, ASN1_IA5STRING),
} ASN1_SEQUENCE_END(SES_HEADER) IMPLEMENT_ASN1_FUNCTIONS(SES_HEADER)

        struct CERT_DIGEST_OBJ {
    // A digest name or a dotted OID as text; digest_named turns it into an algorithm.
    ASN1_PRINTABLESTRING* type;
    // Compared with the digest of a certificate's complete DER in seal_lists_certificate.
    ASN1_OCTET_STRING* value;
};
DECLARE_ASN1_FUNCTIONS(CERT_DIGEST_OBJ)
ASN1_SEQUENCE(CERT_DIGEST_OBJ) =
    {
        ASN1_SIMPLE(CERT_DIGEST_OBJ, type, ASN1_PRINTABLESTRING),
        ASN1_SIMPLE(CERT_DIGEST_OBJ, value, ASN1_OCTET_STRING),
} ASN1_SEQUENCE_END(CERT_DIGEST_OBJ) IMPLEMENT_ASN1_FUNCTIONS(CERT_DIGEST_OBJ)
        DEFINE_STACK_OF(CERT_DIGEST_OBJ)

            typedef STACK_OF(CERT_DIGEST_OBJ) CERT_DIGEST_LIST;
// The list is a type of its own so that it can be encoded and decoded alone, outside the property
// that carries it as ANY.
DECLARE_ASN1_FUNCTIONS(CERT_DIGEST_LIST)
ASN1_ITEM_TEMPLATE(CERT_DIGEST_LIST) = ASN1_EX_TEMPLATE_TYPE(ASN1_TFLG_SEQUENCE_OF, 0, CertDigestList,
                                                             CERT_DIGEST_OBJ)
    ASN1_ITEM_TEMPLATE_END(CERT_DIGEST_LIST) IMPLEMENT_ASN1_FUNCTIONS(CERT_DIGEST_LIST)

        typedef STACK_OF(ASN1_OCTET_STRING) CERT_INFO_LIST;
// Each OCTET STRING holds one certificate as bytes. On the wire this is a SEQUENCE just like the
// digest list, so the outer tag cannot tell the two apart.
DECLARE_ASN1_FUNCTIONS(CERT_INFO_LIST)
ASN1_ITEM_TEMPLATE(CERT_INFO_LIST) = ASN1_EX_TEMPLATE_TYPE(ASN1_TFLG_SEQUENCE_OF, 0, CertInfoList,
                                                           ASN1_OCTET_STRING)
    ASN1_ITEM_TEMPLATE_END(CERT_INFO_LIST) IMPLEMENT_ASN1_FUNCTIONS(CERT_INFO_LIST)

        struct SES_PICTURE {
    ASN1_IA5STRING* type;
    ASN1_OCTET_STRING* data;
    // Both sizes are INTEGERs; reading fails when one does not fit a long.
    ASN1_INTEGER* width;
    ASN1_INTEGER* height;
};
DECLARE_ASN1_FUNCTIONS(SES_PICTURE)
ASN1_SEQUENCE(SES_PICTURE) =
    {
        ASN1_SIMPLE(SES_PICTURE, type, ASN1_IA5STRING),
        ASN1_SIMPLE(SES_PICTURE, data, ASN1_OCTET_STRING),
        ASN1_SIMPLE(SES_PICTURE, width, ASN1_INTEGER),
        ASN1_SIMPLE(SES_PICTURE, height, ASN1_INTEGER),
} ASN1_SEQUENCE_END(SES_PICTURE) IMPLEMENT_ASN1_FUNCTIONS(SES_PICTURE)

    // Format 2: the certificate list is an untagged choice between two SEQUENCE
    // OF types, told apart only by certListType; it is held as ANY and decoded
    // a second time.
    struct SES_PROPERTY_V4 {
    ASN1_INTEGER* type;
    ASN1_UTF8STRING* name;
    // Must agree with cert_list: it alone picks the decoder for those bytes, and decode_v4 refuses
    // a value other than kCertList or kCertDigestList.
    ASN1_INTEGER* cert_list_type;
    ASN1_TYPE* cert_list;
    // GeneralizedTime carries a four-digit year, unlike the UTCTime of the other layout.
    ASN1_GENERALIZEDTIME* create_date;
    ASN1_GENERALIZEDTIME* valid_start;
    ASN1_GENERALIZEDTIME* valid_end;
};
DECLARE_ASN1_FUNCTIONS(SES_PROPERTY_V4)
ASN1_SEQUENCE(SES_PROPERTY_V4) =
    {
        ASN1_SIMPLE(SES_PROPERTY_V4, type, ASN1_INTEGER),
        ASN1_SIMPLE(SES_PROPERTY_V4, name, ASN1_UTF8STRING),
        ASN1_SIMPLE(SES_PROPERTY_V4, cert_list_type, ASN1_INTEGER),
        ASN1_SIMPLE(SES_PROPERTY_V4, cert_list, ASN1_ANY),
        ASN1_SIMPLE(SES_PROPERTY_V4, create_date, ASN1_GENERALIZEDTIME),
        ASN1_SIMPLE(SES_PROPERTY_V4, valid_start, ASN1_GENERALIZEDTIME),
        ASN1_SIMPLE(SES_PROPERTY_V4, valid_end, ASN1_GENERALIZEDTIME),
} ASN1_SEQUENCE_END(SES_PROPERTY_V4) IMPLEMENT_ASN1_FUNCTIONS(SES_PROPERTY_V4)

        struct SES_PROPERTY_V1 {
    ASN1_INTEGER* type;
    ASN1_UTF8STRING* name;
    // This layout has no list type member and holds certificates only, so decode_v1 sets kCertList
    // itself.
    STACK_OF(ASN1_OCTET_STRING) * cert_list;
    // UTCTime has a two-digit year that stands for 1950 to 2049. OpenSSL refuses to write a date
    // outside that range, so make_seal fails for a seal valid into 2050.
    ASN1_UTCTIME* create_date;
    ASN1_UTCTIME* valid_start;
    ASN1_UTCTIME* valid_end;
};
DECLARE_ASN1_FUNCTIONS(SES_PROPERTY_V1)
ASN1_SEQUENCE(SES_PROPERTY_V1) =
    {
        ASN1_SIMPLE(SES_PROPERTY_V1, type, ASN1_INTEGER),
        ASN1_SIMPLE(SES_PROPERTY_V1, name, ASN1_UTF8STRING),
        ASN1_SEQUENCE_OF(SES_PROPERTY_V1, cert_list, ASN1_OCTET_STRING),
        ASN1_SIMPLE(SES_PROPERTY_V1, create_date, ASN1_UTCTIME),
        ASN1_SIMPLE(SES_PROPERTY_V1, valid_start, ASN1_UTCTIME),
        ASN1_SIMPLE(SES_PROPERTY_V1, valid_end, ASN1_UTCTIME),
} ASN1_SEQUENCE_END(SES_PROPERTY_V1) IMPLEMENT_ASN1_FUNCTIONS(SES_PROPERTY_V1)

        struct SES_SEALINFO_V4 {
    SES_HEADER* header;
    ASN1_IA5STRING* es_id;
    SES_PROPERTY_V4* property;
    SES_PICTURE* picture;
    // Optional: _new leaves it null and the encoder then omits it. Decoding does not hand the
    // extensions out one by one, but their bytes stay in the raw slices and so stay covered by the
    // signature.
    STACK_OF(X509_EXTENSION) * ext_datas;
};
DECLARE_ASN1_FUNCTIONS(SES_SEALINFO_V4)
ASN1_SEQUENCE(SES_SEALINFO_V4) =
    {
        ASN1_SIMPLE(SES_SEALINFO_V4, header, SES_HEADER),
        ASN1_SIMPLE(SES_SEALINFO_V4, es_id, ASN1_IA5STRING),
        ASN1_SIMPLE(SES_SEALINFO_V4, property, SES_PROPERTY_V4),
        ASN1_SIMPLE(SES_SEALINFO_V4, picture, SES_PICTURE),
        ASN1_SEQUENCE_OF_OPT(SES_SEALINFO_V4, ext_datas, X509_EXTENSION),
} ASN1_SEQUENCE_END(SES_SEALINFO_V4) IMPLEMENT_ASN1_FUNCTIONS(SES_SEALINFO_V4)

        struct SES_SEALINFO_V1 {
    // The member names match those of SES_SEALINFO_V4 on purpose of use: fill_seal_info and
    // read_seal_info are templates that reach both types through the same names.
    SES_HEADER* header;
    ASN1_IA5STRING* es_id;
    SES_PROPERTY_V1* property;
    SES_PICTURE* picture;
    STACK_OF(X509_EXTENSION) * ext_datas;
};
DECLARE_ASN1_FUNCTIONS(SES_SEALINFO_V1)
ASN1_SEQUENCE(SES_SEALINFO_V1) =
    {
        ASN1_SIMPLE(SES_SEALINFO_V1, header, SES_HEADER),
        ASN1_SIMPLE(SES_SEALINFO_V1, es_id, ASN1_IA5STRING),
        ASN1_SIMPLE(SES_SEALINFO_V1, property, SES_PROPERTY_V1),
        ASN1_SIMPLE(SES_SEALINFO_V1, picture, SES_PICTURE),
        ASN1_SEQUENCE_OF_OPT(SES_SEALINFO_V1, ext_datas, X509_EXTENSION),
} ASN1_SEQUENCE_END(SES_SEALINFO_V1) IMPLEMENT_ASN1_FUNCTIONS(SES_SEALINFO_V1)

        struct SESEAL_V4 {
    // The four members lie flat in one SEQUENCE. decode_v4 relies on this order: the first is the
    // signed info, and the first three together form the other signed form.
    SES_SEALINFO_V4* info;
    ASN1_OCTET_STRING* cert;
    ASN1_OBJECT* algorithm;
    ASN1_BIT_STRING* signed_value;
};
DECLARE_ASN1_FUNCTIONS(SESEAL_V4)
ASN1_SEQUENCE(SESEAL_V4) =
    {
        ASN1_SIMPLE(SESEAL_V4, info, SES_SEALINFO_V4),
        ASN1_SIMPLE(SESEAL_V4, cert, ASN1_OCTET_STRING),
        ASN1_SIMPLE(SESEAL_V4, algorithm, ASN1_OBJECT),
        ASN1_SIMPLE(SESEAL_V4, signed_value, ASN1_BIT_STRING),
} ASN1_SEQUENCE_END(SESEAL_V4) IMPLEMENT_ASN1_FUNCTIONS(SESEAL_V4)

        struct SES_SIGNINFO_V1 {
    // Certificate, algorithm and signature sit one level deeper than in SESEAL_V4, so decode_v1
    // has to open this element to reach the first two.
    ASN1_OCTET_STRING* cert;
    ASN1_OBJECT* algorithm;
    ASN1_BIT_STRING* sign_data;
};
DECLARE_ASN1_FUNCTIONS(SES_SIGNINFO_V1)
ASN1_SEQUENCE(SES_SIGNINFO_V1) =
    {
        ASN1_SIMPLE(SES_SIGNINFO_V1, cert, ASN1_OCTET_STRING),
        ASN1_SIMPLE(SES_SIGNINFO_V1, algorithm, ASN1_OBJECT),
        ASN1_SIMPLE(SES_SIGNINFO_V1, sign_data, ASN1_BIT_STRING),
} ASN1_SEQUENCE_END(SES_SIGNINFO_V1) IMPLEMENT_ASN1_FUNCTIONS(SES_SIGNINFO_V1)

        struct SESEAL_V1 {
    // Two members here against four in SESEAL_V4, so the same bytes cannot fit both layouts.
    SES_SEALINFO_V1* info;
    SES_SIGNINFO_V1* sign_info;
};
DECLARE_ASN1_FUNCTIONS(SESEAL_V1)
ASN1_SEQUENCE(SESEAL_V1) =
    {
        ASN1_SIMPLE(SESEAL_V1, info, SES_SEALINFO_V1),
        ASN1_SIMPLE(SESEAL_V1, sign_info, SES_SIGNINFO_V1),
} ASN1_SEQUENCE_END(SESEAL_V1) IMPLEMENT_ASN1_FUNCTIONS(SESEAL_V1)

    // The embedded seal is ANY: it keeps the seal's original bytes.
    struct TBS_SIGN_V4 {
    ASN1_INTEGER* version;
    ASN1_TYPE* eseal;
    ASN1_GENERALIZEDTIME* time_info;
    // A BIT STRING used for whole bytes; it is written through set_bits to keep trailing zero
    // bytes.
    ASN1_BIT_STRING* data_hash;
    ASN1_IA5STRING* property_info;
    STACK_OF(X509_EXTENSION) * ext_datas;
};
DECLARE_ASN1_FUNCTIONS(TBS_SIGN_V4)
ASN1_SEQUENCE(TBS_SIGN_V4) =
    {
        ASN1_SIMPLE(TBS_SIGN_V4, version, ASN1_INTEGER),
        ASN1_SIMPLE(TBS_SIGN_V4, eseal, ASN1_ANY),
        ASN1_SIMPLE(TBS_SIGN_V4, time_info, ASN1_GENERALIZEDTIME),
        ASN1_SIMPLE(TBS_SIGN_V4, data_hash, ASN1_BIT_STRING),
        ASN1_SIMPLE(TBS_SIGN_V4, property_info, ASN1_IA5STRING),
        ASN1_SEQUENCE_OF_OPT(TBS_SIGN_V4, ext_datas, X509_EXTENSION),
} ASN1_SEQUENCE_END(TBS_SIGN_V4) IMPLEMENT_ASN1_FUNCTIONS(TBS_SIGN_V4)

        struct SES_SIGNATURE_V4 {
    // Only this member is signed. Certificate and algorithm stand outside it, unlike in the
    // format-1 layout.
    TBS_SIGN_V4* to_sign;
    ASN1_OCTET_STRING* cert;
    ASN1_OBJECT* algorithm;
    ASN1_BIT_STRING* signature;
    // Optional and explicitly tagged [0], so a signature has four or five members. It is accepted
    // when present but not copied into seal_signature.
    ASN1_BIT_STRING* time_stamp;
};
DECLARE_ASN1_FUNCTIONS(SES_SIGNATURE_V4)
ASN1_SEQUENCE(SES_SIGNATURE_V4) =
    {
        ASN1_SIMPLE(SES_SIGNATURE_V4, to_sign, TBS_SIGN_V4),
        ASN1_SIMPLE(SES_SIGNATURE_V4, cert, ASN1_OCTET_STRING),
        ASN1_SIMPLE(SES_SIGNATURE_V4, algorithm, ASN1_OBJECT),
        ASN1_SIMPLE(SES_SIGNATURE_V4, signature, ASN1_BIT_STRING),
        ASN1_EXP_OPT(SES_SIGNATURE_V4, time_stamp, ASN1_BIT_STRING, 0),
} ASN1_SEQUENCE_END(SES_SIGNATURE_V4) IMPLEMENT_ASN1_FUNCTIONS(SES_SIGNATURE_V4)

        struct TBS_SIGN_V1 {
    ASN1_INTEGER* version;
    ASN1_TYPE* eseal;
    // Not an ASN.1 time type, so the template cannot check the content; loose_time does that when
    // decoding.
    ASN1_BIT_STRING* time_info;
    ASN1_BIT_STRING* data_hash;
    ASN1_IA5STRING* property_info;
    // Certificate and algorithm are part of the signed bytes in this layout, so both must be known
    // before encode_to_sign is called.
    ASN1_OCTET_STRING* cert;
    ASN1_OBJECT* algorithm;
};
DECLARE_ASN1_FUNCTIONS(TBS_SIGN_V1)
ASN1_SEQUENCE(TBS_SIGN_V1) =
    {
        ASN1_SIMPLE(TBS_SIGN_V1, version, ASN1_INTEGER),
        ASN1_SIMPLE(TBS_SIGN_V1, eseal, ASN1_ANY),
        ASN1_SIMPLE(TBS_SIGN_V1, time_info, ASN1_BIT_STRING),
        ASN1_SIMPLE(TBS_SIGN_V1, data_hash, ASN1_BIT_STRING),
        ASN1_SIMPLE(TBS_SIGN_V1, property_info, ASN1_IA5STRING),
        ASN1_SIMPLE(TBS_SIGN_V1, cert, ASN1_OCTET_STRING),
        ASN1_SIMPLE(TBS_SIGN_V1, algorithm, ASN1_OBJECT),
} ASN1_SEQUENCE_END(TBS_SIGN_V1) IMPLEMENT_ASN1_FUNCTIONS(TBS_SIGN_V1)

        struct SES_SIGNATURE_V1 {
    TBS_SIGN_V1* to_sign;
    ASN1_BIT_STRING* signature;
};
DECLARE_ASN1_FUNCTIONS(SES_SIGNATURE_V1)
ASN1_SEQUENCE(SES_SIGNATURE_V1) =
    {
        ASN1_SIMPLE(SES_SIGNATURE_V1, to_sign, TBS_SIGN_V1),
        ASN1_SIMPLE(SES_SIGNATURE_V1, signature, ASN1_BIT_STRING),
} ASN1_SEQUENCE_END(SES_SIGNATURE_V1) IMPLEMENT_ASN1_FUNCTIONS(SES_SIGNATURE_V1)

        template <class T, void (*F)(T*)>
        using owned = std::unique_ptr<T, ossl_free<F>>;

using seal_v4_ptr = owned<SESEAL_V4, SESEAL_V4_free>;
using seal_v1_ptr = owned<SESEAL_V1, SESEAL_V1_free>;
using sealinfo_v4_ptr = owned<SES_SEALINFO_V4, SES_SEALINFO_V4_free>;
using sealinfo_v1_ptr = owned<SES_SEALINFO_V1, SES_SEALINFO_V1_free>;
using cert_info_list_ptr = owned<CERT_INFO_LIST, CERT_INFO_LIST_free>;
using cert_digest_list_ptr = owned<CERT_DIGEST_LIST, CERT_DIGEST_LIST_free>;
using signature_v4_ptr = owned<SES_SIGNATURE_V4, SES_SIGNATURE_V4_free>;
using signature_v1_ptr = owned<SES_SIGNATURE_V1, SES_SIGNATURE_V1_free>;
using tbs_v4_ptr = owned<TBS_SIGN_V4, TBS_SIGN_V4_free>;
using tbs_v1_ptr = owned<TBS_SIGN_V1, TBS_SIGN_V1_free>;

}  // namespace asn1

namespace {

using namespace asn1;

// d2i over exactly `length` bytes; bytes after the object refuse it.
template <class T>
T* d2i_exact(T* (*d2i)(T**, const unsigned char**, long), void (*free_fn)(T*), const uint8_t* der,
             size_t length) {
    // The d2i functions take the length as a long, which is 32 bits on some platforms, so a larger
    // size_t must be refused before the cast.
    if (der == nullptr || length == 0 || length > static_cast<size_t>(LONG_MAX)) return nullptr;
    const unsigned char* p = der;
    // d2i moves p behind what it consumed, and the comparison below finds leftover bytes. For a
    // 10-byte object in 12 bytes p stops at der + 10, and the object is freed and refused.
    T* v = d2i(nullptr, &p, static_cast<long>(length));
    // A failed decode is an ordinary outcome, for instance when one layout is tried before the
    // other, so its errors must not stay queued.
    ERR_clear_error();
    if (v != nullptr && p != der + length) {
        free_fn(v);
        return nullptr;
    }
    return v;
}

template <class T>
bool i2d_bytes(int (*i2d)(const T*, unsigned char**), const T* v, bytes* out) {
    // Starting from null makes i2d allocate the buffer itself; it is copied and must go back
    // through OPENSSL_free.
    unsigned char* buf = nullptr;
    const int n = i2d(v, &buf);
    if (n <= 0) {
        ERR_clear_error();
        return false;
    }
    out->assign(buf, buf + n);
    OPENSSL_free(buf);
    return true;
}

bytes string_bytes(const ASN1_STRING* s) {
    if (s == nullptr) return {};
    const unsigned char* p = ASN1_STRING_get0_data(s);
    return bytes(p, p + ASN1_STRING_length(s));
}

std::string string_text(const ASN1_STRING* s) {
    bytes b = string_bytes(s);
    return std::string(b.begin(), b.end());
}

bool integer_value(const ASN1_INTEGER* i, long* out) {
    int64_t v = 0;
    // OpenSSL reads the integer into 64 bits. The range test matters where long has only 32:
    // 3000000000 would otherwise change its value in the cast.
    if (i == nullptr || ASN1_INTEGER_get_int64(&v, i) != 1 || v < LONG_MIN || v > LONG_MAX) {
        ERR_clear_error();
        return false;
    }
    *out = static_cast<long>(v);
    return true;
}

std::string oid_text(const ASN1_OBJECT* obj) {
    char buf[128];
    // The last argument asks for dotted numbers rather than a name, so the result can be compared
    // with the OID constants.
    const int n = OBJ_obj2txt(buf, sizeof buf, obj, 1);
    // The return value is the length the full text needs. At 128 or more the buffer holds a
    // cut-off OID, so an empty string is returned instead.
    if (n <= 0 || n >= static_cast<int>(sizeof buf)) return std::string();
    return buf;
}

bool set_string(ASN1_STRING* s, const std::string& text) {
    // The length is passed explicitly, so a zero byte inside the text does not end it.
    return ASN1_STRING_set(s, text.data(), static_cast<int>(text.size())) == 1;
}

bool set_bytes(ASN1_STRING* s, const bytes& b) {
    return ASN1_STRING_set(s, b.data(), static_cast<int>(b.size())) == 1;
}

// A BIT STRING of whole bytes: without the flag OpenSSL would drop trailing
// zero bytes from a hash or a signature.
bool set_bits(ASN1_BIT_STRING* s, const bytes& b) {
    if (!set_bytes(s, b)) return false;
    // The low three flag bits hold the number of unused bits, 0 for whole bytes.
    // ASN1_STRING_FLAG_BITS_LEFT makes the encoder use that number; otherwise a 32-byte hash
    // ending in 0x00 would be written as 31 bytes.
    s->flags &= ~0x07L;
    s->flags |= ASN1_STRING_FLAG_BITS_LEFT;
    return true;
}

bool set_oid(ASN1_OBJECT** slot, const std::string& dotted) {
    ASN1_OBJECT* obj = OBJ_txt2obj(dotted.c_str(), 1);
    if (obj == nullptr) {
        ERR_clear_error();
        return false;
    }
    // The old object is freed only after the new OID parsed, so a failure leaves the slot valid.
    // In a fresh template the slot holds one of OpenSSL's static objects, for which this free does
    // nothing.
    ASN1_OBJECT_free(*slot);
    *slot = obj;
    return true;
}

bool set_any_sequence(ASN1_TYPE* any, const bytes& der) {
    // For a SEQUENCE inside ANY, OpenSSL keeps the complete element with tag and length and writes
    // it out unchanged. `der` must therefore be a whole SEQUENCE, not just its content.
    ASN1_STRING* s = ASN1_STRING_type_new(V_ASN1_SEQUENCE);
    if (s == nullptr || !set_bytes(s, der)) {
        ASN1_STRING_free(s);
        return false;
    }
    // The ANY owns the string from here on, so it is freed only on the failure path above.
    ASN1_TYPE_set(any, V_ASN1_SEQUENCE, s);
    return true;
}

bytes any_sequence(const ASN1_TYPE* any) {
    // Empty means that the ANY holds something other than a SEQUENCE. An empty SEQUENCE still
    // gives its two header bytes, 30 00.
    if (any == nullptr || any->type != V_ASN1_SEQUENCE) return {};
    return string_bytes(any->value.sequence);
}

// The raw TLVs inside a constructed TLV that fills `length` bytes.
bool top_children(const uint8_t* der, size_t length, std::vector<der::tlv>* out) {
    der::tlv top;
    // The element must fill the input and its children must fill the element, so no byte is left
    // unaccounted for at these two levels.
    return der::read_exact(der, length, &top) && top.is_universal(der::kSequence) && top.constructed &&
           der::children(top, out);
}

bytes raw(const der::tlv& t) {
    // Tag and length are included, because signatures cover whole elements.
    return bytes(t.start, t.start + t.total_length());
}

// Joins elements that need not be neighbours in the input and puts a fresh header before them.
// Parts of 200, 500 and 12 bytes give 712 bytes of content, so the header is 30 82 02 C8. The
// order of the arguments matters, since the result is what the signature is checked against.
bytes sequence_of(std::initializer_list<const der::tlv*> parts) {
    bytes content;
    for (const der::tlv* t : parts) content.insert(content.end(), t->start, t->start + t->total_length());
    return der::wrap(0x30, content);
}

bool time_seconds(const ASN1_TIME* t, int64_t* out) {
    return asn1_time_seconds(t, out);
}

// timeInfo of a format-1 signature: a BIT STRING holding a time as text
// ("YYMMDDhhmmssZ" or "YYYYMMDDhhmmssZ") or as the DER of a UTCTime or
// GeneralizedTime; makers differ.
bool loose_time(const bytes& b, int64_t* out) {
    // The two time tags are 23 and 24 as bytes, while a time in text form starts with an ASCII
    // digit (48 to 57), so the first byte tells the forms apart.
    if (!b.empty() && (b[0] == V_ASN1_UTCTIME || b[0] == V_ASN1_GENERALIZEDTIME)) {
        const unsigned char* p = b.data();
        ASN1_TIME* t = d2i_ASN1_TIME(nullptr, &p, static_cast<long>(b.size()));
        ERR_clear_error();
        // Bytes after the time refuse the DER reading; the text reading below is then tried on the
        // same bytes.
        bool ok = t != nullptr && p == b.data() + b.size() && time_seconds(t, out);
        ASN1_TIME_free(t);
        if (ok) return true;
    }
    std::string text(b.begin(), b.end());
    ASN1_TIME* t = ASN1_TIME_new();
    // ASN1_TIME_set_string takes both the two-digit and the four-digit year form, so one call
    // serves both texts.
    bool ok = t != nullptr && ASN1_TIME_set_string(t, text.c_str()) == 1 && time_seconds(t, out);
    ERR_clear_error();
    ASN1_TIME_free(t);
    return ok;
}

bool set_generalized(ASN1_GENERALIZEDTIME* t, int64_t seconds) {
    // The adj functions write into the given object; null as the answer means that the time cannot
    // be expressed in that type.
    return ASN1_GENERALIZEDTIME_adj(t, static_cast<time_t>(seconds), 0, 0) != nullptr;
}

bool set_utc(ASN1_UTCTIME* t, int64_t seconds) {
    return ASN1_UTCTIME_adj(t, static_cast<time_t>(seconds), 0, 0) != nullptr;
}

bool fill_header(SES_HEADER* h, long version, const std::string& vid) {
    return set_string(h->id, "ES") && ASN1_INTEGER_set(h->version, version) == 1 && set_string(h->vid, vid);
}

bool push_certificates(STACK_OF(ASN1_OCTET_STRING) * list, const std::vector<bytes>& certificates) {
    for (const bytes& c : certificates) {
        ASN1_OCTET_STRING* o = ASN1_OCTET_STRING_new();
        // A successful push hands the string to the list. On failure only the current one is freed
        // here, as those pushed before are freed with the list.
        if (o == nullptr || !set_bytes(o, c) || !sk_ASN1_OCTET_STRING_push(list, o)) {
            ASN1_OCTET_STRING_free(o);
            return false;
        }
    }
    return true;
}

bool fill_picture(SES_PICTURE* p, const seal_spec& spec) {
    return set_string(p->type, spec.picture_type) && set_bytes(p->data, spec.picture) &&
           ASN1_INTEGER_set(p->width, spec.width_mm) == 1 && ASN1_INTEGER_set(p->height, spec.height_mm) == 1;
}

// The members both layouts of the seal info share; the caller fills the
// certificate list and the times.
template <class Info>
bool fill_seal_info(Info* info, long header_version, const seal_spec& spec) {
    // The type of prop follows from Info. The function touches only members that both property
    // types have under the same name and type.
    auto* prop = info->property;
    return fill_header(info->header, header_version, spec.vid) && set_string(info->es_id, spec.es_id) &&
           ASN1_INTEGER_set(prop->type, spec.type) == 1 &&
           ASN1_STRING_set(prop->name, spec.name.data(), static_cast<int>(spec.name.size())) == 1 &&
           fill_picture(info->picture, spec);
}

// Replaces *slot with the object decoded from `der` (exactly).
template <class T>
bool replace_with_decoded(T** slot, T* (*d2i)(T**, const unsigned char**, long), void (*free_fn)(T*),
                          const bytes& der) {
    // Decoding comes first: if it fails, *slot still holds its old object and the enclosing
    // structure can be freed as usual.
    T* v = d2i_exact(d2i, free_fn, der.data(), der.size());
    if (v == nullptr) return false;
    free_fn(*slot);
    *slot = v;
    return true;
}

bool read_picture(const SES_PICTURE* p, seal* out) {
    out->picture_type = string_text(p->type);
    out->picture = string_bytes(p->data);
    // Text and picture are copied before the numbers are checked, so *out may be partly filled
    // when the answer is false; the decoders pass a local for that reason.
    return integer_value(p->width, &out->width_mm) && integer_value(p->height, &out->height_mm);
}

bool read_header(const SES_HEADER* h, const ASN1_IA5STRING* es_id, seal* out) {
    out->header_id = string_text(h->id);
    out->vid = string_text(h->vid);
    out->es_id = string_text(es_id);
    return out->header_id == "ES" && integer_value(h->version, &out->version);
}

void read_certificates(const STACK_OF(ASN1_OCTET_STRING) * list, seal* out) {
    // OpenSSL answers -1 for a null list, so the loop then does not run. Entries are appended, so
    // the seal must start out empty.
    for (int i = 0; i < sk_ASN1_OCTET_STRING_num(list); ++i)
        out->certificates.push_back(string_bytes(sk_ASN1_OCTET_STRING_value(list, i)));
}

// The members both layouts of the seal info share (they differ in the
// certificate list and the kind of time).
template <class Info>
bool read_seal_info(const Info* info, seal* out) {
    const auto* prop = info->property;
    // The name is copied without a check; the header, the type, the three times and the picture
    // sizes can each refuse the seal.
    out->name = string_text(prop->name);
    return read_header(info->header, info->es_id, out) && integer_value(prop->type, &out->type) &&
           time_seconds(prop->create_date, &out->create_date) &&
           time_seconds(prop->valid_start, &out->valid_start) &&
           time_seconds(prop->valid_end, &out->valid_end) && read_picture(info->picture, out);
}

void read_maker(const ASN1_OCTET_STRING* cert, const ASN1_OBJECT* algorithm, const ASN1_BIT_STRING* signature,
                seal* out) {
    out->maker_certificate = string_bytes(cert);
    out->sign_algorithm = oid_text(algorithm);
    out->maker_signature = string_bytes(signature);
}

bool decode_v4(const uint8_t* der, size_t length, seal* out) {
    // The template settles whether the bytes have this layout at all. The walker then reads the
    // same bytes again for the slices, because a template object does not give the position of its
    // members.
    seal_v4_ptr s(d2i_exact(d2i_SESEAL_V4, SESEAL_V4_free, der, length));
    if (!s) return false;
    std::vector<der::tlv> parts;
    if (!top_children(der, length, &parts) || parts.size() != 4) return false;
    seal r;
    r.format = kFormatV4;
    r.der.assign(der, der + length);
    // Kept as a slice of the input: the maker signed these bytes, and encoding the decoded values
    // again could give others.
    r.signed_info = raw(parts[0]);
    // Info, certificate and algorithm without the signature, the second form
    // verify_maker_signature tries for this layout.
    r.signed_sequence = sequence_of({&parts[0], &parts[1], &parts[2]});
    const SES_PROPERTY_V4* prop = s->info->property;
    long list_type = 0;
    if (!read_seal_info(s->info, &r) || !integer_value(prop->cert_list_type, &list_type)) return false;
    // The second decoding step: the template left the list as raw bytes, and only the list type
    // read above says how to take them apart.
    const bytes list = any_sequence(prop->cert_list);
    // Also refuses a list that is not a SEQUENCE.
    if (list.empty()) return false;
    if (list_type == kCertList) {
        cert_info_list_ptr certs(
            d2i_exact(d2i_CERT_INFO_LIST, CERT_INFO_LIST_free, list.data(), list.size()));
        if (!certs) return false;
        read_certificates(certs.get(), &r);
    } else if (list_type == kCertDigestList) {
        cert_digest_list_ptr digests(
            d2i_exact(d2i_CERT_DIGEST_LIST, CERT_DIGEST_LIST_free, list.data(), list.size()));
        if (!digests) return false;
        for (int i = 0; i < sk_CERT_DIGEST_OBJ_num(digests.get()); ++i) {
            const CERT_DIGEST_OBJ* d = sk_CERT_DIGEST_OBJ_value(digests.get(), i);
            r.digests.push_back({string_text(d->type), string_bytes(d->value)});
        }
    } else {
        return false;
    }
    // Set after the branches have limited the value to one of two constants, so narrowing it to
    // int loses nothing. The finished seal is moved out only after this, so *out stays untouched
    // on failure.
    r.cert_list_type = static_cast<int>(list_type);
    read_maker(s->cert, s->algorithm, s->signed_value, &r);
    *out = std::move(r);
    return true;
}

bool decode_v1(const uint8_t* der, size_t length, seal* out) {
    seal_v1_ptr s(d2i_exact(d2i_SESEAL_V1, SESEAL_V1_free, der, length));
    if (!s) return false;
    std::vector<der::tlv> parts, sign_parts;
    // The outer SEQUENCE holds the info and the sign info; the latter has to be opened as well,
    // since its certificate and algorithm belong to the signed bytes.
    if (!top_children(der, length, &parts) || parts.size() != 2 || !der::children(parts[1], &sign_parts) ||
        sign_parts.size() != 3)
        return false;
    seal r;
    r.format = kFormat2014;
    r.der.assign(der, der + length);
    r.signed_info = raw(parts[0]);
    // The third element of the sign info, the signature, is left out because it cannot cover
    // itself. The result has the same shape as in decode_v4, so one verifier serves both layouts.
    r.signed_sequence = sequence_of({&parts[0], &sign_parts[0], &sign_parts[1]});
    if (!read_seal_info(s->info, &r)) return false;
    r.cert_list_type = kCertList;
    read_certificates(s->info->property->cert_list, &r);
    read_maker(s->sign_info->cert, s->sign_info->algorithm, s->sign_info->sign_data, &r);
    *out = std::move(r);
    return true;
}

// What both layouts of a seal signature share: the bytes, toSign and the
// embedded seal as they stand, the version, data hash and property.
template <class Tbs>
bool read_signature_common(int format, const uint8_t* der, size_t length, const der::tlv& to_sign,
                           const der::tlv& eseal, const Tbs* tbs, seal_signature* out) {
    // The embedded seal is copied as a raw slice, so a caller can pass it to decode_seal and
    // compare it byte for byte with another seal.
    out->format = format;
    out->der.assign(der, der + length);
    out->to_sign = raw(to_sign);
    out->embedded_seal = raw(eseal);
    out->data_hash = string_bytes(tbs->data_hash);
    out->property = string_text(tbs->property_info);
    return integer_value(tbs->version, &out->version);
}

bool decode_signature_v4(const uint8_t* der, size_t length, seal_signature* out) {
    signature_v4_ptr s(d2i_exact(d2i_SES_SIGNATURE_V4, SES_SIGNATURE_V4_free, der, length));
    if (!s) return false;
    std::vector<der::tlv> parts, tbs_parts;
    // Four members, or five with a time stamp; toSign has five, or six with extensions. Index 1 of
    // toSign is the embedded seal, which must be a SEQUENCE.
    if (!top_children(der, length, &parts) || parts.size() < 4 || !der::children(parts[0], &tbs_parts) ||
        tbs_parts.size() < 5 || !tbs_parts[1].is_universal(der::kSequence))
        return false;
    seal_signature r;
    const TBS_SIGN_V4* tbs = s->to_sign;
    if (!read_signature_common(kFormatV4, der, length, parts[0], tbs_parts[1], tbs, &r) ||
        !time_seconds(tbs->time_info, &r.time))
        return false;
    r.signer_certificate = string_bytes(s->cert);
    r.sign_algorithm = oid_text(s->algorithm);
    r.signature = string_bytes(s->signature);
    *out = std::move(r);
    return true;
}

bool decode_signature_v1(const uint8_t* der, size_t length, seal_signature* out) {
    signature_v1_ptr s(d2i_exact(d2i_SES_SIGNATURE_V1, SES_SIGNATURE_V1_free, der, length));
    if (!s) return false;
    std::vector<der::tlv> parts, tbs_parts;
    // This layout has no optional members, so the counts must be exact: two outside and seven in
    // toSign.
    if (!top_children(der, length, &parts) || parts.size() != 2 || !der::children(parts[0], &tbs_parts) ||
        tbs_parts.size() != 7 || !tbs_parts[1].is_universal(der::kSequence))
        return false;
    seal_signature r;
    const TBS_SIGN_V1* tbs = s->to_sign;
    if (!read_signature_common(kFormat2014, der, length, parts[0], tbs_parts[1], tbs, &r) ||
        !loose_time(string_bytes(tbs->time_info), &r.time))
        return false;
    // Taken from toSign here, while decode_signature_v4 finds certificate and algorithm beside it.
    r.signer_certificate = string_bytes(tbs->cert);
    r.sign_algorithm = oid_text(tbs->algorithm);
    r.signature = string_bytes(s->signature);
    *out = std::move(r);
    return true;
}

x509_ptr x509_of(const bytes& der) {
    // Null unless the bytes are exactly one certificate; data after it is refused too.
    return x509_ptr(d2i_exact(d2i_X509, X509_free, der.data(), der.size()));
}

}  // namespace

bool decode_seal(const uint8_t* der, size_t length, seal* out) {
    // The order does not affect the result, because the layouts need four and two members. If the
    // first decoder fails it has not touched *out, so the second starts clean.
    return decode_v4(der, length, out) || decode_v1(der, length, out);
}

bool decode_seal_signature(const uint8_t* der, size_t length, seal_signature* out) {
    // At least four outer members are needed for the first layout and exactly two for the second,
    // so at most one of them accepts.
    return decode_signature_v4(der, length, out) || decode_signature_v1(der, length, out);
}

// An empty string means that the key cannot be used, for example an EC key on a curve other than
// SM2; make_seal stops on it.
std::string sign_algorithm_for(const EVP_PKEY* key) {
    if (is_sm2_key(key)) return kOidSm2WithSm3;
    if (is_rsa_key(key)) return kOidSha256WithRsa;
    return std::string();
}

int verify_with_algorithm(EVP_PKEY* key, const std::string& algorithm, const uint8_t* data, size_t length,
                          const bytes& signature) {
    if (key == nullptr || signature.empty()) return -1;
    if (algorithm == kOidSm2WithSm3) {
        // The algorithm text and the key reach this function separately, so their agreement is
        // checked. A mismatch is -1, could not check, rather than 0, a wrong signature.
        if (!is_sm2_key(key)) return -1;
        return verify_bytes(key, EVP_sm3(), data, length, signature.data(), signature.size());
    }
    if (algorithm == kOidSha256WithRsa) {
        if (!is_rsa_key(key)) return -1;
        return verify_bytes(key, EVP_sha256(), data, length, signature.data(), signature.size());
    }
    return -1;
}

bool sign_for_algorithm(EVP_PKEY* key, const uint8_t* data, size_t length, bytes* signature) {
    if (!is_sm2_key(key) && !is_rsa_key(key)) return false;
    std::vector<unsigned char> sig;
    // The default digest is SM3 for SM2 keys and SHA-256 for RSA keys, which matches the OIDs from
    // sign_algorithm_for and the digests in verify_with_algorithm. The three must be changed
    // together.
    if (!sign_bytes(key, default_digest_for(key), data, length, &sig)) {
        ERR_clear_error();
        return false;
    }
    signature->assign(sig.begin(), sig.end());
    return true;
}

int verify_maker_signature(const seal& s) {
    x509_ptr cert = x509_of(s.maker_certificate);
    if (!cert) return -1;
    // Borrowed from cert and not to be freed. It is null when the public key cannot be read, which
    // verify_with_algorithm answers with -1.
    EVP_PKEY* key = X509_get0_pubkey(cert.get());
    ERR_clear_error();
    const bytes& sequence = s.signed_sequence;
    if (s.format == kFormatV4) {
        const int rc = verify_with_algorithm(key, s.sign_algorithm, s.signed_info.data(),
                                             s.signed_info.size(), s.maker_signature);
        // Only 0 moves on to the longer form: a seal of this layout may be signed over the info
        // alone or over the SEQUENCE. 1 is already the answer, and -1 would come out the same
        // again.
        if (rc != 0) return rc;
    }
    return verify_with_algorithm(key, s.sign_algorithm, sequence.data(), sequence.size(), s.maker_signature);
}

bytes make_seal(const seal_spec& spec, EVP_PKEY* maker_key, std::string* error) {
    // The one exit for failures: it sets the reason, empties OpenSSL's error queue and returns
    // empty bytes, by which the caller recognizes a failure.
    auto failed = [&](const char* why) {
        if (error != nullptr) *error = why;
        ERR_clear_error();
        return bytes();
    };
    const std::string algorithm = sign_algorithm_for(maker_key);
    if (algorithm.empty()) return failed("the maker key is neither SM2 nor RSA");
    if (spec.format != kFormatV4 && spec.format != kFormat2014) return failed("unknown seal format");
    if (spec.format == kFormat2014 && spec.cert_list_type != kCertList)
        return failed("a format-1 seal lists certificates only");

    bytes info_der;
    if (spec.format == kFormatV4) {
        sealinfo_v4_ptr info(SES_SEALINFO_V4_new());
        if (!info) return failed("out of memory");
        SES_PROPERTY_V4* prop = info->property;
        bytes list;
        if (spec.cert_list_type == kCertList) {
            // The list is encoded on its own first, because the property can hold it only as
            // finished bytes inside ANY.
            cert_info_list_ptr certs(CERT_INFO_LIST_new());
            if (!certs || !push_certificates(certs.get(), spec.certificates)) return failed("out of memory");
            if (!i2d_bytes(i2d_CERT_INFO_LIST, certs.get(), &list)) return failed("cannot encode the list");
        } else if (spec.cert_list_type == kCertDigestList) {
            cert_digest_list_ptr digests(CERT_DIGEST_LIST_new());
            for (const cert_digest& d : spec.digests) {
                CERT_DIGEST_OBJ* o = CERT_DIGEST_OBJ_new();
                // As with the certificates, the list owns an entry after the push, and an entry
                // that did not get that far is freed here.
                if (o == nullptr || !set_string(o->type, d.name) || !set_bytes(o->value, d.value) ||
                    !sk_CERT_DIGEST_OBJ_push(digests.get(), o)) {
                    CERT_DIGEST_OBJ_free(o);
                    return failed("out of memory");
                }
            }
            if (!i2d_bytes(i2d_CERT_DIGEST_LIST, digests.get(), &list))
                return failed("cannot encode the list");
        } else {
            return failed("unknown certificate list type");
        }
        // 4 is the header version; the list type is written next to the list so that the two
        // agree.
        if (!fill_seal_info(info.get(), 4, spec) ||
            ASN1_INTEGER_set(prop->cert_list_type, spec.cert_list_type) != 1 ||
            !set_any_sequence(prop->cert_list, list) ||
            !set_generalized(prop->create_date, spec.create_date) ||
            !set_generalized(prop->valid_start, spec.valid_start) ||
            !set_generalized(prop->valid_end, spec.valid_end))
            return failed("cannot fill the seal info");
        if (!i2d_bytes(i2d_SES_SEALINFO_V4, info.get(), &info_der))
            return failed("cannot encode the seal info");
    } else {
        sealinfo_v1_ptr info(SES_SEALINFO_V1_new());
        if (!info) return failed("out of memory");
        SES_PROPERTY_V1* prop = info->property;
        // _new has already created this list, as it is not optional, so the certificates go
        // straight into it.
        if (!push_certificates(prop->cert_list, spec.certificates)) return failed("out of memory");
        if (!fill_seal_info(info.get(), 2, spec) || !set_utc(prop->create_date, spec.create_date) ||
            !set_utc(prop->valid_start, spec.valid_start) || !set_utc(prop->valid_end, spec.valid_end))
            return failed("cannot fill the seal info");
        if (!i2d_bytes(i2d_SES_SEALINFO_V1, info.get(), &info_der))
            return failed("cannot encode the seal info");
    }

    // What the maker signs: the seal info, or SEQUENCE { info, cert, alg }.
    bytes cert_tlv, alg_tlv;
    {
        // Certificate and algorithm are encoded here just as they will stand in the seal. A
        // decoder that cuts them out of the finished seal then arrives at the same signed bytes.
        asn1_octet_ptr cert(ASN1_OCTET_STRING_new());
        asn1_object_ptr alg(OBJ_txt2obj(algorithm.c_str(), 1));
        if (!cert || !alg || !set_bytes(cert.get(), spec.maker_certificate) ||
            !i2d_bytes(i2d_ASN1_OCTET_STRING, cert.get(), &cert_tlv))
            return failed("cannot encode the maker certificate");
        unsigned char* buf = nullptr;
        const int n = i2d_ASN1_OBJECT(alg.get(), &buf);
        if (n <= 0) return failed("cannot encode the algorithm");
        alg_tlv.assign(buf, buf + n);
        OPENSSL_free(buf);
    }
    // The order info, certificate, algorithm must match the calls to sequence_of in the two seal
    // decoders.
    bytes content = info_der;
    content.insert(content.end(), cert_tlv.begin(), cert_tlv.end());
    content.insert(content.end(), alg_tlv.begin(), alg_tlv.end());
    const bytes sequence = der::wrap(0x30, content);
    // Format 1 is signed over the SEQUENCE in every case; for the other layout the spec chooses,
    // and verify_maker_signature accepts both forms.
    const bool whole = spec.format == kFormat2014 || spec.format2_signs_sequence;
    const bytes& covered = whole ? sequence : info_der;
    bytes signature;
    if (!sign_for_algorithm(maker_key, covered.data(), covered.size(), &signature))
        return failed("the maker key cannot sign");

    // The seal around the info's own bytes (decoded once more into the
    // template, whose re-encoding of DER input is the same bytes).
    bytes out;
    if (spec.format == kFormatV4) {
        seal_v4_ptr s(SESEAL_V4_new());
        // The signature covers info_der, so the seal is built from those bytes and not from the
        // first template object, which is gone by now.
        if (!s || !replace_with_decoded(&s->info, d2i_SES_SEALINFO_V4, SES_SEALINFO_V4_free, info_der))
            return failed("cannot rebuild the seal info");
        if (!set_bytes(s->cert, spec.maker_certificate) || !set_oid(&s->algorithm, algorithm) ||
            !set_bits(s->signed_value, signature) || !i2d_bytes(i2d_SESEAL_V4, s.get(), &out))
            return failed("cannot encode the seal");
    } else {
        seal_v1_ptr s(SESEAL_V1_new());
        if (!s || !replace_with_decoded(&s->info, d2i_SES_SEALINFO_V1, SES_SEALINFO_V1_free, info_der))
            return failed("cannot rebuild the seal info");
        // The same three values as in the other branch, but inside sign_info, where this layout
        // keeps them.
        if (!set_bytes(s->sign_info->cert, spec.maker_certificate) ||
            !set_oid(&s->sign_info->algorithm, algorithm) || !set_bits(s->sign_info->sign_data, signature) ||
            !i2d_bytes(i2d_SESEAL_V1, s.get(), &out))
            return failed("cannot encode the seal");
    }
    return out;
}

// Builds the bytes the signer has to sign. The certificate and the algorithm are used only for
// format 1, where they are part of them. The answer is empty for an unknown format and after a
// failure.
bytes encode_to_sign(int format, const bytes& seal_der, int64_t time, const bytes& data_hash,
                     const std::string& property, const bytes& signer_certificate,
                     const std::string& sign_algorithm) {
    bytes out;
    if (format == kFormatV4) {
        tbs_v4_ptr tbs(TBS_SIGN_V4_new());
        // The seal goes in as finished bytes, so its own signature stays valid.
        if (!tbs || ASN1_INTEGER_set(tbs->version, 4) != 1 || !set_any_sequence(tbs->eseal, seal_der) ||
            !set_generalized(tbs->time_info, time) || !set_bits(tbs->data_hash, data_hash) ||
            !set_string(tbs->property_info, property) || !i2d_bytes(i2d_TBS_SIGN_V4, tbs.get(), &out))
            out.clear();
    } else if (format == kFormat2014) {
        tbs_v1_ptr tbs(TBS_SIGN_V1_new());
        const std::string utc = format_utc_text(time);
        // The text must have the 15 characters of YYYYMMDDhhmmssZ, since the first two are cut off
        // by position: 20240131093000Z becomes 240131093000Z, which loose_time reads back as text.
        if (!tbs || utc.size() != 15 || ASN1_INTEGER_set(tbs->version, 1) != 1 ||
            !set_any_sequence(tbs->eseal, seal_der) ||
            !set_bits(tbs->time_info, bytes(utc.begin() + 2, utc.end())) ||  // UTCTime text, YYMMDDhhmmssZ
            !set_bits(tbs->data_hash, data_hash) || !set_string(tbs->property_info, property) ||
            !set_bytes(tbs->cert, signer_certificate) || !set_oid(&tbs->algorithm, sign_algorithm) ||
            !i2d_bytes(i2d_TBS_SIGN_V1, tbs.get(), &out))
            out.clear();
    }
    ERR_clear_error();
    return out;
}

// The last step: puts the signature beside the toSign bytes it was made over. Certificate and
// algorithm are written here for kFormatV4 only; format 1 already carries them inside to_sign, and
// these two arguments are then ignored.
bytes encode_seal_signature(int format, const bytes& to_sign, const bytes& signer_certificate,
                            const std::string& sign_algorithm, const bytes& signature) {
    bytes out;
    if (format == kFormatV4) {
        signature_v4_ptr s(SES_SIGNATURE_V4_new());
        // to_sign must be output of encode_to_sign for the same format. It is decoded into the
        // template and encoded again with the whole, and the signature holds only if that gives
        // the same bytes.
        if (!s || !replace_with_decoded(&s->to_sign, d2i_TBS_SIGN_V4, TBS_SIGN_V4_free, to_sign) ||
            !set_bytes(s->cert, signer_certificate) || !set_oid(&s->algorithm, sign_algorithm) ||
            !set_bits(s->signature, signature) || !i2d_bytes(i2d_SES_SIGNATURE_V4, s.get(), &out))
            out.clear();
    } else if (format == kFormat2014) {
        signature_v1_ptr s(SES_SIGNATURE_V1_new());
        if (!s || !replace_with_decoded(&s->to_sign, d2i_TBS_SIGN_V1, TBS_SIGN_V1_free, to_sign) ||
            !set_bits(s->signature, signature) || !i2d_bytes(i2d_SES_SIGNATURE_V1, s.get(), &out))
            out.clear();
    }
    ERR_clear_error();
    return out;
}

// Accepts a name or a dotted OID, compared exactly, so "sha256" in lower case gives null.
const EVP_MD* digest_named(const std::string& name) {
    if (name == "SM3" || name == "1.2.156.10197.1.401") return EVP_sm3();
    if (name == "SHA-256" || name == "SHA256" || name == "2.16.840.1.101.3.4.2.1") return EVP_sha256();
    if (name == "SHA-1" || name == "SHA1" || name == "1.3.14.3.2.26") return EVP_sha1();
    return nullptr;
}

bool seal_lists_certificate(const seal& s, const bytes& certificate_der) {
    if (s.cert_list_type == kCertList) {
        // Compares the complete DER, so a renewed certificate with the same key and subject does
        // not match.
        for (const bytes& c : s.certificates)
            if (c == certificate_der) return true;
        return false;
    }
    if (s.cert_list_type != kCertDigestList) return false;
    for (const cert_digest& d : s.digests) {
        const EVP_MD* md = digest_named(d.name);
        // An entry with an unknown digest cannot match but does not end the search; a later entry
        // may still fit.
        if (md == nullptr) continue;
        unsigned char out[EVP_MAX_MD_SIZE];
        unsigned int n = 0;
        if (EVP_Digest(certificate_der.data(), certificate_der.size(), out, &n, md, nullptr) != 1) continue;
        // The length is compared first: it keeps memcmp within the stored value and refuses a
        // shortened digest whose bytes all agree.
        if (d.value.size() == n && std::memcmp(d.value.data(), out, n) == 0) return true;
    }
    return false;
}

}  // namespace quenz::platform::ses
