// Operations this build of the library does not provide yet: detached
// signed data, electronic seals, path verification, private-key
// operations, MACs, ciphers and key derivation. Every name is exported so
// that callers link; each answers QUENZ_PKI_ERR_NOT_IMPLEMENTED (-99). No
// handle of these kinds can exist, so their release functions accept only
// NULL.
#include "api_export.h"

#include "edge.h"

using namespace quenz::pki;

namespace {

// Answers calls through one helper per kind of result: not_implemented for int results, no_handle
// for functions that would create an object, and release_none for the matching free functions.
// Each passes the exported function's name on to int_call or handle_call, so these calls take the
// same route as working ones. Functions with output parameters preset them before answering, so
// that a caller who looks at them after the error does not find stale values. One function does
// real work: the lookup of the hash algorithm that belongs to a signature algorithm.
template <class... A>
void preset_all(A*... outs) {
    preset(outs...);
}

// The name has to come from the caller, because __func__ in here would name this helper instead of
// the exported function.
int not_implemented(const char* name) {
    return int_call(name, [] { return QUENZ_PKI_ERR_NOT_IMPLEMENTED; });
}

// H appears only in the result, so callers must name it explicitly.
template <class H>
H* no_handle(const char* name) {
    // The lambda needs its written return type: its body only calls fail, so the compiler would
    // otherwise deduce void rather than a pointer.
    return handle_call(name, []() -> H* { fail(QUENZ_PKI_ERR_NOT_IMPLEMENTED); });
}

// Here H is deduced from the argument. The pointer is only compared with null and not
// dereferenced, so any other value gets INVALID_HANDLE whatever it points to. Freeing NULL
// succeeds, as it does for device sets.
template <class H>
int release_none(const char* name, H* h) {
    return int_call(name, [&] { return h == nullptr ? QUENZ_PKI_OK : QUENZ_PKI_ERR_INVALID_HANDLE; });
}

}  // namespace

// Detached signed data.
QUENZ_PKI_SIGNED_DATA_st* QuenzPKIMsgNewSignedData(int) { return no_handle<QUENZ_PKI_SIGNED_DATA_st>(__func__); }
int QuenzPKIMsgSignedDataSetIntegerAttribute(QUENZ_PKI_SIGNED_DATA_st*, int, int, int) { return not_implemented(__func__); }
// The certificate is neither read nor kept, so the caller's ownership of it does not change. The
// same holds for the other calls below that take a certificate or a stamp.
int QuenzPKIMsgSignedDataSetSignCert(QUENZ_PKI_SIGNED_DATA_st*, QUENZ_CERT_st*, const char*) { return not_implemented(__func__); }
int QuenzPKIMsgSignedDataSignInit(QUENZ_PKI_SIGNED_DATA_st*, unsigned char** out, unsigned int* length) {
    // Runs before the answer is made, because not_implemented knows nothing of the outputs.
    preset_all(out, length);
    return not_implemented(__func__);
}
int QuenzPKIMsgSignedDataSignUpdate(QUENZ_PKI_SIGNED_DATA_st*, const void*, unsigned int, unsigned char** out,
                                    unsigned int* out_length) {
    preset_all(out, out_length);
    return not_implemented(__func__);
}
int QuenzPKIMsgSignedDataSignFinal(QUENZ_PKI_SIGNED_DATA_st*, unsigned char** out, unsigned int* length) {
    preset_all(out, length);
    return not_implemented(__func__);
}
int QuenzPKIMsgFreeSignedData(QUENZ_PKI_SIGNED_DATA_st* builder) { return release_none(__func__, builder); }

// Electronic seal structures.
QUENZ_PKI_SES_STAMP_st* QuenzPKISESStampDecode(const void*, unsigned int) { return no_handle<QUENZ_PKI_SES_STAMP_st>(__func__); }
int QuenzPKISESFreeStamp(QUENZ_PKI_SES_STAMP_st* stamp) { return release_none(__func__, stamp); }
int QuenzPKISESStampGetFormat(QUENZ_PKI_SES_STAMP_st*) { return not_implemented(__func__); }
int QuenzPKISESStampVerify(QUENZ_PKI_SES_STAMP_st*, const char*) { return not_implemented(__func__); }
int QuenzPKISESStampGetCertListType(QUENZ_PKI_SES_STAMP_st*) {
    // Called only for what int_call does under this name; its result is dropped. The function
    // returns -1 where its neighbours return -99, so a caller cannot tell the reason from the
    // return value.
    not_implemented(__func__);
    return -1;
}
// The error code comes back in place of a count. A loop from 0 up to this signed value runs zero
// times, but converted to an unsigned type -99 would become a huge count, so test for a negative
// value first.
int QuenzPKISESStampGetCertCount(QUENZ_PKI_SES_STAMP_st*) { return not_implemented(__func__); }
QUENZ_CERT_st* QuenzPKISESStampGetCert(QUENZ_PKI_SES_STAMP_st*, int) { return no_handle<QUENZ_CERT_st>(__func__); }
int QuenzPKISESStampGetCertDigestCount(QUENZ_PKI_SES_STAMP_st*) { return not_implemented(__func__); }
int QuenzPKISESStampGetCertDigest(QUENZ_PKI_SES_STAMP_st*, int, char** alg_name, unsigned char** digest,
                                  unsigned int* length) {
    // The helper takes any number of pointers of different types, here a string, a byte buffer and
    // a length.
    preset_all(alg_name, digest, length);
    return not_implemented(__func__);
}
int QuenzPKISESStampGetPicture(QUENZ_PKI_SES_STAMP_st*, char** type, unsigned char** picture, unsigned int* length,
                               int* width, int* height) {
    preset_all(type, picture, length, width, height);
    return not_implemented(__func__);
}

// Electronic seal signatures.
QUENZ_PKI_SES_SEAL_st* QuenzPKISESNewSeal(int) { return no_handle<QUENZ_PKI_SES_SEAL_st>(__func__); }
int QuenzPKISESSealSetStamp(QUENZ_PKI_SES_SEAL_st*, QUENZ_PKI_SES_STAMP_st*) { return not_implemented(__func__); }
int QuenzPKISESSealSetTime(QUENZ_PKI_SES_SEAL_st*, const char*) { return not_implemented(__func__); }
// Depends on the constant alone, so it works without a seal object.
int QuenzPKISESSealGetHashAlgorithmFromSignAlgorithm(int sign_alg) {
    return value_call(__func__, -1, false, [&] {
        switch (sign_alg) {
            // SM2 signatures go with SM3 and RSA signatures with SHA-256; any other value is
            // UNSUPPORTED. fail does not return, so nothing needs to follow the switch.
            case QUENZ_PKI_SIGN_ALG_SM2: return QUENZ_PKI_HASH_SM3;
            case QUENZ_PKI_SIGN_ALG_RSA: return QUENZ_PKI_HASH_SHA256;
            default: fail(QUENZ_PKI_ERR_UNSUPPORTED);
        }
    });
}
int QuenzPKISESSealSetDataHash(QUENZ_PKI_SES_SEAL_st*, const unsigned char*, unsigned int) { return not_implemented(__func__); }
int QuenzPKISESSealSetProperty(QUENZ_PKI_SES_SEAL_st*, const char*) { return not_implemented(__func__); }
int QuenzPKISESSealSign(QUENZ_PKI_SES_SEAL_st*, QUENZ_CERT_st*, int, int, unsigned char** out, unsigned int* length) {
    preset_all(out, length);
    return not_implemented(__func__);
}
int QuenzPKISESFreeSeal(QUENZ_PKI_SES_SEAL_st* seal) { return release_none(__func__, seal); }

// Certificate path verification.
QUENZ_PKI_CERT_VERIFY_st* QuenzPKICertNewVerify(void) { return no_handle<QUENZ_PKI_CERT_VERIFY_st>(__func__); }
// The time text is not parsed, so a badly formed one gets the same answer as a good one.
int QuenzPKICertVerifySetVerifyTime(QUENZ_PKI_CERT_VERIFY_st*, const char*) { return not_implemented(__func__); }
int QuenzPKICertVerifySetOption(QUENZ_PKI_CERT_VERIFY_st*, int) { return not_implemented(__func__); }
int QuenzPKICertVerifyAddRootCert(QUENZ_PKI_CERT_VERIFY_st*, QUENZ_CERT_st*) { return not_implemented(__func__); }
int QuenzPKICertVerifyAddCACert(QUENZ_PKI_CERT_VERIFY_st*, QUENZ_CERT_st*) { return not_implemented(__func__); }
int QuenzPKICertVerifyAddIgnoreExtension(QUENZ_PKI_CERT_VERIFY_st*, const char*) { return not_implemented(__func__); }
int QuenzPKICertVerify(QUENZ_PKI_CERT_VERIFY_st*, QUENZ_CERT_st*, int* status, QUENZ_PKI_REVOKED_CERT_st** revocation) {
    // status is left out here because it needs a particular value rather than the general preset.
    preset_all(revocation);
    // A caller who reads only the status and overlooks the return value must not take the
    // certificate for verified. status may be null.
    if (status != nullptr) *status = QUENZ_PKI_VERIFY_STATUS_INVALID;
    return not_implemented(__func__);
}
int QuenzPKICertFreeRevokedCert(QUENZ_PKI_REVOKED_CERT_st* revocation) { return release_none(__func__, revocation); }
int QuenzPKICertFreeVerify(QUENZ_PKI_CERT_VERIFY_st* ctx) { return release_none(__func__, ctx); }

// Private-key operations.
int QuenzPKICryptoSignHash(QUENZ_PrivKey_Handle_st*, int, int, const unsigned char*, unsigned int,
                           unsigned char** signature, unsigned int* signature_length) {
    preset_all(signature, signature_length);
    return not_implemented(__func__);
}
int QuenzPKICryptoPrivateKeyDecrypt(QUENZ_PrivKey_Handle_st*, int, int, const unsigned char*, unsigned int,
                                    unsigned char** out, unsigned int* out_length) {
    preset_all(out, out_length);
    return not_implemented(__func__);
}

// MAC, ciphers and key derivation.
int QuenzPKIKDF(int, const QUENZ_PKI_KDF_PARAM_st*, const void*, unsigned int, unsigned int, unsigned char*) {
    // The last parameter is a plain buffer of the caller and is not written. Its old content
    // remains, so the return value must be checked before the buffer is used as key material.
    return not_implemented(__func__);
}
QUENZ_PKI_MAC_HANDLE_st* QuenzPKICryptoGetMacHandle(int, const unsigned char*, unsigned int, const void*) {
    return no_handle<QUENZ_PKI_MAC_HANDLE_st>(__func__);
}
int QuenzPKICryptoMacUpdate(QUENZ_PKI_MAC_HANDLE_st*, const void*, unsigned int) { return not_implemented(__func__); }
int QuenzPKICryptoMacFinal(QUENZ_PKI_MAC_HANDLE_st*, unsigned char** value, unsigned int* length) {
    // Only the outputs are preset; the MAC handle itself is not examined, so even a null one gets
    // NOT_IMPLEMENTED rather than INVALID_HANDLE.
    preset_all(value, length);
    return not_implemented(__func__);
}
int QuenzPKICryptoFreeMac(QUENZ_PKI_MAC_HANDLE_st* mac) { return release_none(__func__, mac); }
QUENZ_PKI_CIPHER_HANDLE_st* QuenzPKICryptoGetCipherHandle(int, int, const unsigned char*, unsigned int, const void*) {
    return no_handle<QUENZ_PKI_CIPHER_HANDLE_st>(__func__);
}
QUENZ_PKI_CIPHER_HANDLE_st* QuenzPKICryptoNewCipher(QUENZ_PKI_DEVICE_HANDLE_st*, int, int, const unsigned char*,
                                                    unsigned int, const unsigned char*) {
    // The device handle is not checked, unlike in QuenzPKICryptoNewHash, so an invalid one also
    // gets NOT_IMPLEMENTED.
    return no_handle<QUENZ_PKI_CIPHER_HANDLE_st>(__func__);
}
int QuenzPKICryptoCipherSetPadding(QUENZ_PKI_CIPHER_HANDLE_st*, int) { return not_implemented(__func__); }
int QuenzPKICryptoCipherUpdate(QUENZ_PKI_CIPHER_HANDLE_st*, const void*, unsigned int, unsigned char** out,
                               unsigned int* out_length) {
    // Both the update and the final call can hand out data, so each presets its own buffer and
    // length.
    preset_all(out, out_length);
    return not_implemented(__func__);
}
int QuenzPKICryptoCipherFinal(QUENZ_PKI_CIPHER_HANDLE_st*, unsigned char** out, unsigned int* out_length) {
    preset_all(out, out_length);
    return not_implemented(__func__);
}
// No cipher handle is ever given out above, so in a correct caller the argument here is NULL and
// the call succeeds. Cleanup code can therefore run unconditionally after a failed creation.
int QuenzPKICryptoFreeCipher(QUENZ_PKI_CIPHER_HANDLE_st* cipher) { return release_none(__func__, cipher); }
