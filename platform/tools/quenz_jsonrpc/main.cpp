// quenz-jsonrpc: a command-line host of the JSON-RPC library. It loads the
// library by name, as an outside program does, hands it one request (from
// a file, from standard input, or built from the command line) and writes
// the response bytes as the library returned them.
//
// Exit status: 0 when QueryJsonRpc answered 0, the response's status is 0
// and every expectation holds; 1 otherwise (and for a usage mistake); 2
// when QueryJsonRpc failed; 3 when the library or one of its functions
// cannot be loaded. 2 and 3 print the host's status code and its text on
// standard error.
#include <dlfcn.h>
#include <fcntl.h>
#include <json/writer.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "member_path.h"
#include "quenz_sign_seal_jsonrpc.h"
#include "qv/base/codec.h"
#include "qv/base/detached_json_texts.h"
#include "qv/base/json_reader.h"
#include "qv/base/random_mark.h"
#include "request_text.h"

using namespace quenz::jsonrpc_host;

namespace {

constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;
constexpr int kExitCallFailed = 2;
constexpr int kExitNoLibrary = 3;

const char kUsage[] =
    "usage: quenz-jsonrpc [options] REQUEST_FILE|-\n"
    "       quenz-jsonrpc [options] -f FUNCTION [ITEM...]\n"
    "\n"
    "Loads libquenz_sign_seal_jsonrpc.so, hands it one request and writes the\n"
    "response as returned.\n"
    "\n"
    "  REQUEST_FILE|-        the request text, from a file or standard input\n"
    "  -f FUNCTION           build the request {\"requestId\": ID, \"requestQuery\":\n"
    "                        {\"function\": FUNCTION, \"param\": {ITEMS}}}\n"
    "  ITEM                  key=text (a text), key:=json (a JSON value),\n"
    "                        key@=file (the file's bytes in base64)\n"
    "  --id N                the request id (default 1)\n"
    "  --origin TEXT         the request origin\n"
    "  --lib PATH            the library to load (default: by name, found beside\n"
    "                        this program in ../lib)\n"
    "  -o FILE               write the response to FILE\n"
    "  --get PATH            print a member (a text as it is, other values as\n"
    "                        JSON) instead of the response; PATH like\n"
    "                        responseEntity.VerifyInfos[0].isSigned\n"
    "  --expect PATH=VALUE   the member must equal VALUE (JSON, or a text)\n"
    "  --save-b64 PATH FILE  decode the base64 text member into FILE\n"
    "  --repeat N            make the call N times; every response is checked,\n"
    "                        the last one printed (an earlier one that failed\n"
    "                        named on standard error)\n"
    "\n"
    "Exit: 0 call and status 0 with every expectation met; 1 otherwise;\n"
    "2 QueryJsonRpc failed; 3 the library or a function cannot be loaded.\n";

struct usage_error : std::runtime_error {
    using std::runtime_error::runtime_error;
};

struct options {
    std::string library = QUENZ_JSONRPC_LIBRARY_NAME;
    std::string request_file;  // or "-"
    std::string function;
    std::vector<std::string> items;
    Json::Value id = 1;
    bool has_origin = false;
    std::string origin;
    std::string output;
    std::vector<std::string> gets;
    std::vector<std::pair<std::string, std::string>> expects;
    std::vector<std::pair<std::string, std::string>> saves;
    long repeat = 1;
};

// A file open for reading, closed at the end of the scope; throws when it
// cannot be opened.
struct input_file {
    int fd;
    explicit input_file(const std::string& path) : fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC)) {
        if (fd < 0) throw std::runtime_error("cannot read " + path + ": " + std::strerror(errno));
    }
    ~input_file() { ::close(fd); }
    input_file(const input_file&) = delete;
    input_file& operator=(const input_file&) = delete;
};

// Reads into `to` until `size` bytes came or the file ended (a signal
// does not end it); the count read. `path` names the file in the error.
std::size_t read_up_to(int fd, void* to, std::size_t size, const std::string& path) {
    std::size_t got = 0;
    while (got < size) {
        const ssize_t n = ::read(fd, static_cast<char*>(to) + got, size - got);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) throw std::runtime_error("cannot read " + path + ": " + std::strerror(errno));
        if (n == 0) break;
        got += static_cast<std::size_t>(n);
    }
    return got;
}

// A request file's text (or standard input's, for "-"), read straight into
// the memory handed to the library.
request_text read_request(const std::string& path) {
    std::unique_ptr<input_file> file(path == "-" ? nullptr : new input_file(path));
    const int fd = file != nullptr ? file->fd : STDIN_FILENO;
    request_text text;
    struct stat st {};
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0)
        text.reserve(static_cast<std::size_t>(st.st_size));
    const std::string name = path == "-" ? "standard input" : path;
    // Into the room reserved for the file's size; past it (a pipe, a file
    // that grew) by blocks, the memory grown as they come.
    for (;;) {
        const std::size_t at = text.size(), room = text.capacity() - at;
        if (room > 0) {
            const std::size_t got = read_up_to(fd, text.extend(room), room, name);
            text.truncate(at + got);
            if (got < room) break;
            continue;
        }
        char block[1 << 16];
        const std::size_t got = read_up_to(fd, block, sizeof block, name);
        text.append(block, got);
        if (got < sizeof block) break;
    }
    return text;
}

void write_all(int fd, const char* data, std::size_t size, const std::string& what) {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) throw std::runtime_error("cannot write " + what);
        data += n;
        size -= static_cast<std::size_t>(n);
    }
}

void write_file(const std::string& path, const char* data, std::size_t size) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) throw std::runtime_error("cannot write " + path);
    try {
        write_all(fd, data, size, path);
    } catch (...) {
        ::close(fd);
        throw;
    }
    if (::close(fd) != 0) throw std::runtime_error("cannot write " + path);
}

Json::Value parse_json(const char* text, std::size_t length, const std::string& what) {
    qv::base::json_reading how = qv::base::json_reading::strict();
    how.object_root = false;
    Json::Value value;
    std::string errors;
    if (!qv::base::read_json(text, length, value, errors, how))
        throw usage_error(what + " is not JSON: " + errors);
    return value;
}

Json::Value parse_json(const std::string& text, const std::string& what) {
    return parse_json(text.data(), text.size(), what);
}

options parse_command_line(int argc, char** argv) {
    options o;
    auto next = [&](int& i, const char* name) -> std::string {
        if (i + 1 >= argc) throw usage_error(std::string(name) + " needs a value");
        return argv[++i];
    };
    bool have_request = false;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "-h" || a == "--help") {
            std::cout << kUsage;
            std::exit(kExitOk);
        } else if (a == "-f") {
            o.function = next(i, "-f");
        } else if (a == "--lib") {
            o.library = next(i, "--lib");
        } else if (a == "-o") {
            o.output = next(i, "-o");
        } else if (a == "--id") {
            o.id = parse_json(next(i, "--id"), "--id");
            if (!o.id.isIntegral()) throw usage_error("--id needs a whole number");
        } else if (a == "--origin") {
            o.has_origin = true;
            o.origin = next(i, "--origin");
        } else if (a == "--get") {
            o.gets.push_back(next(i, "--get"));
        } else if (a == "--expect") {
            const std::string e = next(i, "--expect");
            const std::size_t eq = e.find('=');
            if (eq == std::string::npos) throw usage_error("--expect needs PATH=VALUE");
            o.expects.emplace_back(e.substr(0, eq), e.substr(eq + 1));
        } else if (a == "--save-b64") {
            std::string path = next(i, "--save-b64");
            o.saves.emplace_back(path, next(i, "--save-b64"));
        } else if (a == "--repeat") {
            const std::string n = next(i, "--repeat");
            char* end = nullptr;
            o.repeat = std::strtol(n.c_str(), &end, 10);
            if (n.empty() || *end != '\0' || o.repeat < 1)
                throw usage_error("--repeat needs a number above 0");
        } else if (a.size() > 1 && a[0] == '-' && a != "-") {
            throw usage_error("unknown option " + a);
        } else if (!o.function.empty() || (a.find('=') != std::string::npos && !have_request)) {
            o.items.push_back(a);
        } else if (!have_request) {
            o.request_file = a;
            have_request = true;
        } else {
            throw usage_error("unexpected argument " + a);
        }
    }
    if (o.function.empty() && !have_request) throw usage_error("no request: give a file, - or -f FUNCTION");
    if (!o.function.empty() && have_request) throw usage_error("give either a request file or -f FUNCTION");
    if (o.function.empty() && !o.items.empty()) throw usage_error("items need -f FUNCTION");
    return o;
}

// The bytes of a key@=file item read and encoded at a time.
constexpr std::size_t kFileBlock = std::size_t(3) << 20;

// The files of key@=file items: the tree holds a placeholder for each, and
// the written request gets the file's base64 text in its place, encoded
// straight into the request (a JSON writer would copy a document's text
// character by character, several times).
struct file_items {
    std::string mark = "quenz-jsonrpc-file-" + qv::base::random_mark() + "-";
    std::vector<std::string> paths;

    std::string placeholder(const std::string& path) {
        paths.push_back(path);
        return mark + std::to_string(paths.size() - 1) + "-";
    }

    // `text` with each placeholder replaced by its file's base64 text, the
    // files read a block at a time and encoded straight into the request.
    request_text splice(const std::string& text) const {
        using qv::base::codec::base64;
        struct piece {
            std::size_t at, length, file;
        };
        std::vector<piece> pieces;
        for (std::size_t at = text.find(mark); at != std::string::npos; at = text.find(mark, at + 1)) {
            const std::size_t dash = text.find('-', at + mark.size());
            if (dash == std::string::npos) break;
            const std::size_t file = std::stoul(text.substr(at + mark.size(), dash - at - mark.size()));
            pieces.push_back({at, dash + 1 - at, file});
        }
        request_text out;
        // The whole request at once when every file's size is known.
        std::size_t total = text.size();
        for (const piece& p : pieces) {
            struct stat st {};
            if (::stat(paths.at(p.file).c_str(), &st) == 0 && S_ISREG(st.st_mode))
                total += base64::encoded_size(static_cast<std::size_t>(st.st_size));
        }
        out.reserve(total);
        std::size_t from = 0;
        // A multiple of three: the blocks' texts follow each other without
        // padding.
        std::unique_ptr<unsigned char[]> block(pieces.empty() ? nullptr : new unsigned char[kFileBlock]);
        for (const piece& p : pieces) {
            out.append(text.data() + from, p.at - from);
            const std::string& path = paths.at(p.file);
            const input_file file(path);
            for (;;) {
                const std::size_t got = read_up_to(file.fd, block.get(), kFileBlock, path);
                base64::encode_to(block.get(), got, out.extend(base64::encoded_size(got)));
                if (got < kFileBlock) break;
            }
            from = p.at + p.length;
        }
        out.append(text.data() + from, text.size() - from);
        return out;
    }
};

// One item of the parameter object: key=text, key:=json, key@=file.
void add_item(Json::Value& param, const std::string& item, file_items& files) {
    const std::size_t eq = item.find('=');
    if (eq == std::string::npos || eq == 0) throw usage_error("item " + item + " is not key=value");
    std::string key = item.substr(0, eq);
    const std::string value = item.substr(eq + 1);
    if (key.back() == ':' && key.size() > 1) {
        key.pop_back();
        param[key] = parse_json(value, "item " + key);
    } else if (key.back() == '@' && key.size() > 1) {
        key.pop_back();
        if (::access(value.c_str(), R_OK) != 0 && value != "-")
            throw std::runtime_error("cannot read " + value + ": " + std::strerror(errno));
        if (value == "-") {
            const request_text bytes = read_request(value);
            param[key] = qv::base::codec::base64::encode(bytes.data(), bytes.size());
        } else {
            param[key] = files.placeholder(value);
        }
    } else {
        param[key] = value;
    }
}

request_text build_request(const options& o) {
    if (o.function.empty()) return read_request(o.request_file);
    Json::Value request(Json::objectValue);
    request["requestId"] = o.id;
    if (o.has_origin) request["requestOrigin"] = o.origin;
    Json::Value& query = request["requestQuery"];
    query["function"] = o.function;
    Json::Value param(Json::objectValue);
    file_items files;
    for (const std::string& item : o.items) add_item(param, item, files);
    query["param"] = param;
    Json::StreamWriterBuilder builder;
    builder["indentation"] = "";
    builder["emitUTF8"] = true;
    return files.splice(Json::writeString(builder, request));
}

int host_failure(int code, const char* text, const std::string& detail) {
    std::cerr << "quenz-jsonrpc: " << code << " " << text;
    if (!detail.empty()) std::cerr << " (" << detail << ")";
    std::cerr << "\n";
    return code == QUENZ_JSONRPC_HOST_CALL_FAILED ? kExitCallFailed : kExitNoLibrary;
}

// The library, unloaded when the object goes.
struct loaded_library {
    void* handle = nullptr;
    ~loaded_library() {
        if (handle != nullptr) dlclose(handle);
    }
};

// Texts of a response this long or longer (documents, page images) are
// taken out before it is parsed, and read in place.
constexpr std::size_t kDetachFrom = 4096;

// A member as the response has it: a text taken out before parsing is put
// back (a copy: only for what --get and --expect name).
Json::Value resolved(const Json::Value& member, const qv::base::detached_json_texts& texts) {
    if (!member.isString()) return member;
    const char* begin = nullptr;
    const char* end = nullptr;
    member.getString(&begin, &end);
    const qv::base::detached_json_texts::span* span =
        texts.find(begin, static_cast<std::size_t>(end - begin));
    return span != nullptr ? Json::Value(std::string(span->data, span->size)) : member;
}

// Checks the response to call number `call`; prints what --get asks when
// `print` is set (the last call).
int check_response(const options& o, const char* response, std::size_t length, long call, bool print) {
    qv::base::detached_json_texts texts;
    const std::string reduced = texts.detach(
        response, length, [](const qv::base::detached_json_texts::key_path&, std::size_t n, bool escaped) {
            return !escaped && n >= kDetachFrom;
        });
    Json::Value root;
    try {
        root = parse_json(reduced, "the response");
    } catch (const usage_error& e) {
        std::cerr << "quenz-jsonrpc: " << e.what() << "\n";
        return kExitFailed;
    }
    int exit_code = kExitOk;
    const Json::Value* status = find_path(root, "responseResult.status");
    if (status == nullptr || !status->isInt() || status->asInt() != 0) {
        exit_code = kExitFailed;
        // Only the last response is written out: an earlier one that
        // failed is named here, or the exit status would be all it left.
        if (!print) {
            const Json::Value* message = find_path(root, "responseResult.msg");
            std::cerr << "quenz-jsonrpc: call " << call << " of " << o.repeat << ": status "
                      << (status != nullptr ? printed(*status) : std::string("nothing"));
            if (message != nullptr && message->isString()) std::cerr << ": " << message->asString();
            std::cerr << "\n";
        }
    }
    for (const std::string& path : o.gets) {
        const Json::Value* member = find_path(root, path);
        if (member == nullptr) {
            std::cerr << "quenz-jsonrpc: no member " << path << "\n";
            exit_code = kExitFailed;
        } else if (print) {
            std::cout << printed(resolved(*member, texts)) << "\n";
        }
    }
    for (const auto& [path, expected] : o.expects) {
        const Json::Value* member = find_path(root, path);
        if (member == nullptr || !matches(resolved(*member, texts), expected)) {
            std::cerr << "quenz-jsonrpc: expected " << path << " = " << expected << ", found "
                      << (member == nullptr ? std::string("nothing") : printed(resolved(*member, texts)))
                      << "\n";
            exit_code = kExitFailed;
        }
    }
    for (const auto& [path, file] : o.saves) {
        const Json::Value* member = find_path(root, path);
        const char* text = nullptr;
        std::size_t size = 0;
        if (member != nullptr && member->isString()) {
            const char* begin = nullptr;
            const char* end = nullptr;
            member->getString(&begin, &end);
            const qv::base::detached_json_texts::span* span =
                texts.find(begin, static_cast<std::size_t>(end - begin));
            text = span != nullptr ? span->data : begin;
            size = span != nullptr ? span->size : static_cast<std::size_t>(end - begin);
        }
        using qv::base::codec::base64;
        std::unique_ptr<unsigned char[]> bytes(new unsigned char[base64::decoded_size_bound(size)]);
        std::size_t written = 0;
        if (text == nullptr || !base64::decode_strict_to(text, size, bytes.get(), written)) {
            std::cerr << "quenz-jsonrpc: " << path << " is no base64 text\n";
            exit_code = kExitFailed;
            continue;
        }
        if (print) write_file(file, reinterpret_cast<const char*>(bytes.get()), written);
    }
    return exit_code;
}

// The library to load: a path as given, else the name in ../lib beside the
// program when it is there, else the name for the loader's own search. The
// directory is named here and not left to the program's search path, which
// the loader does not apply when an interposed dlopen (a sanitizer's) makes
// the call.
std::string library_to_load(const std::string& library) {
    if (library.find('/') != std::string::npos) return library;
    char self[4096];
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0) return library;
    std::string beside(self, static_cast<std::size_t>(n));
    beside.erase(beside.rfind('/') + 1);
    beside += "../lib/" + library;
    return access(beside.c_str(), F_OK) == 0 ? beside : library;
}

int run(const options& o) {
    const request_text request = build_request(o);
    if (request.size() > static_cast<std::size_t>(INT32_MAX))
        throw std::runtime_error("the request is too long");

    loaded_library library;
    const std::string path = library_to_load(o.library);
    library.handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (library.handle == nullptr) {
        const char* error = dlerror();
        return host_failure(QUENZ_JSONRPC_HOST_LOAD_FAILED, QUENZ_JSONRPC_HOST_LOAD_FAILED_TEXT,
                            error != nullptr ? error : o.library);
    }
    auto query = reinterpret_cast<QueryJsonRpc_t>(dlsym(library.handle, "QueryJsonRpc"));
    auto release =
        reinterpret_cast<FreeJsonRpcResultMemory_t>(dlsym(library.handle, "FreeJsonRpcResultMemory"));
    if (query == nullptr || release == nullptr) {
        return host_failure(QUENZ_JSONRPC_HOST_SYMBOL_MISSING, QUENZ_JSONRPC_HOST_SYMBOL_MISSING_TEXT,
                            query == nullptr ? "QueryJsonRpc" : "FreeJsonRpcResultMemory");
    }

    int exit_code = kExitOk;
    for (long call = 1; call <= o.repeat; ++call) {
        char* result = nullptr;
        int length = 0;
        const int rc = query(request.data(), static_cast<int>(request.size()), &result, &length);
        if (rc != 0) {
            if (result != nullptr) release(result);
            return host_failure(QUENZ_JSONRPC_HOST_CALL_FAILED, QUENZ_JSONRPC_HOST_CALL_FAILED_TEXT,
                                "QueryJsonRpc answered " + std::to_string(rc));
        }
        // Read where the library put it, released once checked.
        struct response_owner {
            char* result;
            FreeJsonRpcResultMemory_t release;
            ~response_owner() { release(result); }
        } owner{result, release};
        const std::size_t size = static_cast<std::size_t>(length);
        const bool last = call == o.repeat;
        if (last) {
            if (!o.output.empty()) {
                write_file(o.output, result, size);
            } else if (o.gets.empty()) {
                std::cout.flush();
                write_all(STDOUT_FILENO, result, size, "the response");
            }
        }
        const int checked = check_response(o, result, size, call, last);
        if (checked != kExitOk) exit_code = checked;
    }
    return exit_code;
}

}  // namespace

int main(int argc, char** argv) {
    try {
        return run(parse_command_line(argc, argv));
    } catch (const usage_error& e) {
        std::cerr << "quenz-jsonrpc: " << e.what() << "\n" << kUsage;
        return kExitFailed;
    } catch (const std::exception& e) {
        std::cerr << "quenz-jsonrpc: " << e.what() << "\n";
        return kExitFailed;
    }
}
