// Electronic-seal signatures (SES_Signature, both layouts).
//
// Even at level 0 the embedded seal's maker signature and the seal's list
// of signers are checked: without them a seal signature says nothing about
// the seal it shows.
#include <openssl/err.h>

#include <cstring>

#include "gm_sm2.h"
#include "ses_structures.h"
#include "time_text.h"
#include "verifier_internal.h"

namespace quenz::pdf_crypto {

namespace ses = platform::ses;

// Works from the inside out: the signature over to_sign, the document's digest against data_hash,
// then the embedded seal, its maker's signature and its list of signers. The levels only add
// certificate and time checks after these.
verification verify_seal_signature(byte_source& document, const signed_ranges& ranges, uint32_t level,
                                   const uint8_t* der, size_t length) {
    ses::seal_signature sig;
    if (!ses::decode_seal_signature(der, length, &sig))
        fail(kMalformed, "malformed signature: not a seal signature");
    x509_ptr signer = decode_certificate(sig.signer_certificate.data(), sig.signer_certificate.size());
    if (!signer) fail(kSignerCertificate, "signer certificate of the seal signature cannot be read");
    // The key is borrowed from the certificate, so signer has to stay alive while key is used.
    EVP_PKEY* key = X509_get0_pubkey(signer.get());
    ERR_clear_error();
    if (key == nullptr || (!platform::is_sm2_key(key) && !platform::is_rsa_key(key)))
        fail(kSignerCertificate, "signer certificate has no SM2 or RSA key");

    // The document digest goes with the key: SM3 for SM2, SHA-256 for RSA.
    const std::vector<uint8_t> digest =
        digest_ranges(document, ranges, platform::is_sm2_key(key) ? EVP_sm3() : EVP_sha256());

    // Any other algorithm ends as "cannot check" rather than as a bad signature, since nothing was
    // verified.
    if (sig.sign_algorithm != ses::kOidSm2WithSm3 && sig.sign_algorithm != ses::kOidSha256WithRsa)
        cannot_check("seal signature algorithm " + sig.sign_algorithm + " is not supported");
    // The signature is verified before the digest is compared, so when both are wrong the
    // signature value is what gets reported.
    if (ses::verify_with_algorithm(key, sig.sign_algorithm, sig.to_sign.data(), sig.to_sign.size(),
                                   sig.signature) != 1)
        fail(kSignatureValue, "signature value does not verify with the signer certificate");
    // The vectors compare by length as well as bytes, so a hash of another size is a mismatch too.
    if (sig.data_hash != digest)
        fail(kDigestMismatch, "document digest mismatch: the signed bytes were changed");

    ses::seal seal;
    if (!ses::decode_seal(sig.embedded_seal.data(), sig.embedded_seal.size(), &seal))
        fail(kMalformed, "malformed signature: the embedded seal cannot be read");
    if (ses::verify_maker_signature(seal) != 1)
        fail(kSealMakerSignature, "the seal maker's signature of the embedded seal does not verify");
    const std::vector<uint8_t>& signer_der = sig.signer_certificate;
    if (!ses::seal_lists_certificate(seal, signer_der))
        fail(kSignerNotInSeal, "signer certificate not listed in the seal");
    x509_ptr maker = decode_certificate(seal.maker_certificate.data(), seal.maker_certificate.size());
    if (!maker) fail(kSealMakerSignature, "the seal maker's certificate cannot be read");

    // The time named in the seal signature is the moment for all validity and chain checks and the
    // time reported; the clock is not read here.
    const int64_t at = sig.time;
    const std::string at_text = platform::format_utc_text(at);
    if (level >= 1) {
        // Both ends count as valid: for a seal valid from 100 to 200, a time of 200 passes and 201
        // fails.
        if (at < seal.valid_start || at > seal.valid_end)
            fail(kSealValidity, format_text("seal not valid at %s (valid %s to %s)", at_text.c_str(),
                                            platform::format_utc_text(seal.valid_start).c_str(),
                                            platform::format_utc_text(seal.valid_end).c_str()));
        check_validity(maker.get(), at, "seal maker certificate");
        check_validity(signer.get(), at, "signer certificate");
    }
    // Key usage is asked of the signer alone; the maker's certificate is checked for validity and
    // chain.
    if (level >= 2) check_key_usage(signer.get());
    if (level >= 3) {
        // Both chains are checked with an empty list of untrusted certificates, so no
        // intermediates are supplied from the signature. Level 4 passes true as the last argument.
        check_chain(signer.get(), {}, at, level >= 4);
        check_chain(maker.get(), {}, at, level >= 4);
    }

    verification out;
    out.certificate = signer_der;
    out.time_kind = kTimeSigningTime;
    out.time_text = at_text;
    return out;
}

}  // namespace quenz::pdf_crypto
