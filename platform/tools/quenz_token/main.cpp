// quenz-token: creates and inspects the software key devices of the
// cryptographic library's stand-in, for tests and for a person trying the
// suite. PINs given to it are checked or hashed and never printed.
#include <openssl/crypto.h>

#include <cstdio>
#include <exception>
#include <map>

#include "commands.h"
#include "edge.h"

namespace {

// Printed through fputs, so nothing in it is taken as a format directive. It is kept by hand: no
// code ties it to the command table in main or to the option lists the commands accept, so a new
// command or option has to be added here as well.
constexpr char kUsage[] =
    "usage: quenz-token [--dir STORE] [--json] COMMAND [options]\n"
    "\n"
    "  init\n"
    "  create-device --serial S [--label L] [--type 1] --pin P [--so-pin P] [--retries 6]\n"
    "                [--sign-requires-pin] [--write-requires-pin] [--max-object-size N]\n"
    "                [--max-objects N] [--order N]\n"
    "  create-ca --out DIR --alg sm2|rsa2048 --subject /CN=... [--not-before T --not-after T]\n"
    "            [--install-trust]\n"
    "  gen-key --device S --alg sm2|rsa2048|rsa3072|p256 --usage sign|enc\n"
    "  issue-cert --device S --key K --ca DIR --subject /CN=... --usage sign|enc\n"
    "             [--eku serverAuth] [--san HOST] [--not-before T --not-after T] [--serial HEX]\n"
    "             [--out F (write the certificate there instead of onto the key pair)]\n"
    "  import-cert --device S --key K --file F\n"
    "  data put|get|del|ls --device S [--id N] [--file F] [--pin P]\n"
    "  pin verify --device S --pin P\n"
    "  pin change --device S --pin OLD --new-pin NEW\n"
    "  pin unlock --device S --so-pin P [--new-pin NEW]\n"
    "  list\n"
    "  make-picture --format bmp|gif87a|gif89a [--px 300] [--size-block 4.2cm,4.2cm] [--transparent]\n"
    "               --out F\n"
    "  make-seal (--maker-key F --maker-cert F | --maker-device S [--maker-keypair K])\n"
    "            --signer-cert F... [--cert-list-type 1|2 [--digest-name SM3]] --picture F\n"
    "            [--picture-type gif] [--width-mm 42 --height-mm 42] [--valid-from T --valid-to T]\n"
    "            [--created T] [--format 2|1] [--name N] [--esid ID] [--vid V]\n"
    "            [--maker-signs-sequence] --out F\n"
    "  make-crl --ca DIR [--revoke SERIAL...] [--revoked-at T] [--reason N]\n"
    "           [--this-update T --next-update T] --out F\n"
    "  demo-store --pin P [--so-pin P]   demo devices with signing certificates, picture seals and a\n"
    "                                    seal structure, CAs trusted\n"
    "\n"
    "STORE defaults to $QUENZ_SOFTTOKEN_DIR, then $XDG_DATA_HOME/quenz/softtoken, then\n"
    "~/.local/share/quenz/softtoken. T is YYYYMMDDhhmmssZ (UTC). A PIN given as \"-\" is\n"
    "read from a line of standard input.\n";

}  // namespace

// Exit codes are 0 for --help, 2 for a usage mistake and 1 for any other caught failure; otherwise
// the command's own result is passed on. The arguments are parsed inside the try block, so what
// the parser throws is reported like a command's failure.
int main(int argc, char** argv) {
    using namespace quenz::token;
    try {
        arguments args(argc, argv);
        // --help wins over a command, so with both given the usage is printed and the command does
        // not run. The check for no words also guards the words()[0] lookup below.
        if (args.flag("help") || args.words().empty()) {
            // Help that was asked for goes to stdout with code 0. A bare call is a mistake, so the
            // same text goes to stderr with code 2 and stays out of piped output.
            std::fputs(kUsage, args.words().empty() && !args.flag("help") ? stderr : stdout);
            return args.flag("help") ? 0 : 2;
        }
        // Only the first word selects the entry. Commands with a second word, such as "data put"
        // or "pin verify", share one function, which receives the complete arguments.
        static const std::map<std::string, int (*)(const arguments&)> commands = {
            {"init", cmd_init},
            {"create-device", cmd_create_device},
            {"create-ca", cmd_create_ca},
            {"gen-key", cmd_gen_key},
            {"issue-cert", cmd_issue_cert},
            {"import-cert", cmd_import_cert},
            {"data", cmd_data},
            {"pin", cmd_pin},
            {"list", cmd_list},
            {"demo-store", cmd_demo_store},
            {"make-picture", cmd_make_picture},
            {"make-seal", cmd_make_seal},
            {"make-crl", cmd_make_crl},
        };
        auto it = commands.find(args.words()[0]);
        if (it == commands.end()) throw usage_error("unknown command " + args.words()[0]);
        return it->second(args);
    } catch (const usage_error& e) {
        // Handlers are tried in order, so the general std::exception one has to stay last.
        std::fprintf(stderr, "quenz-token: %s\n(quenz-token --help lists the commands)\n", e.what());
        return 2;
    } catch (const quenz::pki::pki_error& e) {
        std::fprintf(stderr, "quenz-token: %s (%d)\n", quenz::pki::error_text(e.code), e.code);
        return 1;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "quenz-token: %s\n", e.what());
        return 1;
    }
}
