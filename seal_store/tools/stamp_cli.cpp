// stamp_cli: lists, adds, replaces and deletes the picture seals of key
// devices through the seal image store's exported interface only.
//
//   stamp_cli list
//   stamp_cli add --device S --device-type T --name N --file F [--pin P]
//   stamp_cli update --uuid HEX --name N --file F [--pin P]
//   stamp_cli delete --uuid HEX [--pin P]
//
// A uuid is known only to a process that listed it, so update and delete
// list first. "--pin -" reads the PIN from a line of standard input, so it
// does not appear in the process list. Each command ends with the result
// code and its text ("1 成功"); a failure adds the store's reason after a
// colon ("-7 未知错误: No more storage space ..."). The exit status is 0
// only for 1, 2 for a usage error.
//
// add and update first read the picture with the code the seal engine
// draws seals with, and refuse one it could not place (-4, nothing written):
// a seal that shows in the chooser but can never be stamped helps no one.
#include <string.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iostream>
#include <iterator>
#include <map>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "QUENZ_APP_STAMP.h"
#include "QUENZ_APP_STAMP_ptr.h"
#include "picture_check.h"
#include "store_reason.h"

namespace {

using quenz_app_stamp_ptr::buffer_ptr;
using quenz_app_stamp_ptr::record_ptr;
using quenz_app_stamp_ptr::set_ptr;

constexpr char kUsage[] =
    "usage: stamp_cli list\n"
    "       stamp_cli add --device S --device-type T --name N --file F [--pin P]\n"
    "       stamp_cli update --uuid HEX --name N --file F [--pin P]\n"
    "       stamp_cli delete --uuid HEX [--pin P]\n"
    "A PIN given as \"-\" is read from a line of standard input.\n";

struct usage_error : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// The command word and its "--name value" options.
class arguments {
public:
    arguments(int argc, char** argv, const std::map<std::string, std::set<std::string>>& allowed) {
        if (argc < 2) throw usage_error("no command");
        command_ = argv[1];
        auto it = allowed.find(command_);
        if (it == allowed.end()) throw usage_error("unknown command " + command_);
        for (int i = 2; i < argc; ++i) {
            const std::string word = argv[i];
            if (word.rfind("--", 0) != 0 || i + 1 >= argc)
                throw usage_error("expected --option value at " + word);
            const std::string name = word.substr(2);
            if (it->second.count(name) == 0) throw usage_error("unknown option " + word);
            values_[name] = argv[++i];
        }
    }
    const std::string& command() const { return command_; }
    bool has(const std::string& name) const { return values_.count(name) != 0; }
    const std::string& required(const std::string& name) const {
        auto it = values_.find(name);
        if (it == values_.end()) throw usage_error("missing --" + name);
        return it->second;
    }

private:
    std::string command_;
    std::map<std::string, std::string> values_;
};

// The PIN of --pin, or an empty text for none; wiped when it goes.
class pin_text {
public:
    explicit pin_text(const arguments& args) {
        if (!args.has("pin")) return;
        value_ = args.required("pin");
        if (value_ == "-") {
            value_.clear();
            if (!std::getline(std::cin, value_)) throw usage_error("no --pin on standard input");
            if (!value_.empty() && value_.back() == '\r') value_.pop_back();
        }
    }
    ~pin_text() { explicit_bzero(value_.data(), value_.size()); }
    pin_text(const pin_text&) = delete;
    pin_text& operator=(const pin_text&) = delete;
    // NULL for none.
    const char* get() const { return value_.empty() ? nullptr : value_.c_str(); }

private:
    std::string value_;
};

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path + ": " + strerror(errno));
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

int integer_of(const std::string& text, const char* option) {
    char* end = nullptr;
    errno = 0;
    const long value = std::strtol(text.c_str(), &end, 10);
    if (text.empty() || *end != '\0' || errno != 0 || value < INT_MIN || value > INT_MAX)
        throw usage_error(std::string("--") + option + " needs an integer");
    return static_cast<int>(value);
}

std::string hex_of(const unsigned char* bytes, size_t size) {
    static const char kDigits[] = "0123456789abcdef";
    std::string text;
    for (size_t i = 0; i < size; ++i) {
        text += kDigits[bytes[i] >> 4];
        text += kDigits[bytes[i] & 0x0F];
    }
    return text;
}

std::string bytes_of_hex(const std::string& text) {
    auto digit = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    if (text.empty() || text.size() % 2 != 0) throw usage_error("--uuid needs an even number of hex digits");
    std::string bytes;
    for (size_t i = 0; i < text.size(); i += 2) {
        const int high = digit(text[i]), low = digit(text[i + 1]);
        if (high < 0 || low < 0) throw usage_error("--uuid needs hex digits");
        bytes.push_back(static_cast<char>(high * 16 + low));
    }
    return bytes;
}

// The result line, with the reason of a failure; the exit status.
int finish(int code, const std::string& reason = std::string()) {
    std::cout << code << " " << QuenzAppStampGetErrorMessage(code);
    if (code != QUENZ_APP_STAMP_OK && !reason.empty()) std::cout << ": " << reason;
    std::cout << std::endl;
    return code == QUENZ_APP_STAMP_OK ? 0 : 1;
}

// A store call whose failure is finished with the store's own reason.
int finish_call(const std::function<int()>& call) {
    std::string reason;
    const int code = stamp_cli::call_store(call, &reason);
    return finish(code, reason);
}

// The picture of add and update, read and checked before anything is
// written; false after the refusal line.
bool placeable(const std::string& data, int* status) {
    const std::string refusal = stamp_cli::picture_refusal(data);
    if (refusal.empty()) return true;
    *status = finish(QUENZ_APP_STAMP_ERR_STAMP_TYPE, refusal);
    return false;
}

// One line per listed seal: serial number, device type, uuid, name, byte
// count, seal type. The first failing code of a seal is the result.
int list() {
    set_ptr set;
    std::string reason;
    const int made = stamp_cli::call_store(
        [&] {
            set.reset(
                QuenzAppStampGetAllStamps(QUENZ_APP_STAMP_TYPE_ALL, nullptr, 0, QUENZ_APP_STAMP_DEVICE_ANY));
            return set ? QUENZ_APP_STAMP_OK : QuenzAppStampGetLastError();
        },
        &reason);
    if (!set) return finish(made, reason);
    unsigned int count = 0;
    int result = QuenzAppStampGetStampCount(set.get(), &count);
    if (result != QUENZ_APP_STAMP_OK) return finish(result);
    std::cout << "serial\tdevice_type\tuuid\tname\tbytes\ttype\n";
    for (unsigned int i = 0; i < count; ++i) {
        unsigned char* uuid = nullptr;
        unsigned int uuid_size = 0;
        QUENZ_APP_STAMP_STAMP_st* raw = nullptr;
        int code = QuenzAppStampGetStamp(set.get(), i, &uuid, &uuid_size, &raw);
        buffer_ptr uuid_owner(uuid);
        record_ptr record(raw);
        if (code == QUENZ_APP_STAMP_OK) {
            char* serial = nullptr;
            unsigned int serial_length = 0;
            int device_type = 0;
            code = QuenzAppStampGetStampOwnDevice(record.get(), &serial, &serial_length, &device_type);
            buffer_ptr serial_owner(serial);
            char* name = nullptr;
            unsigned int name_length = 0;
            unsigned char* data = nullptr;
            unsigned long data_size = 0;
            int type = -1;
            if (code == QUENZ_APP_STAMP_OK)
                code = QuenzAppStampGetStampName(record.get(), &name, &name_length);
            buffer_ptr name_owner(name);
            if (code == QUENZ_APP_STAMP_OK) code = QuenzAppStampGetStampData(record.get(), &data, &data_size);
            buffer_ptr data_owner(data);
            if (code == QUENZ_APP_STAMP_OK) code = QuenzAppStampGetStampType(record.get(), &type);
            if (code == QUENZ_APP_STAMP_OK) {
                std::cout << std::string(serial != nullptr ? serial : "", serial_length) << '\t'
                          << device_type << '\t' << hex_of(uuid, uuid_size) << '\t'
                          << std::string(name != nullptr ? name : "", name_length) << '\t' << data_size
                          << '\t' << type << '\n';
            }
        }
        if (code != QUENZ_APP_STAMP_OK && result == QUENZ_APP_STAMP_OK) result = code;
    }
    return finish(result);
}

// A picture record over the caller's name and bytes (they must outlive it).
QUENZ_APP_STAMP_STAMP_st picture_record(std::string& name, std::string& data) {
    QUENZ_APP_STAMP_STAMP_st stamp{};
    stamp.type = QUENZ_APP_STAMP_TYPE_PICTURE;
    stamp.name = name.data();
    stamp.name_length = static_cast<uint32_t>(name.size());
    stamp.data = reinterpret_cast<unsigned char*>(data.data());
    stamp.data_size = data.size();
    return stamp;
}

int add(const arguments& args) {
    const std::string serial = args.required("device");
    const int device_type = integer_of(args.required("device-type"), "device-type");
    std::string name = args.required("name");
    std::string data = read_file(args.required("file"));
    int status = 0;
    if (!placeable(data, &status)) return status;
    pin_text pin(args);
    const QUENZ_APP_STAMP_STAMP_st stamp = picture_record(name, data);
    return finish_call([&] {
        return QuenzAppStampAppendStamp(serial.data(), static_cast<unsigned int>(serial.size()), device_type,
                                        pin.get(), &stamp);
    });
}

// A listing, so that this process knows the uuids of every seal.
void learn_uuids() {
    set_ptr set(QuenzAppStampGetAllStamps(QUENZ_APP_STAMP_TYPE_ALL, nullptr, 0, QUENZ_APP_STAMP_DEVICE_ANY));
}

int update(const arguments& args) {
    const std::string uuid = bytes_of_hex(args.required("uuid"));
    std::string name = args.required("name");
    std::string data = read_file(args.required("file"));
    int status = 0;
    if (!placeable(data, &status)) return status;
    pin_text pin(args);
    const QUENZ_APP_STAMP_STAMP_st stamp = picture_record(name, data);
    learn_uuids();
    return finish_call([&] {
        return QuenzAppStampUpdateStamp(reinterpret_cast<const unsigned char*>(uuid.data()),
                                        static_cast<unsigned int>(uuid.size()), pin.get(), &stamp);
    });
}

int remove(const arguments& args) {
    const std::string uuid = bytes_of_hex(args.required("uuid"));
    pin_text pin(args);
    learn_uuids();
    return finish_call([&] {
        return QuenzAppStampDeleteStamp(reinterpret_cast<const unsigned char*>(uuid.data()),
                                        static_cast<unsigned int>(uuid.size()), pin.get());
    });
}

}  // namespace

int main(int argc, char** argv) {
    try {
        const arguments args(argc, argv,
                             {{"list", {}},
                              {"add", {"device", "device-type", "name", "file", "pin"}},
                              {"update", {"uuid", "name", "file", "pin"}},
                              {"delete", {"uuid", "pin"}}});
        QUENZ_APP_STAMP_ENV_st* env = QuenzAppStampEnvInitialize(nullptr);
        int status = 0;
        if (args.command() == "list") status = list();
        if (args.command() == "add") status = add(args);
        if (args.command() == "update") status = update(args);
        if (args.command() == "delete") status = remove(args);
        QuenzAppStampEnvUninitialize(env);
        return status;
    } catch (const usage_error& e) {
        std::cerr << "stamp_cli: " << e.what() << "\n" << kUsage;
        return 2;
    } catch (const std::exception& e) {
        std::cerr << "stamp_cli: " << e.what() << "\n";
        return 1;
    }
}
