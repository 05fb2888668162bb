// quenz-token make-picture, make-seal and make-crl.
#include <openssl/bn.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/x509v3.h>

#include <iostream>
#include <regex>

#include "cert_builder.h"
#include "commands.h"
#include "edge.h"
#include "gm_sm2.h"
#include "picture.h"
#include "seal_maker.h"
#include "soft_keypair.h"
#include "soft_store.h"
#include "stub_clock.h"
#include "time_text.h"
#include "tool_support.h"

namespace quenz::token {
namespace {

// "4.2cm" or "42" (a number, optionally with "cm"), as the seal chooser
// reads size blocks; anything else could break the block's JSON.
bool valid_length_text(const std::string& s) {
    // The whole string has to match: "42", "4.2" and "4.2cm" pass, while "", "4.", ".5" and
    // "4.2mm" fail. No quote or backslash can get through, which size_block relies on because it
    // joins the text into JSON without escaping. The expression is static, so it is compiled once.
    static const std::regex re("[0-9]+(\\.[0-9]+)?(cm)?");
    return std::regex_match(s, re);
}

}  // namespace

int cmd_make_picture(const arguments& args) {
    args.accept_only({"dir", "json", "format", "px", "size-block", "transparent", "out"});
    const std::string format = args.required("format");
    const int px = args.integer("px", 300);
    // The upper bound keeps the sizes within the formats' fields: at 4000 a BMP row takes 12000
    // bytes and the image 48,000,000, which fits 32 bits, and a GIF stores each side in 16 bits.
    if (px < 8 || px > 4000) throw usage_error("--px is 8 to 4000");
    std::string comment;
    if (args.has("size-block")) {
        const std::string v = args.value("size-block");
        // Without a comma, find gives npos, so w takes the whole value and h stays empty, which
        // the length check rejects. With "1,2,3" h becomes "2,3" and is rejected too.
        const size_t comma = v.find(',');
        const std::string w = v.substr(0, comma);
        const std::string h = comma == std::string::npos ? std::string() : v.substr(comma + 1);
        if (!valid_length_text(w) || !valid_length_text(h))
            throw usage_error("--size-block is WIDTH,HEIGHT such as 4.2cm,4.2cm");
        if (format != "gif89a")
            throw usage_error(
                "a size block goes into a GIF89a comment; other formats would be damaged by it");
        comment = size_block(w, h);
    }
    const bool transparent = args.flag("transparent");
    if (transparent && format != "gif89a")
        throw usage_error("--transparent needs --format gif89a: only a GIF89a can mark a colour transparent");
    std::string bytes;
    if (format == "bmp")
        bytes = make_bmp(px);
    else if (format == "gif87a")
        bytes = make_gif(px, false, std::string());
    else if (format == "gif89a")
        bytes = make_gif(px, true, comment, transparent);
    else
        throw usage_error("--format is bmp, gif87a or gif89a");
    write_output(args.required("out"), bytes, 0644);
    return 0;
}

// Gathers a seal_request from the options, takes the maker's key and certificate either from files
// or from a device in the store, and hands the request to make_seal_bytes. The result is written
// out unchanged.
int cmd_make_seal(const arguments& args) {
    args.accept_only({"dir",
                      "json",
                      "maker-key",
                      "maker-cert",
                      "maker-device",
                      "maker-keypair",
                      "signer-cert",
                      "cert-list-type",
                      "digest-name",
                      "picture",
                      "picture-type",
                      "width-mm",
                      "height-mm",
                      "valid-from",
                      "valid-to",
                      "created",
                      "format",
                      "name",
                      "esid",
                      "vid",
                      "maker-signs-sequence",
                      "out"});
    seal_request r;
    r.spec.format = args.integer("format", 2);
    r.spec.cert_list_type = args.integer("cert-list-type", 1);
    r.digest_name = args.value("digest-name", "SM3");
    r.spec.name = args.value("name", "测试章");
    r.spec.es_id = args.value("esid", "1");
    r.spec.vid = args.value("vid", "QUENZ");
    r.spec.width_mm = args.integer("width-mm", 42);
    r.spec.height_mm = args.integer("height-mm", 42);
    // The clock is read once and the defaults build on each other, so this order matters: created
    // falls back to now, valid-from to created, and valid-to to valid-from plus 3650 days
    // (315,360,000 seconds). Giving only --created therefore moves the whole validity period.
    const int64_t now = platform::stub_now().seconds;
    r.spec.create_date = time_option(args, "created", now);
    r.spec.valid_start = time_option(args, "valid-from", r.spec.create_date);
    r.spec.valid_end = time_option(args, "valid-to", r.spec.valid_start + 3650 * int64_t{86400});
    r.spec.format2_signs_sequence = args.flag("maker-signs-sequence");
    r.picture = read_input(args.required("picture"));
    r.spec.picture_type = args.value("picture-type");
    for (const std::string& f : args.all("signer-cert"))
        r.signer_certificates.push_back(read_certificate_file(f));
    if (r.signer_certificates.empty()) throw usage_error("give at least one --signer-cert");

    // If both sources are given, --maker-key wins and the device is not looked at. A key file
    // needs --maker-cert beside it; with a device that option is optional and replaces the
    // certificate held with the key pair.
    if (args.has("maker-key")) {
        r.maker_key = read_private_key_file(args.value("maker-key"));
        r.maker_certificate = read_certificate_file(args.required("maker-cert"));
    } else if (args.has("maker-device")) {
        const std::string serial = args.value("maker-device");
        auto device = pki::find_device(store_dir(args), serial);
        if (!device) throw command_error("no device " + serial + " in " + store_dir(args));
        pki::soft_keypair kp(device, args.integer("maker-keypair", 0));
        r.maker_key = kp.private_key(nullptr);
        if (args.has("maker-cert")) {
            r.maker_certificate = read_certificate_file(args.value("maker-cert"));
        } else {
            QUENZ_CERT_st* c = kp.certificate(0);
            // The request keeps its own duplicate, made before cert_unref because the X509 is
            // reached through c.
            r.maker_certificate.reset(X509_dup(c->x509));
            platform::cert_unref(c);
        }
    } else {
        throw usage_error("give --maker-key with --maker-cert, or --maker-device with --maker-keypair");
    }
    const std::string der = make_seal_bytes(r);
    write_output(args.required("out"), der, 0644);
    if (args.flag("json")) {
        Json::Value v(Json::objectValue);
        v["format"] = r.spec.format;
        v["length"] = static_cast<Json::UInt64>(der.size());
        print_json(v);
    }
    return 0;
}

// The revoked entries come only from this call's --revoke options. No earlier CRL is read, so a
// serial left out now is absent from the new list.
int cmd_make_crl(const arguments& args) {
    args.accept_only(
        {"dir", "json", "ca", "revoke", "revoked-at", "reason", "this-update", "next-update", "out"});
    const std::string ca = args.required("ca");
    auto ca_cert = read_certificate_file(ca + "/ca.pem");
    auto ca_key = read_private_key_file(ca + "/ca.key");
    const int64_t now = platform::stub_now().seconds;
    const int64_t this_update = time_option(args, "this-update", now);
    // Thirty days, 2,592,000 seconds, after this-update by default. The revocation date below also
    // falls back to this-update, and one date and one reason apply to all entries of the call.
    const int64_t next_update = time_option(args, "next-update", this_update + 30 * int64_t{86400});
    const int64_t revoked_at = time_option(args, "revoked-at", this_update);
    // -1 stands for no reason given, and the entries then carry no reason extension. An explicit 0
    // does write one. Code 7 is unused in the X.509 standard.
    const int reason = args.integer("reason", -1);
    if (reason < -1 || reason > 10 || reason == 7)
        throw usage_error("--reason is a CRL reason code 0..10 (not 7)");

    platform::x509_crl_ptr crl(X509_CRL_new());
    platform::asn1_time_ptr t1(ASN1_TIME_new()), t2(ASN1_TIME_new());
    // The issuer is the CA certificate's subject name, by which a verifier matches the CRL to its
    // CA. Version 2 is needed for the reason extension on entries. The set1 calls copy the times,
    // so t1 and t2 keep their own objects.
    if (!crl || !t1 || !t2 || X509_CRL_set_version(crl.get(), X509_CRL_VERSION_2) != 1 ||
        X509_CRL_set_issuer_name(crl.get(), X509_get_subject_name(ca_cert.get())) != 1 ||
        !platform::set_asn1_time(t1.get(), this_update) || !platform::set_asn1_time(t2.get(), next_update) ||
        X509_CRL_set1_lastUpdate(crl.get(), t1.get()) != 1 ||
        X509_CRL_set1_nextUpdate(crl.get(), t2.get()) != 1)
        throw command_error("cannot fill the CRL");
    for (const std::string& serial : args.all("revoke")) {
        platform::bignum_ptr bn(BN_new());
        BIGNUM* p = bn.get();
        // BN_hex2bn fills the existing number through p, so bn still owns it. It returns how many
        // characters it consumed and stops at the first non-hex one: "12xz" gives 2 against a
        // length of 4 and is refused. An empty value gives 0 against 0, and is caught by the zero
        // test.
        if (!bn || BN_hex2bn(&p, serial.c_str()) != static_cast<int>(serial.size()) || BN_is_zero(p))
            throw usage_error("--revoke needs a hexadecimal serial number");
        // Held as a raw pointer because X509_CRL_add0_revoked takes the entry over on success.
        X509_REVOKED* entry = X509_REVOKED_new();
        platform::asn1_time_ptr when(ASN1_TIME_new());
        ASN1_INTEGER* number = BN_to_ASN1_INTEGER(p, nullptr);
        // The null checks come first and short-circuit the setters. The setters copy the serial
        // and date, so number can be freed straight after, whatever the outcome.
        bool ok = entry != nullptr && when && number != nullptr &&
                  platform::set_asn1_time(when.get(), revoked_at) &&
                  X509_REVOKED_set_serialNumber(entry, number) == 1 &&
                  X509_REVOKED_set_revocationDate(entry, when.get()) == 1;
        ASN1_INTEGER_free(number);
        if (ok && reason >= 0) {
            ASN1_ENUMERATED* code = ASN1_ENUMERATED_new();
            // The extension stores an encoded copy and is marked non-critical, so code is freed on
            // both paths.
            ok = code != nullptr && ASN1_ENUMERATED_set(code, reason) == 1 &&
                 X509_REVOKED_add1_ext_i2d(entry, NID_crl_reason, code, 0, 0) == 1;
            ASN1_ENUMERATED_free(code);
        }
        // When ok is false the add is skipped, so in both failing cases the entry still belongs to
        // this function and has to be freed here.
        if (!ok || X509_CRL_add0_revoked(crl.get(), entry) != 1) {
            X509_REVOKED_free(entry);
            throw command_error("cannot add the revoked entry " + serial);
        }
    }
    // Sorting by serial has to come before signing, since the signature covers the entries in
    // their encoded order.
    X509_CRL_sort(crl.get());
    if (!platform::sign_crl(crl.get(), ca_key.get())) throw command_error("cannot sign the CRL");
    platform::bio_ptr bio(BIO_new(BIO_s_mem()));
    if (!bio || PEM_write_bio_X509_CRL(bio.get(), crl.get()) != 1)
        throw command_error("cannot encode the CRL");
    char* data = nullptr;
    // data points into the BIO's own buffer, so the bytes are copied into a string while bio is
    // alive.
    const long len = BIO_get_mem_data(bio.get(), &data);
    write_output(args.required("out"), std::string(data, static_cast<size_t>(len)), 0644);
    ERR_clear_error();
    return 0;
}

}  // namespace quenz::token
