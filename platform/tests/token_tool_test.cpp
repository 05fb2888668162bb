// The quenz-token tool from a fresh store, judged by the OpenSSL command
// line and by the library that reads the store.
#include <gtest/gtest.h>
#include <json/json.h>
#include <sys/stat.h>

#include <cstdint>
#include <ctime>

#include "crypto_test_util.h"
#include "qv/base/json_reader.h"

namespace quenz::test {
namespace {

// Gives each test a temporary directory and a store path inside it that does not exist yet; the
// tool has to create the store. The variable is set in this process, so the tool inherits it as a
// child and the library called directly by the tests reads the same store. The members depend on
// their declared order: store_ is built from dir_, and env_ from store_.
class FreshStore : public ::testing::Test {
protected:
    FreshStore() : store_(dir_.path() + "/store"), env_("QUENZ_SOFTTOKEN_DIR", store_.c_str()) {}

    // Standard error is merged into the output so that a failed expectation can print the tool's
    // message. The arguments reach the shell as they are, so callers quote paths and anything else
    // with special characters.
    run_result token(const std::string& args) { return run(quote(token_tool()) + " " + args + " 2>&1"); }
    // Uses EXPECT, so a failed step is reported with its output but the test goes on; later
    // failures may only follow from the first one.
    int ok(const std::string& args) {
        const run_result r = token(args);
        EXPECT_EQ(r.status, 0) << args << "\n" << r.out;
        return r.status;
    }

    temp_dir dir_;
    std::string store_;
    scoped_env env_;
};

// A parse error is reported with the text but does not stop the test, so callers check sizes with
// ASSERT before they index into the result.
Json::Value parse_json(const std::string& text) {
    Json::Value v;
    std::string errors;
    EXPECT_TRUE(qv::base::read_json(text, v, errors)) << errors << text;
    return v;
}

// Follows one SM2 key from CA to certificate and then checks the result three ways: by the tool's
// own listing, by OpenSSL on the files, and by the library in this process.
TEST_F(FreshStore, AnSm2DeviceWithACertificateThatOpenSslVerifiesWithTheGmIdentity) {
    const std::string ca = dir_.path() + "/ca-sm2";
    ok("init");
    ok("create-ca --out " + quote(ca) + " --alg sm2 --subject '/CN=Test SM2 CA/C=CN' --install-trust");
    ok("create-device --serial QZ-1 --pin 123456");
    // gen-key prints the index of the new key; the later --key 0 and the keys/0 path rely on it.
    ASSERT_EQ(trim(token("gen-key --device QZ-1 --alg sm2 --usage sign").out), "0");
    ok("issue-cert --device QZ-1 --key 0 --ca " + quote(ca) + " --subject '/CN=张三/C=CN' --usage sign");

    const Json::Value list = parse_json(token("list --json").out);
    ASSERT_EQ(list["devices"].size(), 1u);
    const Json::Value& device = list["devices"][0];
    EXPECT_EQ(device["serial"].asString(), "QZ-1");
    ASSERT_EQ(device["keys"].size(), 1u);
    EXPECT_EQ(device["keys"][0]["algorithm"].asString(), "SM2");
    EXPECT_EQ(device["keys"][0]["usage"].asString(), "sign");
    ASSERT_EQ(device["keys"][0]["certificates"].size(), 1u);
    // The subject was given as /CN=张三/C=CN and is listed with its parts in the opposite order.
    EXPECT_EQ(device["keys"][0]["certificates"][0]["subject"].asString(), "C=CN,CN=张三");
    EXPECT_EQ(device["keys"][0]["certificates"][0]["usage"].asString(), "Signature");

    const std::string leaf = store_ + "/devices/QZ-1/keys/0/certs/0.der";
    const std::string leaf_pem = dir_.path() + "/leaf.pem";
    // The store keeps certificates as DER; the verify commands below are given a PEM copy.
    ASSERT_EQ(run("openssl x509 -inform DER -in " + quote(leaf) + " -out " + quote(leaf_pem)).status, 0);
    const std::string trust = store_ + "/trust/ca-sm2.pem";
    // An SM2 signature covers a digest that includes the signer's identity, so OpenSSL must be
    // told the same identity the tool signed with.
    EXPECT_EQ(run("openssl verify -vfyopt distid:1234567812345678 -CAfile " + quote(trust) + " " +
                  quote(leaf_pem) + " >/dev/null 2>&1")
                  .status,
              0);
    // Without the GM identity the signature does not verify: it is in use.
    EXPECT_NE(
        run("openssl verify -CAfile " + quote(trust) + " " + quote(leaf_pem) + " >/dev/null 2>&1").status, 0);
    // grep -c prints the number of matching lines, so an output other than 0 means that the CA
    // certificate names the SM2-with-SM3 algorithm.
    EXPECT_NE(run("openssl x509 -in " + quote(ca + "/ca.pem") + " -noout -text | grep -c SM2-with-SM3").out,
              "0\n");

    // The library sees the same device.
    device_ptr d = device_by_serial("QZ-1");
    ASSERT_TRUE(d);
    EXPECT_EQ(QuenzPKICryptoGetType(d.get()), 1);
    EXPECT_EQ(QuenzPKICryptoGetKeypairCount(d.get()), 1);

    struct stat st {};
    ASSERT_EQ(stat((ca + "/ca.key").c_str(), &st), 0);
    // The mask drops the file type bits and leaves the permissions: only the owner may read or
    // write the CA's private key.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

// Fixed dates and a fixed serial number make the OpenSSL text predictable, so it can be searched
// for exact strings.
TEST_F(FreshStore, AnRsaServerCertificateWithNamesAndUsages) {
    const std::string ca = dir_.path() + "/ca-rsa";
    ok("init");
    ok("create-ca --out " + quote(ca) +
       " --alg rsa2048 --subject /CN=RSA-CA --not-before 20240101000000Z "
       "--not-after 20341231235959Z");
    ok("create-device --serial SRV --pin 123456");
    ok("gen-key --device SRV --alg rsa3072 --usage sign");
    ok("issue-cert --device SRV --key 0 --ca " + quote(ca) +
       " --subject /CN=server --usage sign --eku serverAuth "
       "--eku clientAuth --san localhost --san 127.0.0.1 --serial 0A0B --not-before 20240301000000Z "
       "--not-after 20250301000000Z");
    const std::string text =
        run("openssl x509 -inform DER -in " + quote(store_ + "/devices/SRV/keys/0/certs/0.der") +
            " -noout -text -ext subjectAltName,extendedKeyUsage,keyUsage")
            .out;
    EXPECT_NE(text.find("DNS:localhost, IP Address:127.0.0.1"), std::string::npos) << text;
    EXPECT_NE(text.find("TLS Web Server Authentication, TLS Web Client Authentication"), std::string::npos)
        << text;
    // The single option --usage sign sets two key usage bits, digital signature and
    // non-repudiation.
    EXPECT_NE(text.find("Digital Signature, Non Repudiation"), std::string::npos) << text;
    EXPECT_NE(text.find("Public-Key: (3072 bit)"), std::string::npos);
    // The serial is given in hex: 0A0B is 10 * 256 + 11 = 2571, which OpenSSL prints in both
    // forms.
    EXPECT_NE(text.find("Serial Number: 2571 (0xa0b)"), std::string::npos) << text;
    EXPECT_NE(text.find("Not Before: Mar  1 00:00:00 2024 GMT"), std::string::npos) << text;
    const std::string pem = dir_.path() + "/server.pem";
    ASSERT_EQ(run("openssl x509 -inform DER -in " + quote(store_ + "/devices/SRV/keys/0/certs/0.der") +
                  " -out " + quote(pem))
                  .status,
              0);
    // -attime replaces the current time, so the result does not change with the day the test runs.
    // The first moment lies inside the certificate's year from March 2024; the second lies after
    // its end but within the CA's validity to 2034, so only the server certificate can be the
    // expired one. The sslserver purpose also needs the serverAuth usage requested above.
    const std::string verify =
        "openssl verify -purpose sslserver -CAfile " + quote(ca + "/ca.pem") + " -attime ";
    EXPECT_EQ(run(verify + "1720000000 " + quote(pem) + " >/dev/null 2>&1").status, 0);  // July 2024
    EXPECT_NE(run(verify + "1750000000 " + quote(pem) + " >/dev/null 2>&1").status, 0);  // June 2025: expired
}

TEST_F(FreshStore, DataObjectsThroughTheTool) {
    ok("init");
    ok("create-device --serial D1 --pin 123456");
    // The length is passed explicitly because the data begins with a NUL, which would otherwise
    // end the string at once. The NUL, the 0xff and the text between them show that objects are
    // stored as plain bytes.
    write_file(dir_.path() + "/in.bin", std::string("\x00\x01seal\xff", 7));
    ok("data put --device D1 --id 8130 --file " + quote(dir_.path() + "/in.bin"));
    ok("data get --device D1 --id 8130 --file " + quote(dir_.path() + "/out.bin"));
    EXPECT_EQ(read_file(dir_.path() + "/out.bin"), read_file(dir_.path() + "/in.bin"));
    // A put of another length replaces the object.
    write_file(dir_.path() + "/in.bin", "longer contents");
    ok("data put --device D1 --id 8130 --file " + quote(dir_.path() + "/in.bin"));
    // The listing shows the id and the size; "longer contents" has 15 bytes, so none of the former
    // 7-byte object counts any more.
    EXPECT_EQ(trim(token("data ls --device D1").out), "8130 15");
    ok("data del --device D1 --id 8130");
    EXPECT_EQ(trim(token("data ls --device D1").out), "");
    // Reading a deleted object exits with 1, a failure while running, and not with 2, which the
    // tool uses for a wrong command line.
    EXPECT_EQ(token("data get --device D1 --id 8130").status, 1);
}

// Checks the store that demo-store builds in one step, without init. The refused first call must
// leave nothing behind, since the second call succeeds only where no store exists, as the third
// one shows.
TEST_F(FreshStore, ADemoStoreForAPersonTryingTheSuite) {
    EXPECT_EQ(token("demo-store").status, 2);  // no built-in PIN
    ok("demo-store --pin 246810");
    EXPECT_EQ(token("demo-store --pin 246810").status, 1);  // never overwrites
    const Json::Value list = parse_json(token("list --json").out);
    ASSERT_EQ(list["devices"].size(), 2u);
    EXPECT_EQ(list["devices"][0]["serial"].asString(), "DEMO-SM2-0001");
    EXPECT_EQ(list["devices"][1]["keys"][0]["algorithm"].asString(), "RSA");
    const std::string pem = dir_.path() + "/demo.pem";
    ASSERT_EQ(run("openssl x509 -inform DER -in " +
                  quote(store_ + "/devices/DEMO-SM2-0001/keys/0/certs/0.der") + " -out " + quote(pem))
                  .status,
              0);
    EXPECT_EQ(run("openssl verify -vfyopt distid:1234567812345678 -CAfile " +
                  quote(store_ + "/trust/ca-sm2.pem") + " " + quote(pem) + " >/dev/null 2>&1")
                  .status,
              0);
    device_ptr d = device_by_serial("DEMO-RSA-0002");
    ASSERT_TRUE(d);
    int retries = 0;
    // The PIN given to demo-store must open the RSA device through the library, so it was applied
    // to the devices and not merely accepted as an option.
    EXPECT_EQ(QuenzPKICryptoVerifyPwd(d.get(), QUENZ_PKI_USER_NORMAL, "246810", &retries), 1);

    // The SM2 device's seals: an index naming its two pictures, and beside
    // the store a seal structure that lists the device's signing
    // certificate and verifies now.
    const Json::Value& data = list["devices"][0]["data"];
    ASSERT_EQ(data.size(), 3u);
    EXPECT_EQ(data[0]["id"].asInt(), 8127);
    // The first five bytes are skipped and the rest is compared. Each entry is a name and a data
    // object id joined by &, and entries are separated by ||; 8130 and 8131 are the ids of the two
    // picture objects.
    EXPECT_EQ(read_file(store_ + "/devices/DEMO-SM2-0001/data/8127.bin").substr(5),
              "演示章&8130||演示章BMP&8131");
    // The GIF seal's white background is transparent: a page shows through
    // the seal stamped from it.
    EXPECT_EQ(trim(run("convert " + quote(store_ + "/devices/DEMO-SM2-0001/data/8130.bin") +
                       " -format '%m %[fx:p{0,0}.a] %[fx:p{150,150}.a]' info:")
                       .out),
              "GIF 0 1");
    const std::string structure = read_file(store_ + "/demo-seals/demo_seal.der");
    QUENZ_PKI_SES_STAMP_st* stamp =
        QuenzPKISESStampDecode(structure.data(), static_cast<unsigned int>(structure.size()));
    ASSERT_NE(stamp, nullptr);
    // Despite its name this receives the start of the certificate's validity, not the current
    // time.
    char* now = nullptr;
    cert_ptr signer = cert_from_file(store_ + "/devices/DEMO-SM2-0001/keys/0/certs/0.der");
    ASSERT_EQ(QuenzPKICertGetCertStringAttribute(signer.get(), QUENZ_PKI_CERT_ATTR_NOT_BEFORE, &now), 1);
    // A minute after the seal's start (the certificate's), whatever the
    // hour of the day the store was made.
    std::tm start{};
    const std::string begins = take_text(now);
    ASSERT_NE(strptime(begins.c_str(), "%Y%m%d%H%M%SZ", &start), nullptr) << begins;
    // The text is in UTC, so timegm is used; mktime would read it as local time and shift the
    // moment by the zone's offset.
    const std::time_t later = timegm(&start) + 60;
    std::tm later_tm{};
    gmtime_r(&later, &later_tm);
    char when[32];
    // strftime returns 0 when the result does not fit and then leaves the buffer undefined, so
    // this is checked before the text is used.
    ASSERT_GT(std::strftime(when, sizeof when, "%Y%m%d%H%M%SZ", &later_tm), 0u);
    EXPECT_EQ(QuenzPKISESStampVerify(stamp, when), 1) << when;
    // The certificate is held by its own pointer and the stamp is freed separately below. The
    // comparison shows that the seal lists the very certificate stored on the device.
    cert_ptr listed(QuenzPKISESStampGetCert(stamp, 0));
    EXPECT_EQ(QuenzPKICertEqual(listed.get(), signer.get()), 1);
    QuenzPKISESFreeStamp(stamp);
}

// Pictures are a pure function of the arguments, in the layouts the PDF
// library's image handlers check.
TEST_F(FreshStore, DeterministicSealPictures) {
    const std::string p = dir_.path();
    // Two runs with the same arguments must give identical files, so nothing such as a time or a
    // random value may enter the picture.
    ok("make-picture --format bmp --px 101 --out " + quote(p + "/a.bmp"));
    ok("make-picture --format bmp --px 101 --out " + quote(p + "/b.bmp"));
    const std::string bmp = read_file(p + "/a.bmp");
    EXPECT_EQ(bmp, read_file(p + "/b.bmp"));
    // Reads a little-endian 32-bit header field: the bytes 36 00 00 00 give 54. The step through
    // unsigned char keeps bytes of 0x80 and above from being sign-extended.
    auto u32 = [&](size_t at) {
        return static_cast<uint32_t>(static_cast<unsigned char>(bmp[at])) |
               static_cast<uint32_t>(static_cast<unsigned char>(bmp[at + 1])) << 8 |
               static_cast<uint32_t>(static_cast<unsigned char>(bmp[at + 2])) << 16 |
               static_cast<uint32_t>(static_cast<unsigned char>(bmp[at + 3])) << 24;
    };
    EXPECT_EQ(bmp.substr(0, 2), "BM");
    EXPECT_EQ(u32(2), bmp.size());        // file size
    EXPECT_EQ(u32(10), 54u);              // pixel data offset
    EXPECT_EQ(bmp[28], 24);               // bits per pixel
    EXPECT_EQ(u32(30), 0u);               // uncompressed
    EXPECT_EQ(u32(34), bmp.size() - 54);  // image size
    EXPECT_EQ(u32(38), 2835u);
    EXPECT_EQ(u32(42), 2835u);
    // A row of 101 pixels takes 303 bytes, padded to 304. An odd width is used so that the padding
    // is really tested; a width divisible by 4 would need none.
    EXPECT_EQ(bmp.size(), 54u + 101u * 304u);  // rows padded to 4 bytes

    ok("make-picture --format gif89a --px 120 --size-block 4.2cm,4.2cm --out " + quote(p + "/a.gif"));
    ok("make-picture --format gif87a --px 64 --out " + quote(p + "/b.gif"));
    const std::string gif = read_file(p + "/a.gif");
    EXPECT_EQ(gif.substr(0, 6), "GIF89a");
    EXPECT_EQ(gif.back(), '\x3b');  // nothing after the trailer
    // The size block is stored as a GIF comment holding a small JSON text, which identify prints
    // for %c.
    EXPECT_EQ(trim(run("identify -format '%w %h %c' " + quote(p + "/a.gif")).out),
              "120 120 QUENZSeal{\"Width\":\"4.2cm\",\"Height\":\"4.2cm\"}");
    EXPECT_EQ(trim(run("identify -format '%m %w' " + quote(p + "/b.gif")).out), "GIF 64");
    // Decoded by ImageMagick: the ring is red, the centre dark red, the
    // corner white.
    EXPECT_EQ(trim(run("convert " + quote(p + "/a.gif") +
                       " -format '%[pixel:p{60,60}] %[pixel:p{60,8}] %[pixel:p{0,0}]' info:")
                       .out),
              "srgb(128,0,0) srgb(220,0,0) srgb(255,255,255)");

    // A transparent white: ImageMagick reads the corner as fully transparent
    // and the ring as opaque; only a GIF89a can say so.
    ok("make-picture --format gif89a --px 120 --transparent --out " + quote(p + "/t.gif"));
    // The red value is scaled from 0..1 to 0..255, so 220 is the same ring colour as in the opaque
    // picture above.
    EXPECT_EQ(trim(run("convert " + quote(p + "/t.gif") +
                       " -format '%[fx:p{0,0}.a] %[fx:p{60,8}.a] %[fx:p{60,8}.r*255]' info:")
                       .out),
              "0 1 220");
    EXPECT_EQ(token("make-picture --format gif87a --transparent --out " + quote(p + "/t87.gif")).status, 2);

    // A size block would damage a BMP or GIF87a picture.
    EXPECT_EQ(token("make-picture --format bmp --size-block 4cm,4cm --out " + quote(p + "/c.bmp")).status, 2);
    // The value contains a quote and a comma that would close the JSON string and add text of its
    // own to the comment, so it is refused as a wrong argument.
    EXPECT_EQ(
        token("make-picture --format gif89a --size-block '4cm\",\"x' --out " + quote(p + "/c.gif")).status,
        2);
}

// Makes a seal with the CA as maker and another with a device's key, reads both back through the
// library, and then revokes the signer's certificate in a CRL. The serial 0A set at issue is the
// one revoked.
TEST_F(FreshStore, SealsAndCrlsFromTheTool) {
    const std::string p = dir_.path();
    ok("init");
    ok("create-ca --out " + quote(p + "/ca") +
       " --alg rsa2048 --subject /CN=Seal-CA --install-trust"
       " --not-before 20240101000000Z --not-after 20300101000000Z");
    ok("create-device --serial S1 --pin 123456");
    ok("gen-key --device S1 --alg sm2 --usage sign");
    ok("issue-cert --device S1 --key 0 --ca " + quote(p + "/ca") +
       " --subject /CN=signer --usage sign --serial 0A"
       " --not-before 20240101000000Z");
    ok("make-picture --format gif89a --px 80 --out " + quote(p + "/pic.gif"));
    const std::string signer = store_ + "/devices/S1/keys/0/certs/0.der";
    ok("make-seal --maker-key " + quote(p + "/ca/ca.key") + " --maker-cert " + quote(p + "/ca/ca.pem") +
       " --signer-cert " + quote(signer) + " --picture " + quote(p + "/pic.gif") +
       " --width-mm 40 --height-mm 30 --valid-from 20240101000000Z --valid-to 20250101000000Z --out " +
       quote(p + "/seal.der"));
    // A maker key of a device (the device's own certificate as maker).
    ok("make-seal --maker-device S1 --signer-cert " + quote(signer) + " --picture " + quote(p + "/pic.gif") +
       " --format 1 --out " + quote(p + "/seal1.der"));
    const std::string seal = read_file(p + "/seal.der");
    QUENZ_PKI_SES_STAMP_st* stamp =
        QuenzPKISESStampDecode(seal.data(), static_cast<unsigned int>(seal.size()));
    ASSERT_NE(stamp, nullptr);
    // The time is passed in and lies inside the seal's year 2024, so the check does not depend on
    // today's date.
    EXPECT_EQ(QuenzPKISESStampVerify(stamp, "20240601000000Z"), 1);
    char* type = nullptr;
    unsigned char* pic = nullptr;
    unsigned int n = 0;
    int w = 0, h = 0;
    ASSERT_EQ(QuenzPKISESStampGetPicture(stamp, &type, &pic, &n, &w, &h), 1);
    EXPECT_EQ(take_text(type), "gif");
    EXPECT_EQ(take(pic, n), read_file(p + "/pic.gif"));
    // Checks both sizes at once: 40 mm and 30 mm give 40 * 1000 + 30 = 40030.
    EXPECT_EQ(w * 1000 + h, 40030);
    QuenzPKISESFreeStamp(stamp);
    // The second seal was made with --format 1 and the device's own key; decoding must report that
    // format. The pointer is reused only after the first stamp has been freed.
    const std::string seal1 = read_file(p + "/seal1.der");
    stamp = QuenzPKISESStampDecode(seal1.data(), static_cast<unsigned int>(seal1.size()));
    ASSERT_NE(stamp, nullptr);
    EXPECT_EQ(QuenzPKISESStampGetFormat(stamp), 1);
    QuenzPKISESFreeStamp(stamp);
    // An unknown digest name must be refused as a wrong argument, with status 2, although every
    // file named in the command exists.
    EXPECT_EQ(
        token("make-seal --maker-key " + quote(p + "/ca/ca.key") + " --maker-cert " +
              quote(p + "/ca/ca.pem") + " --signer-cert " + quote(signer) + " --picture " +
              quote(p + "/pic.gif") + " --cert-list-type 2 --digest-name NOPE --out " + quote(p + "/x.der"))
            .status,
        2);

    // The CRL as OpenSSL reads it.
    ok("make-crl --ca " + quote(p + "/ca") + " --revoke 0A --revoked-at 20240301000000Z --reason 1 --out " +
       quote(store_ + "/trust/ca.crl"));
    // With -CAfile OpenSSL also checks the CRL's signature. Its verdict is not part of the -text
    // output, so standard error is merged in to catch it.
    const run_result crl = run("openssl crl -in " + quote(store_ + "/trust/ca.crl") + " -CAfile " +
                               quote(p + "/ca/ca.pem") + " -noout -text 2>&1");
    EXPECT_NE(crl.out.find("verify OK"), std::string::npos) << crl.out;
    EXPECT_NE(crl.out.find("Serial Number: 0A"), std::string::npos) << crl.out;
    EXPECT_NE(crl.out.find("Mar  1 00:00:00 2024 GMT"), std::string::npos) << crl.out;
    // Reason 1 given to the tool is the code that OpenSSL prints as Key Compromise.
    EXPECT_NE(crl.out.find("Key Compromise"), std::string::npos) << crl.out;
}

// Fixes the two failure codes: 2 when the command line itself is wrong (unknown command or option,
// missing or malformed value), 1 when it is well formed but cannot be carried out, as with an
// existing device or a missing key.
TEST_F(FreshStore, MistakesAreReportedWithoutHarm) {
    ok("init");
    ok("create-device --serial D1 --pin 123456");
    struct {
        const char* args;
        int status;
    } rows[] = {
        {"frobnicate", 2},
        {"create-device --serial D1 --pin 123456", 1},    // exists
        {"create-device --serial ../escape --pin 1", 2},  // not a directory name
        {"create-device --serial D2", 2},                 // no PIN
        {"create-device --serial D2 --pin 1 --colour red", 2},
        {"gen-key --device NOPE --alg sm2 --usage sign", 1},
        {"gen-key --device D1 --alg dsa --usage sign", 2},
        {"gen-key --device D1 --alg sm2 --usage both", 2},
        {"issue-cert --device D1 --key 7 --ca /nonexistent --subject /CN=x --usage sign", 1},
        {"create-ca --out x --alg sm2 --subject CN=x", 2},  // not a subject
        {"pin verify --device D1", 2},
        {"data put --device D1 --id 1", 2},
        {"create-device", 2},
    };
    // The rows run in order against one store, so a row that wrongly succeeded could change the
    // result of a later one. They go to the shell unquoted and must stay free of special
    // characters.
    for (const auto& row : rows) EXPECT_EQ(token(row.args).status, row.status) << row.args;
    // The refused serial ../escape must not have left a device behind in the listing.
    EXPECT_EQ(token("list --json").out.find("escape"), std::string::npos);
}

}  // namespace
}  // namespace quenz::test
