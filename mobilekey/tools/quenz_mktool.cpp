// quenz-mktool: the service's QR codes and phone messages from the command
// line, for the makers of the phone application and for tests. It reads
// the settings file and the keys file of the installation directory as the
// service does ($QUENZ_MOBILEKEY_INSTALL_PREFIX, else /usr/bin).
//
//   quenz-mktool qr [--code AB --info TEXT]
//       makes a user as a QR-code request does and prints its id
//       (hexadecimal) and its QR text, one per line
//   quenz-mktool encode --qr-text-file F --kind N [--payload-hex H]
//       prints the message of kind N over the payload in hexadecimal,
//       numbered and keyed as the QR text in F (one final newline of the
//       file is not part of the text)
//   quenz-mktool decode --qr-text-file F --hex H
//       prints "kind K id XXXXXXXX payload HEX"
//   quenz-mktool pair [--code AB --info TEXT]
//       starts as the service does (its log, the keys, the cache settings,
//       the broker connection, the network watch), makes a user, starts
//       the broker connection and prints "id HEX" and "qr TEXT"; then
//       reads commands, one a line, and answers each in one line:
//         send ID TIMEOUT CACHE HEX  ->  "send RC HEX" (the reply, when any)
//         remove ID                  ->  (no answer)
//         status ID                  ->  "status online|offline|unknown"
//         quit (or the end of input) ->  ends like the service, without
//                                        an MQTT disconnect, so the broker
//                                        publishes the will
//       ID in hexadecimal, TIMEOUT in seconds, CACHE 0 or 1, HEX the
//       request bytes; a line it cannot read is answered "error ...".
//
// Exit status 0; 1 with the code and its text on standard error and nothing
// on standard output; 2 for a wrong command line. Log lines of WARN and
// above go to standard error, except for pair, which logs as the service.
#include <errno.h>
#include <limits.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "Common/Convert.h"
#include "Configuration/ConfigurationReader.h"
#include "Configuration/SharedKeys.h"
#include "Public/MobileKeyException.h"
#include "Public/MobileKeyKeyInfo.h"
#include "Public/MobileKeyMessageDecoder.h"
#include "Public/MobileKeyMessageEncoder.h"
#include "Public/QuenzMobileKeyPublic.h"
#include "QuenzMobileKey/MqttCommunication.h"
#include "QuenzMobileKey/ServiceLog.h"
#include "QuenzMobileKey/ServiceStartup.h"
#include "QuenzMobileKey/User.h"
#include "qv/base/codec.h"
#include "qvlog.h"

namespace {

const char kUsage[] =
    "usage: quenz-mktool qr [--code AB --info TEXT]\n"
    "       quenz-mktool encode --qr-text-file FILE --kind N [--payload-hex HEX]\n"
    "       quenz-mktool decode --qr-text-file FILE --hex HEX\n"
    "       quenz-mktool pair [--code AB --info TEXT]\n";

int _usage(const char* why) {
    fprintf(stderr, "quenz-mktool: %s\n%s", why, kUsage);
    return 2;
}

int _failed(int code) {
    fprintf(stderr, "quenz-mktool: %d %s\n", code, QuenzMobileKeyPublicGetErrorMessage(code));
    return 1;
}

int _print(const std::string& text) {
    if (fwrite(text.data(), 1, text.size(), stdout) != text.size() || fflush(stdout) != 0) {
        fprintf(stderr, "quenz-mktool: cannot write the output: %s\n", strerror(errno));
        return 1;
    }
    return 0;
}

// Options "--name value" after the command; false for an unknown name, a
// repeated one or one without its value.
bool _options(int argc, char** argv, const std::vector<std::string>& names,
              std::vector<std::pair<std::string, std::string>>& values) {
    for (int i = 2; i < argc; i += 2) {
        const std::string name = argv[i];
        bool known = false;
        for (const auto& n : names) known = known || n == name;
        if (!known || i + 1 >= argc) return false;
        for (const auto& v : values)
            if (v.first == name) return false;
        values.emplace_back(name, argv[i + 1]);
    }
    return true;
}

const std::string* _value(const std::vector<std::pair<std::string, std::string>>& values, const char* name) {
    for (const auto& v : values)
        if (v.first == name) return &v.second;
    return nullptr;
}

// Strict hexadecimal: an even count of digits.
bool _hex(const std::string& text, std::string& bytes) {
    if (text.size() % 2 != 0) return false;
    for (char c : text)
        if (Convert::HexDigitValue(c) < 0) return false;
    bytes = qv::base::codec::hex::decode(text);
    return true;
}

// The QR text of the file, without one final newline; false when it
// cannot be read.
bool _read_qr_text(const std::string& path, std::string& text) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::ostringstream content;
    content << in.rdbuf();
    if (in.bad()) return false;
    text = content.str();
    if (!text.empty() && text.back() == '\n') text.pop_back();
    return true;
}

// The id in a QR text ("mk[s]://2|<id>|..."): -7 when there is none.
int _qr_id(const std::string& text, int32_t& id) {
    const size_t scheme = text.find("://");
    if (scheme == std::string::npos) return QUENZ_MOBILEKEY_PUBLIC_ERR_QRCODE;
    const size_t first = text.find('|', scheme);
    if (first == std::string::npos) return QUENZ_MOBILEKEY_PUBLIC_ERR_QRCODE;
    const size_t second = text.find('|', first + 1);
    const std::string digits =
        text.substr(first + 1, second == std::string::npos ? std::string::npos : second - first - 1);
    if (digits.empty() || digits.size() > 8 ||
        digits.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos)
        return QUENZ_MOBILEKEY_PUBLIC_ERR_QRCODE;
    id = static_cast<int32_t>(strtoul(digits.c_str(), nullptr, 16));
    return QUENZ_MOBILEKEY_PUBLIC_OK;
}

// The QR text of --qr-text-file and its id: 0, or the exit status once
// the reason is on standard error.
int _load_qr(const std::string& path, std::string& text, int32_t& id) {
    if (!_read_qr_text(path, text)) {
        fprintf(stderr, "quenz-mktool: cannot read %s\n", path.c_str());
        return 1;
    }
    const int found = _qr_id(text, id);
    return found == QUENZ_MOBILEKEY_PUBLIC_OK ? 0 : _failed(found);
}

int _qr(int argc, char** argv) {
    std::vector<std::pair<std::string, std::string>> values;
    if (!_options(argc, argv, {"--code", "--info"}, values)) return _usage("unknown or incomplete option");
    const std::string* code = _value(values, "--code");
    const std::string* info = _value(values, "--info");
    const auto user =
        User::Create(code != nullptr ? *code : std::string(), info != nullptr ? *info : std::string());
    if (!user->IsValid()) {
        const int last = QuenzMobileKeyPublicGetLastError();
        return _failed(last != QUENZ_MOBILEKEY_PUBLIC_OK ? last : QUENZ_MOBILEKEY_PUBLIC_ERR_QRCODE);
    }
    char id[16];
    snprintf(id, sizeof id, "%x\n", static_cast<unsigned>(user->GetId()));
    return _print(id + user->GetQrcodeData() + "\n");
}

int _encode(int argc, char** argv) {
    std::vector<std::pair<std::string, std::string>> values;
    if (!_options(argc, argv, {"--qr-text-file", "--kind", "--payload-hex"}, values))
        return _usage("unknown or incomplete option");
    const std::string* file = _value(values, "--qr-text-file");
    const std::string* kind_text = _value(values, "--kind");
    if (file == nullptr || kind_text == nullptr) return _usage("encode needs --qr-text-file and --kind");
    char* end = nullptr;
    errno = 0;
    const unsigned long kind = strtoul(kind_text->c_str(), &end, 10);
    if (kind_text->empty() || *end != '\0' || errno != 0 || kind > 255 || (*kind_text)[0] == '-')
        return _usage("--kind takes a number from 0 to 255");
    std::string payload;
    const std::string* payload_hex = _value(values, "--payload-hex");
    if (payload_hex != nullptr && !_hex(*payload_hex, payload))
        return _usage("--payload-hex takes pairs of hexadecimal digits");
    std::string text;
    int32_t id = 0;
    if (const int status = _load_qr(*file, text, id)) return status;
    try {
        const MobileKeyKeyInfo key(id, reinterpret_cast<const unsigned char*>(text.data()), text.size());
        const MobileKeyMessageEncoder encoder(&key);
        const std::string bytes =
            encoder.Encode(static_cast<uint8_t>(kind), reinterpret_cast<const unsigned char*>(payload.data()),
                           payload.size());
        return _print(Convert::ToHex(bytes, false) + "\n");
    } catch (const MobileKeyException& e) {
        return _failed(e.code());
    }
}

int _decode(int argc, char** argv) {
    std::vector<std::pair<std::string, std::string>> values;
    if (!_options(argc, argv, {"--qr-text-file", "--hex"}, values))
        return _usage("unknown or incomplete option");
    const std::string* file = _value(values, "--qr-text-file");
    const std::string* hex = _value(values, "--hex");
    if (file == nullptr || hex == nullptr) return _usage("decode needs --qr-text-file and --hex");
    std::string bytes;
    if (!_hex(*hex, bytes)) return _usage("--hex takes pairs of hexadecimal digits");
    std::string text;
    int32_t id = 0;
    if (const int status = _load_qr(*file, text, id)) return status;
    try {
        const MobileKeyKeyInfo key(id, reinterpret_cast<const unsigned char*>(text.data()), text.size());
        const MobileKeyMessageDecoder decoder(key);
        const MobileKeyMessage message =
            decoder.Decode(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
        char head[48];
        snprintf(head, sizeof head, "kind %u id %08x payload ", static_cast<unsigned>(message.type),
                 static_cast<uint32_t>(message.id));
        return _print(head + Convert::ToHex(message.payload, false) + "\n");
    } catch (const MobileKeyException& e) {
        return _failed(e.code());
    }
}

// A user id as "status" and "send" take it: 1 to 8 hexadecimal digits.
bool _user_id(const std::string& text, int32_t& id) {
    if (text.empty() || text.size() > 8 ||
        text.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos)
        return false;
    id = static_cast<int32_t>(strtoul(text.c_str(), nullptr, 16));
    return true;
}

// A time-out in seconds as Send takes it (any 32-bit value).
bool _seconds(const std::string& text, int32_t& seconds) {
    if (text.empty()) return false;
    char* end = nullptr;
    errno = 0;
    const long value = strtol(text.c_str(), &end, 10);
    if (*end != '\0' || errno != 0 || value < INT32_MIN || value > INT32_MAX) return false;
    seconds = static_cast<int32_t>(value);
    return true;
}

std::vector<std::string> _words(const std::string& line) {
    std::vector<std::string> words;
    std::istringstream in(line);
    for (std::string word; in >> word;) words.push_back(word);
    return words;
}

// One command line of pair; false for quit.
bool _pair_command(const std::string& line) {
    const std::vector<std::string> words = _words(line);
    if (words.empty()) return true;
    const std::string& command = words[0];
    int32_t id = 0;
    if (command == "quit" && words.size() == 1) return false;
    if (command == "status" && words.size() == 2 && _user_id(words[1], id)) {
        const auto user = User::FindById(id);
        _print(std::string("status ") +
               (!user->IsValid()      ? "unknown"
                : user->IsConnected() ? "online"
                                      : "offline") +
               "\n");
        return true;
    }
    if (command == "remove" && words.size() == 2 && _user_id(words[1], id)) {
        g_communication_handle->Remove(id);
        return true;
    }
    int32_t seconds = 0;
    std::string request;
    if (command == "send" && (words.size() == 4 || words.size() == 5) && _user_id(words[1], id) &&
        _seconds(words[2], seconds) && (words[3] == "0" || words[3] == "1") &&
        (words.size() == 4 || _hex(words[4], request))) {
        std::string reply;
        const int32_t rc = g_communication_handle->Send(
            id, reinterpret_cast<const unsigned char*>(request.data()), static_cast<uint32_t>(request.size()),
            &reply, seconds, words[3] == "1");
        _print("send " + std::to_string(rc) + (reply.empty() ? "" : " " + Convert::ToHex(reply, false)) +
               "\n");
        return true;
    }
    _print("error usage: send ID TIMEOUT CACHE [HEX] | remove ID | status ID | quit\n");
    return true;
}

// Ends as the service does: every log line out, then no destructor and no
// broker disconnect (the client's threads still run; phones learn of the
// end from the will).
[[noreturn]] void _end_like_the_service(int status) {
    fflush(stdout);
    qvlog_deinit();
    _exit(status);
}

[[noreturn]] void _pair(int argc, char** argv) {
    std::vector<std::pair<std::string, std::string>> values;
    if (!_options(argc, argv, {"--code", "--info"}, values)) exit(_usage("unknown or incomplete option"));
    const std::string* code = _value(values, "--code");
    const std::string* info = _value(values, "--info");

    // As the service: a broker that goes away mid-write fails the write
    // instead of ending the process.
    signal(SIGPIPE, SIG_IGN);
    // Start-up steps 2 to 5 of the service.
    ConfigurationReader* configuration = ConfigurationReader::Instance();
    if (configuration->IsLogEnabled()) {
        mobilekey::_initialize_log();
        configuration->Reload();
    }
    mobilekey::_load_shared_keys();
    mobilekey::_initialize_message_cache();
    mobilekey::_create_communication_handle();
    mobilekey::_start_network_watch();

    const auto user =
        User::Create(code != nullptr ? *code : std::string(), info != nullptr ? *info : std::string());
    if (!user->IsValid()) {
        const int last = QuenzMobileKeyPublicGetLastError();
        _end_like_the_service(
            _failed(last != QUENZ_MOBILEKEY_PUBLIC_OK ? last : QUENZ_MOBILEKEY_PUBLIC_ERR_QRCODE));
    }
    g_communication_handle->StartUp();
    char id[32];
    snprintf(id, sizeof id, "id %x\n", static_cast<unsigned>(user->GetId()));
    if (_print(id + std::string("qr ") + user->GetQrcodeData() + "\n") != 0) _end_like_the_service(1);

    char buffer[65536];
    std::string line;
    while (fgets(buffer, sizeof buffer, stdin) != nullptr) {
        line += buffer;
        if (line.empty() || line.back() != '\n') continue;
        line.pop_back();
        if (!_pair_command(line)) break;
        line.clear();
    }
    _end_like_the_service(0);
}

}  // namespace

int main(int argc, char** argv) {
    // pair logs as the service does, into the service's log.
    if (argc >= 2 && strcmp(argv[1], "pair") == 0) _pair(argc, argv);

    qvlog_init();
    qvlog_set_level(QVLOG_LEVEL_WARN);
    for (unsigned level = 0; level <= QVLOG_LEVEL_VERBOSE; ++level) qvlog_set_format(level, 0);
    qvlog_set_get_output_path_hook([] { return "$stderr"; });

    if (argc < 2) return _usage("no command");
    const std::string command = argv[1];
    if (command != "qr" && command != "encode" && command != "decode") return _usage("unknown command");
    // As the service: the settings file (for qr), then the keys.
    ConfigurationReader::Instance();
    if (!SharedKeys::Load()) return _failed(QUENZ_MOBILEKEY_PUBLIC_ERR_NO_KEY);
    int status;
    if (command == "qr")
        status = _qr(argc, argv);
    else if (command == "encode")
        status = _encode(argc, argv);
    else
        status = _decode(argc, argv);
    qvlog_deinit();
    return status;
}
