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
#include <json/reader.h>
#include <json/writer.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "member_path.h"
#include "quenz_sign_seal_jsonrpc.h"
#include "qv/base/codec.h"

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
    "                        the last one printed\n"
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

std::string read_all(std::istream& in) {
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string read_file(const std::string& path) {
    if (path == "-") return read_all(std::cin);
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path + ": " + std::strerror(errno));
    return read_all(in);
}

void write_file(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    out.close();
    if (!out) throw std::runtime_error("cannot write " + path);
}

Json::Value parse_json(const std::string& text, const std::string& what) {
    Json::CharReaderBuilder builder;
    Json::CharReaderBuilder::strictMode(&builder.settings_);
    builder["strictRoot"] = false;
    std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    Json::Value value;
    std::string errors;
    if (!reader->parse(text.data(), text.data() + text.size(), &value, &errors))
        throw usage_error(what + " is not JSON: " + errors);
    return value;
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

// One item of the parameter object: key=text, key:=json, key@=file.
void add_item(Json::Value& param, const std::string& item) {
    const std::size_t eq = item.find('=');
    if (eq == std::string::npos || eq == 0) throw usage_error("item " + item + " is not key=value");
    std::string key = item.substr(0, eq);
    const std::string value = item.substr(eq + 1);
    if (key.back() == ':' && key.size() > 1) {
        key.pop_back();
        param[key] = parse_json(value, "item " + key);
    } else if (key.back() == '@' && key.size() > 1) {
        key.pop_back();
        const std::string bytes = read_file(value);
        param[key] = qv::base::codec::base64::encode(bytes.data(), bytes.size());
    } else {
        param[key] = value;
    }
}

std::string build_request(const options& o) {
    if (o.function.empty()) return read_file(o.request_file);
    Json::Value request(Json::objectValue);
    request["requestId"] = o.id;
    if (o.has_origin) request["requestOrigin"] = o.origin;
    Json::Value& query = request["requestQuery"];
    query["function"] = o.function;
    Json::Value param(Json::objectValue);
    for (const std::string& item : o.items) add_item(param, item);
    query["param"] = param;
    Json::StreamWriterBuilder builder;
    builder["indentation"] = "";
    builder["emitUTF8"] = true;
    return Json::writeString(builder, request);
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

// Checks one response; prints what --get asks when `print` is set.
int check_response(const options& o, const std::string& response, bool print) {
    Json::Value root;
    try {
        root = parse_json(response, "the response");
    } catch (const usage_error& e) {
        std::cerr << "quenz-jsonrpc: " << e.what() << "\n";
        return kExitFailed;
    }
    int exit_code = kExitOk;
    const Json::Value* status = find_path(root, "responseResult.status");
    if (status == nullptr || !status->isInt() || status->asInt() != 0) exit_code = kExitFailed;
    for (const std::string& path : o.gets) {
        const Json::Value* member = find_path(root, path);
        if (member == nullptr) {
            std::cerr << "quenz-jsonrpc: no member " << path << "\n";
            exit_code = kExitFailed;
        } else if (print) {
            std::cout << printed(*member) << "\n";
        }
    }
    for (const auto& [path, expected] : o.expects) {
        const Json::Value* member = find_path(root, path);
        if (member == nullptr || !matches(*member, expected)) {
            std::cerr << "quenz-jsonrpc: expected " << path << " = " << expected << ", found "
                      << (member == nullptr ? std::string("nothing") : printed(*member)) << "\n";
            exit_code = kExitFailed;
        }
    }
    for (const auto& [path, file] : o.saves) {
        const Json::Value* member = find_path(root, path);
        std::string bytes;
        if (member == nullptr || !member->isString() ||
            !qv::base::codec::base64::decode_strict(member->asString(), bytes)) {
            std::cerr << "quenz-jsonrpc: " << path << " is no base64 text\n";
            exit_code = kExitFailed;
            continue;
        }
        if (print) write_file(file, bytes);
    }
    return exit_code;
}

int run(const options& o) {
    const std::string request = build_request(o);
    if (request.size() > static_cast<std::size_t>(INT32_MAX))
        throw std::runtime_error("the request is too long");

    loaded_library library;
    library.handle = dlopen(o.library.c_str(), RTLD_NOW | RTLD_LOCAL);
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
        std::string response(result, static_cast<std::size_t>(length));
        release(result);
        const bool last = call == o.repeat;
        if (last) {
            if (!o.output.empty()) {
                write_file(o.output, response);
            } else if (o.gets.empty()) {
                std::cout.write(response.data(), static_cast<std::streamsize>(response.size()));
                std::cout.flush();
            }
        }
        const int checked = check_response(o, response, last);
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
