/*
 * Carries out the tool's commands on a store of software key devices: setting up the store,
 * creating devices, CAs, keys and certificates, handling data objects and PINs, and listing it
 * all. A cmd_ function first rejects options it does not know, then resolves the store or device,
 * does its work through the pki library and the certificate builder, prints text or JSON, and
 * returns the exit code. Problems are mostly thrown as usage_error or command_error, while cmd_pin
 * reports a refused PIN as a result. Certificate requests hold raw pointers, so the names, keys
 * and certificates behind them must stay alive until the certificate is built. PINs live in a
 * secret object that wipes itself, and several PINs given as "-" are read line by line in the
 * order the objects are created.
 */
#include "commands.h"

#include <json/json.h>
#include <openssl/crypto.h>

#include <cstdio>
#include <iostream>
#include <iterator>
#include <memory>

#include "cert_attributes.h"
#include "cert_builder.h"
#include "edge.h"
#include "gm_sm2.h"
#include "picture.h"
#include "pubkey_blob.h"
#include "seal_maker.h"
#include "soft_keypair.h"
#include "soft_store.h"
#include "store_files.h"
#include "stub_clock.h"
#include "tool_support.h"

namespace quenz::token {
namespace {

using pki::soft_device;
using pki::soft_keypair;

constexpr int64_t kDay = 86400;

// A PIN from an option; "-" reads one line of standard input, so the PIN
// need not appear in the process list. The caller wipes it after use.
class secret {
public:
    // An absent option leaves the object empty with present() false, which callers tell apart from
    // an option given with an empty value; that one is an error.
    secret(const arguments& args, const std::string& name) {
        if (!args.has(name)) return;
        present_ = true;
        value_ = args.value(name);
        if (value_ == "-") {
            value_.clear();
            if (!std::getline(std::cin, value_)) throw usage_error("no --" + name + " on standard input");
            // getline removes the line feed but leaves the carriage return of a CRLF line, which
            // would otherwise become part of the PIN.
            if (!value_.empty() && value_.back() == '\r') value_.pop_back();
        }
        if (value_.empty()) throw usage_error("--" + name + " is empty");
    }
    // Runs on the way out of a throwing command too, so the PIN held here is wiped on errors as
    // well.
    ~secret() { OPENSSL_cleanse(value_.data(), value_.size()); }
    // A copy would put the PIN in a second buffer, so the object can only be passed by reference.
    secret(const secret&) = delete;
    secret& operator=(const secret&) = delete;

    bool present() const { return present_; }
    const char* data() const { return value_.c_str(); }
    size_t size() const { return value_.size(); }

private:
    bool present_ = false;
    std::string value_;
};

// Trailing slashes go first, so "out/my-ca/" gives "my-ca" and not an empty name.
std::string base_name(std::string path) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string key_algorithm(EVP_PKEY* key) {
    // SM2 is tested before the general EC case, so an SM2 key gets its own name and does not reach
    // the curve switch.
    if (platform::is_sm2_key(key)) return "SM2";
    if (platform::is_rsa_key(key)) return "RSA";
    if (platform::is_ec_key(key)) {
        switch (pki::curve_of(key)) {
            case QUENZ_PKI_CURVE_P256:
                return "ECC P-256";
            case QUENZ_PKI_CURVE_P384:
                return "ECC P-384";
            default:
                return "ECC";
        }
    }
    return "unknown";
}

std::string usage_text(X509* cert) {
    const bool sign = pki::is_signature_certificate(cert);
    const bool enc = pki::is_encryption_certificate(cert);
    if (sign && enc) return "Signature,Encrypt";
    return sign ? "Signature" : "Encrypt";
}

// Borrows the certificate; the caller keeps its reference and releases it afterwards.
Json::Value certificate_json(QUENZ_CERT_st& cert) {
    Json::Value c(Json::objectValue);
    c["subject"] = pki::cert_string_attribute(cert, QUENZ_PKI_CERT_ATTR_DN);
    c["issuer"] = pki::cert_string_attribute(cert, QUENZ_PKI_CERT_ATTR_ISSUER);
    c["not_before"] = pki::cert_string_attribute(cert, QUENZ_PKI_CERT_ATTR_NOT_BEFORE);
    c["not_after"] = pki::cert_string_attribute(cert, QUENZ_PKI_CERT_ATTR_NOT_AFTER);
    c["serial"] = pki::cert_string_attribute(cert, QUENZ_PKI_CERT_ATTR_SERIAL);
    c["usage"] = usage_text(cert.x509);
    c["valid_now"] = pki::cert_integer_attribute(cert, QUENZ_PKI_CERT_ATTR_VALID_NOW) == 1;
    return c;
}

// Logs the process in when a PIN is given; answers the library's code.
void login_if_given(soft_device& device, const arguments& args) {
    secret pin(args, "pin");
    // Without --pin nothing is verified, and the command goes on with the login state it already
    // has.
    if (!pin.present()) return;
    int retries = 0;
    const int rc = device.verify_pin(QUENZ_PKI_USER_NORMAL, pin.data(), pin.size(), &retries);
    // A refused PIN ends the command here, before the caller has touched any data object.
    if (rc != QUENZ_PKI_OK)
        throw command_error(std::string(pki::error_text(rc)) + ", " + std::to_string(retries) +
                            " attempts left");
}

// Creates a CA in `out` (ca.key 0600, ca.pem) and answers its certificate.
x509_ptr make_ca(const std::string& out, const std::string& alg, const std::string& subject_text,
                 int64_t from, int64_t to) {
    // Narrower than generate_key, which would also accept rsa3072 and p256.
    if (alg != "sm2" && alg != "rsa2048") throw usage_error("--alg of a CA is sm2 or rsa2048");
    auto subject = parse_subject(subject_text);
    // The test comes before any key is generated, and it looks at ca.key alone, since that is the
    // file that could not be made again.
    if (pki::path_exists(out + "/ca.key"))
        throw command_error(out + "/ca.key exists; a CA is never overwritten");
    certificate_request r;
    r.not_before = from;
    r.not_after = to;
    r.ca = true;
    // The request only borrows these pointers, so subject and key have to outlive
    // build_certificate.
    r.subject = subject.get();
    auto key = generate_key(alg);
    r.public_key = key.get();
    // The same key is certified and signs, and issuer stays null, which makes the certificate
    // self-signed.
    r.issuer_key = key.get();
    auto cert = build_certificate(r);
    // The directory is created only after the certificate has been built, so a bad subject or a
    // failed signature leaves nothing on disk.
    pki::make_private_dir(out);
    std::string key_pem = private_key_pem(key.get());
    pki::write_file_atomic(out + "/ca.key", key_pem.data(), key_pem.size(), 0600);
    // private_key_pem returns an ordinary string, so the key text is wiped here as soon as it has
    // been written.
    OPENSSL_cleanse(key_pem.data(), key_pem.size());
    const std::string pem = certificate_pem(cert.get());
    pki::write_file_atomic(out + "/ca.pem", pem.data(), pem.size(), 0644);
    return cert;
}

// Puts a CA certificate into the store's trust directory as <name>.pem.
std::string install_trust(const std::string& store, const std::string& name, X509* cert) {
    const std::string trust = store + "/trust";
    pki::make_private_dir(trust);
    // The name alone decides the file, so two CAs with the same name share one path in the trust
    // directory.
    const std::string file = trust + "/" + name + ".pem";
    const std::string pem = certificate_pem(cert);
    pki::write_file_atomic(file, pem.data(), pem.size(), 0644);
    return file;
}

// Issues a certificate from the CA in `ca` for key pair `number` of the
// device and stores it on the key pair.
x509_ptr issue(const std::shared_ptr<soft_device>& device, int number, const std::string& ca,
               certificate_request r, bool store_on_device = true) {
    soft_keypair kp(device, number);
    auto ca_cert = read_certificate_file(ca + "/ca.pem");
    auto ca_key = read_private_key_file(ca + "/ca.key");
    // Held in a local because r.public_key is a raw pointer that must stay valid until the
    // certificate is signed.
    auto public_key = kp.public_key();
    r.public_key = public_key.get();
    // r is the function's own copy, so the caller's request is not left with pointers to
    // certificates and keys that are released on return.
    r.issuer = ca_cert.get();
    r.issuer_key = ca_key.get();
    auto cert = build_certificate(r);
    if (store_on_device) kp.add_certificate(certificate_der(cert.get()));
    return cert;
}

// Stores a seal's bytes in a slot object of the device.
void put_slot(soft_device& device, int id, const std::string& bytes) {
    const int length = static_cast<int>(bytes.size());
    // The object is created with exactly the length that is then written. There is no test for an
    // existing object, as cmd_data has for put, because the device was created moments before by
    // cmd_demo_store.
    device.create_data(id, QUENZ_PKI_DATA_DESCRIPTOR, length);
    device.write_data(id, bytes.data(), length);
}

// The demo seals of the SM2 device: a GIF picture seal with a size block
// and a transparent background (the page shows through it) and a BMP
// picture seal, named by the index. The seal store keeps
// pictures only (whatever a slot holds lists as a picture), so the seal
// structure listing the device's signing certificate, made by the demo SM2
// CA, is left as a file for tools that take one, not on the device.
Json::Value add_demo_seals(const std::string& store, soft_device& device, const std::string& ca_dir,
                           x509_ptr signer, int64_t from, int64_t to) {
    // The 4.2cm of the size block is the same size as the 42 mm in the seal's spec below; change
    // them together.
    const std::string gif = make_gif(300, true, size_block("4.2cm", "4.2cm"), true);
    seal_request r;
    r.spec.name = "演示电子印章";
    r.spec.es_id = "DEMO-0001";
    r.spec.create_date = from;
    r.spec.valid_start = from;
    r.spec.valid_end = to;
    r.spec.width_mm = 42;
    r.spec.height_mm = 42;
    r.picture = make_gif(300, true, std::string());
    // Takes over the certificate, so the caller can no longer use its own pointer.
    r.signer_certificates.push_back(std::move(signer));
    // The demo CA serves as the seal's maker: its key and certificate are read back from the files
    // that make_ca wrote.
    r.maker_key = read_private_key_file(ca_dir + "/ca.key");
    r.maker_certificate = read_certificate_file(ca_dir + "/ca.pem");
    const std::string structure = make_seal_bytes(r);
    put_slot(device, 8130, gif);
    put_slot(device, 8131, make_bmp(240));
    // Each entry is a name, '&' and a slot number, and "||" separates entries. The numbers have to
    // match the two slots filled above.
    const std::string text = "演示章&8130||演示章BMP&8131";
    std::string index;
    // The length counts the whole object: four length bytes, one more byte and the text. In UTF-8
    // the text above has 33 bytes, so total is 38.
    const uint32_t total = static_cast<uint32_t>(text.size() + 5);
    // Lowest byte first, so 38 is written as 26 00 00 00 in hexadecimal.
    for (int i = 0; i < 4; ++i) index.push_back(static_cast<char>((total >> (8 * i)) & 0xFF));
    index.push_back('\x01');
    index += text;
    // The index is written last, so the slots it names are already filled.
    put_slot(device, 8127, index);
    pki::make_private_dir(store + "/demo-seals");
    const std::string file = store + "/demo-seals/demo_seal.der";
    write_output(file, structure, 0644);
    Json::Value seals(Json::objectValue);
    seals["pictures"] = 2;
    seals["structure"] = file;
    return seals;
}

}  // namespace

void print_json(const Json::Value& v) {
    Json::StreamWriterBuilder w;
    w["indentation"] = "  ";
    w["emitUTF8"] = true;
    std::cout << Json::writeString(w, v) << "\n";
}

std::shared_ptr<soft_device> device_of(const arguments& args) {
    // Both --device and a store are needed; a serial number that is not found becomes a
    // command_error, so callers never get a null pointer.
    const std::string serial = args.required("device");
    auto d = pki::find_device(store_dir(args), serial);
    if (!d) throw command_error("no device " + serial + " in " + store_dir(args));
    return d;
}

int64_t time_option(const arguments& args, const std::string& name, int64_t fallback) {
    if (!args.has(name)) return fallback;
    int64_t t = 0;
    // A time that was given but cannot be parsed is an error; the fallback is for an absent option
    // only.
    if (!platform::parse_utc_text(args.value(name).c_str(), &t))
        throw usage_error("--" + name + " needs a time YYYYMMDDhhmmssZ");
    return t;
}

void write_output(const std::string& path, const std::string& bytes, unsigned mode) {
    // An empty path counts as standard output too. The mode has no effect there, and no newline is
    // added, because the bytes may be binary.
    if (path.empty() || path == "-") {
        std::cout.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        std::cout.flush();
        return;
    }
    pki::write_file_atomic(path, bytes.data(), bytes.size(), mode);
}

std::string read_input(const std::string& path) {
    std::string bytes;
    if (path == "-") {
        // Reads to the end of input from wherever the stream stands. With both --pin - and --file
        // -, cmd_data has already taken the first line as the PIN, and the rest is the data.
        bytes.assign(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>());
        return bytes;
    }
    if (!pki::read_file(path, &bytes)) throw command_error("cannot read " + path);
    return bytes;
}

std::string store_dir(const arguments& args) {
    // --dir wins over the library's current root, and having neither is an error rather than a
    // guess at some directory.
    std::string dir = args.value("dir");
    if (dir.empty()) dir = pki::current_store_root();
    if (dir.empty()) throw usage_error("no store: give --dir or set QUENZ_SOFTTOKEN_DIR");
    return dir;
}

int cmd_init(const arguments& args) {
    // Runs before the store is touched, so a mistyped option changes nothing; the commands below
    // keep the same order.
    args.accept_only({"dir", "json"});
    const std::string dir = store_dir(args);
    pki::init_store(dir);
    if (args.flag("json")) {
        Json::Value v(Json::objectValue);
        v["store"] = dir;
        print_json(v);
    } else {
        std::cout << "store ready: " << dir << "\n";
    }
    return 0;
}

int cmd_create_device(const arguments& args) {
    args.accept_only({"dir", "json", "serial", "label", "type", "pin", "so-pin", "retries",
                      "sign-requires-pin", "write-requires-pin", "max-object-size", "max-objects", "order"});
    pki::device_settings s;
    s.serial = args.required("serial");
    s.label = args.value("label");
    s.type = args.integer("type", QUENZ_PKI_DEVICE_TYPE_SOFT);
    s.order = args.integer("order", -1);
    s.retries = args.integer("retries", 6);
    // Set only when the switch is given, so that otherwise the default in device_settings stands.
    // write_requires_pin, in contrast, is assigned either way.
    if (args.flag("sign-requires-pin")) s.sign_requires_pin = 1;
    s.write_requires_pin = args.flag("write-requires-pin");
    // The values already in s serve as fallbacks, which leaves the defaults for these limits to
    // device_settings.
    s.max_object_size = args.wide_integer("max-object-size", s.max_object_size);
    s.max_objects = args.integer("max-objects", s.max_objects);
    // Checked before the PINs, so a bad serial number is reported without waiting for standard
    // input.
    if (!pki::valid_serial(s.serial))
        throw usage_error("a serial number is 1 to 64 letters, digits, '.', '_' or '-'");
    if (!args.has("pin")) throw usage_error("missing option --pin (the device's user PIN)");
    // The order of these two matters when both are "-": the first line is the user PIN and the
    // second the SO PIN.
    secret pin(args, "pin");
    secret so_pin(args, "so-pin");
    const std::string dir = store_dir(args);
    // A missing SO PIN goes in as a null pointer with size 0, not as an empty string.
    auto device = pki::create_device(dir, s, pin.data(), pin.size(),
                                     so_pin.present() ? so_pin.data() : nullptr, so_pin.size());
    if (args.flag("json")) {
        Json::Value v(Json::objectValue);
        v["serial"] = device->serial();
        v["type"] = device->type();
        print_json(v);
    } else {
        std::cout << "device " << device->serial() << " created\n";
    }
    return 0;
}

int cmd_create_ca(const arguments& args) {
    args.accept_only({"dir", "json", "out", "alg", "subject", "not-before", "not-after", "install-trust"});
    const std::string out = args.required("out");
    const std::string alg = args.required("alg");
    const std::string subject = args.required("subject");
    const int64_t now = platform::stub_now().seconds;
    const int64_t from = time_option(args, "not-before", now);
    // Counted from the start time, not from now, so a CA with a later --not-before still gets its
    // full 3650 days, or 315360000 seconds.
    const int64_t to = time_option(args, "not-after", from + 3650 * kDay);
    auto cert = make_ca(out, alg, subject, from, to);
    std::string trust_file;
    // The store is needed only for this step, so a CA can be created without one. With --out
    // demo/my-ca the trusted copy is named my-ca.pem.
    if (args.flag("install-trust")) trust_file = install_trust(store_dir(args), base_name(out), cert.get());
    if (args.flag("json")) {
        Json::Value v(Json::objectValue);
        v["certificate"] = out + "/ca.pem";
        v["subject"] = pki::name_rfc2253(X509_get_subject_name(cert.get()));
        if (!trust_file.empty()) v["trust"] = trust_file;
        print_json(v);
    } else {
        std::cout << "CA " << pki::name_rfc2253(X509_get_subject_name(cert.get())) << " in " << out << "\n";
        if (!trust_file.empty()) std::cout << "trusted as " << trust_file << "\n";
    }
    return 0;
}

int cmd_gen_key(const arguments& args) {
    args.accept_only({"dir", "json", "device", "alg", "usage"});
    auto device = device_of(args);
    const std::string alg = args.required("alg");
    const std::string usage = args.required("usage");
    if (usage != "sign" && usage != "enc") throw usage_error("--usage is sign or enc");
    // The key is made outside the device and then handed over, and it is released here on return.
    auto key = generate_key(alg);
    const int number = pki::add_keypair(*device, key.get(), usage, alg);
    if (args.flag("json")) {
        Json::Value v(Json::objectValue);
        v["device"] = device->serial();
        v["key"] = number;
        print_json(v);
    } else {
        // Just the number, in the form that cmd_issue_cert and cmd_import_cert take as --key.
        std::cout << number << "\n";
    }
    return 0;
}

int cmd_issue_cert(const arguments& args) {
    args.accept_only({"dir", "json", "device", "key", "ca", "subject", "usage", "eku", "san", "not-before",
                      "not-after", "serial", "out"});
    auto device = device_of(args);
    const int number = args.integer("key", -1);
    const std::string ca = args.required("ca");
    const std::string usage = args.required("usage");
    if (usage != "sign" && usage != "enc") throw usage_error("--usage is sign or enc");
    // r borrows the name inside, so this has to stay in scope until issue returns.
    auto subject = parse_subject(args.required("subject"));
    const int64_t now = platform::stub_now().seconds;
    certificate_request r;
    r.subject = subject.get();
    // Empty when --serial is absent, which makes build_certificate draw a random number.
    r.serial_hex = args.value("serial");
    r.not_before = time_option(args, "not-before", now);
    // Counted from the certificate's own start: 730 days, or 63072000 seconds.
    r.not_after = time_option(args, "not-after", r.not_before + 730 * kDay);
    r.usage = usage;
    // Both options may be repeated, so "--eku serverAuth --eku clientAuth" puts two usages into
    // one extension.
    r.extended_usages = args.all("eku");
    r.alt_names = args.all("san");
    // --out: a certificate for the key pair's key that the device does not
    // hold (a second identity of one key, for tests).
    auto cert = issue(device, number, ca, r, !args.has("out"));
    if (args.has("out")) {
        const std::vector<uint8_t> der = certificate_der(cert.get());
        // The file holds DER, unlike the PEM files of a CA, and --out - sends it to standard
        // output.
        write_output(args.value("out"), std::string(der.begin(), der.end()), 0644);
    }
    const std::string dn = pki::name_rfc2253(X509_get_subject_name(cert.get()));
    // Read back from the certificate, because the serial number may have been drawn at random.
    const std::string serial = pki::serial_hex(cert.get());
    if (args.flag("json")) {
        Json::Value v(Json::objectValue);
        v["device"] = device->serial();
        v["key"] = number;
        v["subject"] = dn;
        v["serial"] = serial;
        print_json(v);
    } else {
        std::cout << "certificate " << serial << " " << dn << " on " << device->serial() << " key " << number
                  << "\n";
    }
    return 0;
}

int cmd_demo_store(const arguments& args) {
    args.accept_only({"dir", "json", "pin", "so-pin"});
    if (!args.has("pin")) throw usage_error("missing option --pin (the user PIN of the demo devices)");
    // Read once, before the loop, since both devices get the same PINs and standard input cannot
    // be read again.
    secret pin(args, "pin");
    secret so_pin(args, "so-pin");
    const std::string dir = store_dir(args);
    pki::init_store(dir);
    // Both serial numbers are tested before any CA, key or device is made, so finding the second
    // one does not leave a half-built demo.
    for (const char* serial : {"DEMO-SM2-0001", "DEMO-RSA-0002"})
        if (pki::find_device(dir, serial))
            throw command_error(std::string("the store already holds ") + serial);
    const int64_t now = platform::stub_now().seconds;
    // Starting a day early keeps the new certificates valid for a program whose clock runs up to a
    // day behind. As the end is counted from now, the whole span is 3651 days.
    const int64_t from = now - kDay;
    const int64_t to = now + 3650 * kDay;
    const std::string cas = dir + "/demo-ca";
    // alg is used for the CA and for the device's key alike, and ca names both the CA's directory
    // and its file in the trust directory.
    struct demo {
        const char* serial;
        const char* label;
        const char* alg;
        const char* ca;
        const char* ca_subject;
        const char* subject;
    } demos[] = {
        {"DEMO-SM2-0001", "SM2 demo token", "sm2", "ca-sm2", "/C=CN/O=Quenz Demo/CN=Quenz Demo CA SM2",
         "/C=CN/O=演示单位/CN=演示用户"},
        {"DEMO-RSA-0002", "RSA demo token", "rsa2048", "ca-rsa", "/C=CN/O=Quenz Demo/CN=Quenz Demo CA RSA",
         "/C=CN/O=演示单位/CN=演示用户 RSA"},
    };
    Json::Value out(Json::arrayValue);
    for (const demo& d : demos) {
        const std::string ca_dir = cas + "/" + d.ca;
        // A CA left from an earlier run is used again, because make_ca refuses to replace one; it
        // then keeps its own subject and validity.
        x509_ptr ca_cert = pki::path_exists(ca_dir + "/ca.key")
                               ? read_certificate_file(ca_dir + "/ca.pem")
                               : make_ca(ca_dir, d.alg, d.ca_subject, from, to);
        // Done for a reused CA as well, so the trust directory holds its certificate even if that
        // file was removed.
        install_trust(dir, d.ca, ca_cert.get());
        pki::device_settings settings;
        settings.serial = d.serial;
        settings.label = d.label;
        auto device = pki::create_device(dir, settings, pin.data(), pin.size(),
                                         so_pin.present() ? so_pin.data() : nullptr, so_pin.size());
        auto key = generate_key(d.alg);
        // The number returned here is what issue needs to find the key pair and store the
        // certificate on it.
        const int number = pki::add_keypair(*device, key.get(), "sign", d.alg);
        auto subject = parse_subject(d.subject);
        certificate_request r;
        r.subject = subject.get();
        r.not_before = from;
        r.not_after = to;
        r.usage = "sign";
        auto cert = issue(device, number, ca_dir, r);
        Json::Value o(Json::objectValue);
        o["device"] = d.serial;
        // The subject has to be read before cert is moved into add_demo_seals below.
        o["certificate"] = pki::name_rfc2253(X509_get_subject_name(cert.get()));
        // alg is a plain char pointer, so without the std::string the comparison would be between
        // addresses, not texts.
        if (std::string(d.alg) == "sm2")
            o["seals"] = add_demo_seals(dir, *device, ca_dir, std::move(cert), from, to);
        out.append(o);
    }
    if (args.flag("json")) {
        print_json(out);
    } else {
        std::cout << "demo devices in " << dir << ":\n";
        for (const auto& o : out) {
            std::cout << "  " << o["device"].asString() << ": " << o["certificate"].asString() << "\n";
            // Only the SM2 device has this member, and the test avoids indexing into one that is
            // absent.
            if (o.isMember("seals"))
                std::cout << "    two picture seals and a seal structure (also in "
                          << o["seals"]["structure"].asString() << ")\n";
        }
    }
    return 0;
}

int cmd_import_cert(const arguments& args) {
    args.accept_only({"dir", "json", "device", "key", "file"});
    auto device = device_of(args);
    soft_keypair kp(device, args.integer("key", -1));
    kp.public_key();  // the key pair must exist
    auto cert = read_certificate_file(args.required("file"));
    // The certificate is encoded again, so the device gets DER whether the file was PEM or DER.
    kp.add_certificate(certificate_der(cert.get()));
    if (!args.flag("json"))
        std::cout << "imported " << pki::name_rfc2253(X509_get_subject_name(cert.get())) << "\n";
    return 0;
}

int cmd_data(const arguments& args) {
    args.accept_only({"dir", "json", "device", "id", "file", "pin"});
    if (args.words().size() < 2) throw usage_error("data needs put, get, del or ls");
    const std::string what = args.words()[1];
    auto device = device_of(args);
    // Comes before every action, listing included, and before put reads its input, which fixes the
    // order in which standard input is used.
    login_if_given(*device, args);
    if (what == "ls") {
        Json::Value list(Json::arrayValue);
        for (const auto& [id, size] : device->list_data()) {
            if (args.flag("json")) {
                Json::Value o(Json::objectValue);
                o["id"] = id;
                o["length"] = Json::Int64(size);
                list.append(o);
            } else {
                std::cout << id << " " << size << "\n";
            }
        }
        if (args.flag("json")) print_json(list);
        return 0;
    }
    const int id = args.integer("id", -1);
    // -1 marks a missing --id, so a negative number given by the user ends in the same error.
    if (id < 0) throw usage_error("missing option --id");
    if (what == "get") {
        const int length = device->data_length(id);
        std::string bytes(static_cast<size_t>(length), '\0');
        const int n = device->read_data(id, reinterpret_cast<unsigned char*>(bytes.data()), length);
        // The buffer has the announced length, and is then cut to the number of bytes that were
        // really read.
        bytes.resize(static_cast<size_t>(n));
        // Without --file the object goes to standard output. A file is readable by its owner only,
        // since an object may hold private data.
        write_output(args.value("file", "-"), bytes, 0600);
        return 0;
    }
    if (what == "del") {
        device->delete_data(id);
        return 0;
    }
    if (what == "put") {
        // The whole input is read before the device is changed, so an unreadable file leaves the
        // old object as it was.
        const std::string bytes = read_input(args.required("file"));
        // 0x7fffffff is the largest 32-bit signed int, and the device calls below take the length
        // as an int.
        if (bytes.size() > 0x7fffffff) throw command_error("object too large");
        const int length = static_cast<int>(bytes.size());
        // Stays -1 when there is no such object. Only the not-found error is accepted as that
        // answer; others are passed on.
        int current = -1;
        try {
            current = device->data_length(id);
        } catch (const pki::pki_error& e) {
            if (e.code != QUENZ_PKI_ERR_NOT_FOUND) throw;
        }
        // An object is created with a fixed length, so a new size means a new object. Going from
        // 10 to 12 bytes deletes, creates and writes; 12 to 12 only writes; and with no object
        // (-1) it creates and writes, even for empty input.
        if (current >= 0 && current != length) device->delete_data(id);
        if (current != length) device->create_data(id, QUENZ_PKI_DATA_DESCRIPTOR, length);
        device->write_data(id, bytes.data(), length);
        return 0;
    }
    throw usage_error("data needs put, get, del or ls");
}

int cmd_pin(const arguments& args) {
    args.accept_only({"dir", "json", "device", "pin", "new-pin", "so-pin"});
    if (args.words().size() < 2) throw usage_error("pin needs verify, change or unlock");
    const std::string what = args.words()[1];
    auto device = device_of(args);
    int retries = 0;
    int rc = 0;
    if (what == "verify") {
        // The secret belongs to its branch, so it is wiped before the result is printed.
        secret pin(args, "pin");
        if (!pin.present()) throw usage_error("missing option --pin");
        rc = device->verify_pin(QUENZ_PKI_USER_NORMAL, pin.data(), pin.size(), &retries);
    } else if (what == "change") {
        // With both given as "-", the current PIN is the first line and the new one the second.
        secret pin(args, "pin");
        secret fresh(args, "new-pin");
        if (!pin.present() || !fresh.present()) throw usage_error("pin change needs --pin and --new-pin");
        rc = device->change_user_pin(pin.data(), pin.size(), fresh.data(), fresh.size(), &retries);
    } else if (what == "unlock") {
        secret so(args, "so-pin");
        secret fresh(args, "new-pin");
        if (!so.present()) throw usage_error("missing option --so-pin");
        // Without --new-pin the device gets a null pointer, which keeps "none given" apart from an
        // empty PIN.
        rc = device->unlock_user_pin(so.data(), so.size(), fresh.present() ? fresh.data() : nullptr,
                                     fresh.size(), &retries);
    } else {
        throw usage_error("pin needs verify, change or unlock");
    }
    // A refused PIN is reported here rather than thrown, so that JSON output still carries the
    // code and the attempts left; the exit code then tells success from failure.
    if (args.flag("json")) {
        Json::Value v(Json::objectValue);
        v["result"] = rc;
        v["message"] = pki::error_text(rc);
        v["retries_left"] = retries;
        print_json(v);
    } else if (rc == QUENZ_PKI_OK) {
        std::cout << "PIN accepted (" << retries << " attempts left)\n";
    } else {
        std::cout << pki::error_text(rc) << " (" << retries << " attempts left)\n";
    }
    return rc == QUENZ_PKI_OK ? 0 : 1;
}

int cmd_list(const arguments& args) {
    args.accept_only({"dir", "json"});
    const std::string dir = store_dir(args);
    // The whole store is gathered into this one JSON tree first. Both output forms are made from
    // it, so a new field has to be added here before the text below can show it.
    Json::Value devices(Json::arrayValue);
    for (const auto& device : pki::enumerate_devices(dir, QUENZ_PKI_DEVICE_TYPE_ALL)) {
        const pki::device_record r = device->record();
        Json::Value d(Json::objectValue);
        d["serial"] = r.serial;
        d["label"] = r.label;
        d["type"] = r.type;
        d["order"] = r.order;
        d["retries_left"] = r.retries_left;
        d["max_retries"] = r.max_retries;
        d["sign_requires_pin"] = r.sign_requires_pin;
        d["write_requires_pin"] = r.write_requires_pin;
        Json::Value keys(Json::arrayValue);
        for (int number : device->key_numbers()) {
            soft_keypair kp(device, number);
            Json::Value k(Json::objectValue);
            k["key"] = number;
            k["usage"] = kp.usage();
            // A key pair without a public key is still listed: the error becomes a JSON null,
            // which the text output turns into "no public key".
            try {
                k["algorithm"] = key_algorithm(kp.public_key().get());
            } catch (const pki::pki_error&) {
                k["algorithm"] = Json::Value(Json::nullValue);  // no public key
            }
            Json::Value certs(Json::arrayValue);
            const int count = kp.certificate_count();
            for (int i = 0; i < count; ++i) {
                QUENZ_CERT_st* cert = nullptr;
                // One damaged certificate must not hide the others, so it is recorded as a string
                // in place of an object, and the loop goes on.
                try {
                    cert = kp.certificate(i);
                } catch (const pki::pki_error&) {
                    certs.append(Json::Value("unreadable"));
                    continue;
                }
                // The reference from kp.certificate is released on each pass, even if
                // certificate_json throws.
                std::unique_ptr<QUENZ_CERT_st, void (*)(QUENZ_CERT_st*)> owned(cert, platform::cert_unref);
                certs.append(certificate_json(*cert));
            }
            k["certificates"] = certs;
            keys.append(k);
        }
        d["keys"] = keys;
        Json::Value data(Json::arrayValue);
        for (const auto& [id, size] : device->list_data()) {
            Json::Value o(Json::objectValue);
            o["id"] = id;
            // Kept as a 64-bit number and read back with asInt64, so a large size is not cut to an
            // int.
            o["length"] = Json::Int64(size);
            data.append(o);
        }
        d["data"] = data;
        devices.append(d);
    }
    if (args.flag("json")) {
        Json::Value v(Json::objectValue);
        v["store"] = dir;
        v["devices"] = devices;
        print_json(v);
        return 0;
    }
    std::cout << "store " << dir << "\n";
    for (const auto& d : devices) {
        std::cout << "device " << d["serial"].asString() << " (type " << d["type"].asInt() << ", label \""
                  << d["label"].asString() << "\", " << d["retries_left"].asInt() << " PIN attempts left"
                  << (d["sign_requires_pin"].asBool() ? ", signing needs a PIN" : "")
                  << (d["write_requires_pin"].asBool() ? ", writing needs a PIN" : "") << ")\n";
        for (const auto& k : d["keys"]) {
            std::cout << "  key " << k["key"].asInt() << ": "
                      << (k["algorithm"].isString() ? k["algorithm"].asString() : "no public key") << ", "
                      << k["usage"].asString() << "\n";
            for (const auto& c : k["certificates"]) {
                // A string here is the mark left for an unreadable certificate, and it has no
                // fields to look up.
                if (!c.isObject()) {
                    std::cout << "    certificate (unreadable)\n";
                    continue;
                }
                std::cout << "    certificate " << c["subject"].asString() << "\n"
                          << "      issuer " << c["issuer"].asString() << ", serial "
                          << c["serial"].asString() << "\n"
                          << "      valid " << c["not_before"].asString() << " to "
                          << c["not_after"].asString() << (c["valid_now"].asBool() ? "" : " (not valid now)")
                          << ", " << c["usage"].asString() << "\n";
            }
        }
        // Data objects are printed after the device's keys, as id and size only; their contents
        // are not read by this command.
        for (const auto& o : d["data"])
            std::cout << "  data " << o["id"].asInt() << ": " << o["length"].asInt64() << " bytes\n";
    }
    return 0;
}

}  // namespace quenz::token
