// Certificate objects, their extensions and bit strings. The certificate
// object itself is the one the cryptographic library shares
// (cert_object.h); this file only adds the utility library's view of it.
#include <openssl/asn1.h>
#include <openssl/err.h>
#include <openssl/objects.h>
#include <openssl/x509.h>
#include <string.h>

#include <climits>
#include <memory>
#include <string>
#include <vector>

#include "cert_object.h"
#include "ossl_ptr.h"
#include "util_internal.h"

using quenz::util::edge;
namespace qp = quenz::platform;

// The members own their bytes, so an extension stays usable after its certificate is freed.
struct QUENZ_CERT_EXT_st {
    std::string oid;  // dotted text
    bool critical = false;
    std::vector<unsigned char> value;  // extnValue contents
};

// A snapshot in the certificate's own order, built by quenz_cert_getexts.
struct QUENZ_CERT_EXTS_st {
    std::vector<QUENZ_CERT_EXT_st> items;
};

// Bit 0 is the highest bit of the first byte, the numbering of ASN.1 bit strings.
struct QUENZ_BITSET_st {
    std::vector<unsigned char> bytes;
    int bit_count = 0;
};

namespace {

std::string oid_text(const ASN1_OBJECT* obj) {
    // No name lookup: callers compare numeric texts.
    int n = OBJ_obj2txt(nullptr, 0, obj, 1);
    if (n <= 0) return std::string();
    std::string text(static_cast<size_t>(n) + 1, '\0');
    OBJ_obj2txt(text.data(), n + 1, obj, 1);
    text.resize(static_cast<size_t>(n));
    return text;
}

}  // namespace

extern "C" {

// No flag is supported, so a value other than 0 is refused instead of ignored. The result is
// released with quenz_cert_free.
QUENZ_CERT_st* quenz_cert_new(const void* bytes, int length, int flags) {
    return edge<QUENZ_CERT_st*>(__func__, nullptr, [&]() -> QUENZ_CERT_st* {
        if (bytes == nullptr || length <= 0 || flags != 0) return nullptr;
        QUENZ_CERT_st* cert = nullptr;
        return qp::cert_decode(bytes, static_cast<size_t>(length), &cert) == qp::kCertOk ? cert : nullptr;
    });
}

// Goes through cert_ref instead of decoding again, so each successful dup needs its own
// quenz_cert_free, which calls cert_unref.
QUENZ_CERT_st* quenz_cert_dup(QUENZ_CERT_st* cert) {
    return edge<QUENZ_CERT_st*>(__func__, nullptr, [&]() -> QUENZ_CERT_st* {
        return qp::cert_is_live(cert) ? qp::cert_ref(cert) : nullptr;
    });
}

// Compares the encodings byte by byte, so 0 means identical DER. The result -1 covers both a
// smaller first certificate and an argument that is not live; a caller that must tell them apart
// has to check its handles first.
int quenz_cert_cmp(const QUENZ_CERT_st* a, const QUENZ_CERT_st* b) {
    if (!qp::cert_is_live(a) || !qp::cert_is_live(b)) return -1;
    if (a->der == b->der) return 0;
    return a->der < b->der ? -1 : 1;
}

// The blob and its data are two separate quenz_malloc blocks holding a copy, independent of the
// certificate. quenz_data_blob_free releases both.
QUENZ_DATA_BLOB* quenz_cert_encode(const QUENZ_CERT_st* cert) {
    return edge<QUENZ_DATA_BLOB*>(__func__, nullptr, [&]() -> QUENZ_DATA_BLOB* {
        if (!qp::cert_is_live(cert)) return nullptr;
        auto* blob = static_cast<QUENZ_DATA_BLOB*>(quenz_malloc(sizeof(QUENZ_DATA_BLOB), __FILE__, __LINE__));
        if (blob == nullptr) return nullptr;
        blob->length = cert->der.size();
        blob->data = static_cast<unsigned char*>(quenz_malloc(blob->length, __FILE__, __LINE__));
        // The struct already exists here and has no other owner, so it must go before the early
        // return.
        if (blob->data == nullptr) {
            quenz_free(blob);
            return nullptr;
        }
        memcpy(blob->data, cert->der.data(), blob->length);
        return blob;
    });
}

void quenz_data_blob_free(QUENZ_DATA_BLOB* blob) {
    if (blob == nullptr) return;
    quenz_free(blob->data);
    quenz_free(blob);
}

void quenz_cert_free(QUENZ_CERT_st* cert) {
    if (qp::cert_is_live(cert)) qp::cert_unref(cert);
}

// A certificate without extensions gives an empty list, not null, so callers can tell it from a
// handle that is not live.
QUENZ_CERT_EXTS* quenz_cert_getexts(const QUENZ_CERT_st* cert) {
    return edge<QUENZ_CERT_EXTS*>(__func__, nullptr, [&]() -> QUENZ_CERT_EXTS* {
        if (!qp::cert_is_live(cert)) return nullptr;
        auto exts = std::make_unique<QUENZ_CERT_EXTS_st>();
        const int count = X509_get_ext_count(cert->x509);
        for (int i = 0; i < count; ++i) {
            X509_EXTENSION* ext = X509_get_ext(cert->x509, i);
            QUENZ_CERT_EXT_st item;
            item.oid = oid_text(X509_EXTENSION_get_object(ext));
            item.critical = X509_EXTENSION_get_critical(ext) != 0;
            const ASN1_OCTET_STRING* data = X509_EXTENSION_get_data(ext);
            const unsigned char* p = ASN1_STRING_get0_data(data);
            // These are the bytes inside the OCTET STRING, without its own tag and length. They
            // are usually DER again, which quenz_cert_ext_tobitstring relies on.
            item.value.assign(p, p + ASN1_STRING_length(data));
            exts->items.push_back(std::move(item));
        }
        return exts.release();
    });
}

// -1 marks a null list; 0 is a real, empty one.
int quenz_cert_exts_getitemcount(const QUENZ_CERT_EXTS* exts) {
    return exts != nullptr ? static_cast<int>(exts->items.size()) : -1;
}

// Returns a copy that the caller frees with quenz_cert_ext_free. It stays valid after the list is
// freed.
QUENZ_CERT_EXT* quenz_cert_exts_getitem(const QUENZ_CERT_EXTS* exts, int index) {
    return edge<QUENZ_CERT_EXT*>(__func__, nullptr, [&]() -> QUENZ_CERT_EXT* {
        if (exts == nullptr || index < 0 || static_cast<size_t>(index) >= exts->items.size()) return nullptr;
        return new QUENZ_CERT_EXT_st(exts->items[static_cast<size_t>(index)]);
    });
}

void quenz_cert_exts_free(QUENZ_CERT_EXTS* exts) {
    delete exts;
}

// The text belongs to the extension and ends with it.
const char* quenz_cert_ext_getextid(const QUENZ_CERT_EXT* ext) {
    return ext != nullptr ? ext->oid.c_str() : nullptr;
}

QUENZ_BITSET* quenz_cert_ext_tobitstring(const QUENZ_CERT_EXT* ext) {
    return edge<QUENZ_BITSET*>(__func__, nullptr, [&]() -> QUENZ_BITSET* {
        // d2i takes its length as a long, so a larger size could not be passed on intact.
        if (ext == nullptr || ext->value.empty() || ext->value.size() > static_cast<size_t>(LONG_MAX))
            return nullptr;
        const unsigned char* p = ext->value.data();
        qp::asn1_bit_string_ptr bits(d2i_ASN1_BIT_STRING(nullptr, &p, static_cast<long>(ext->value.size())));
        // A value that is no bit string leaves entries in the thread's OpenSSL error queue; they
        // would otherwise surface in a later, unrelated call.
        ERR_clear_error();
        // d2i moves p past what it parsed. Requiring p to reach the end refuses a valid bit string
        // followed by extra bytes.
        if (!bits || p != ext->value.data() + ext->value.size()) return nullptr;
        auto* out = new QUENZ_BITSET_st;
        const unsigned char* data = ASN1_STRING_get0_data(bits.get());
        out->bytes.assign(data, data + ASN1_STRING_length(bits.get()));
        out->bit_count = static_cast<int>(out->bytes.size()) * 8;
        return out;
    });
}

void quenz_cert_ext_free(QUENZ_CERT_EXT* ext) {
    delete ext;
}

// An index out of range reads as a clear bit, so callers need not know the length.
int quenz_bitset_isset(const QUENZ_BITSET* bits, int n) {
    if (bits == nullptr || n < 0 || n >= bits->bit_count) return 0;
    // With the first byte 0xA0, n = 0 tests 0x80 and n = 2 tests 0x20, both set, while n = 1 tests
    // 0x40 and gives 0. n = 9 tests 0x40 of the second byte.
    return (bits->bytes[static_cast<size_t>(n / 8)] & (0x80 >> (n % 8))) != 0 ? 1 : 0;
}

void quenz_bitset_free(QUENZ_BITSET* bits) {
    delete bits;
}

int quenz_privkey_list_init(void) {
    return edge(__func__, 0, [] { return 1; });
}

}  // extern "C"
