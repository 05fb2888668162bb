// What a document sent inline costs against the same document by path, in
// the JSON-RPC library: verifying and sealing a document of about 100 MB
// with "srcBytes" (base64 in the request) and with "srcFile", in process
// (QueryJsonRpc called by this program) and through the command-line host
// quenz-jsonrpc, beside the floors the targets name: `base64 -d` of the
// same text, seal_pdf on the same file and `base64` of its output. Every
// measurement is a child process of its own, so that its peak resident
// memory is its own; the rounds interleave the cases.
//
//   inline_bench [--megabytes M] [--rounds R] [--dir DIR] [--bin DIR] [--keep]
//
// The inputs go to a new directory inside DIR (default /tmp), about seven
// times the document's size, removed at the end unless --keep.
// --bin is the build's bin directory (quenz-jsonrpc, seal_pdf, quenz-token;
// default: the directory of this program). The demo key devices are made in
// the work directory by quenz-token.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "pdf_writer.h"
#include "quenz_sign_seal_jsonrpc.h"
#include "qv/base/codec.h"

namespace {

using clock_type = std::chrono::steady_clock;
using qv::base::codec::base64;

[[noreturn]] void die(const std::string& what) {
    std::fprintf(stderr, "inline_bench: %s\n", what.c_str());
    std::exit(1);
}

std::string read_file(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) die("cannot read " + path);
    struct stat st {};
    ::fstat(fd, &st);
    std::string bytes(static_cast<std::size_t>(st.st_size), '\0');
    std::size_t got = 0;
    while (got < bytes.size()) {
        const ssize_t n = ::read(fd, bytes.data() + got, bytes.size() - got);
        if (n <= 0) die("cannot read " + path);
        got += static_cast<std::size_t>(n);
    }
    ::close(fd);
    return bytes;
}

void write_file(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) die("cannot write " + path);
}

std::string base64_of_file(const std::string& path) {
    const std::string bytes = read_file(path);
    return base64::encode(bytes.data(), bytes.size());
}

// ---- the child that calls the library in process ----------------------------

// Builds the request (not timed), then times QueryJsonRpc and the release of
// its response; prints the seconds.
int in_process(const std::string& function, const std::string& request_file) {
    const std::string request = read_file(request_file);
    char* result = nullptr;
    int length = 0;
    const auto start = clock_type::now();
    const int rc = QueryJsonRpc(request.data(), static_cast<int>(request.size()), &result, &length);
    const double call = std::chrono::duration<double>(clock_type::now() - start).count();
    // The status ends the response ("responseResult" is the last member but
    // one): looked for there, and not timed.
    const char* tail = result != nullptr ? result + (length > 512 ? length - 512 : 0) : nullptr;
    const bool ok = rc == QUENZ_JSONRPC_OK && std::strstr(tail, "\"status\" : 0") != nullptr;
    if (!ok && result != nullptr) std::fprintf(stderr, "%.*s\n", std::min(length, 400), result);
    const auto freed = clock_type::now();
    if (result != nullptr) FreeJsonRpcResultMemory(result);
    const double seconds = call + std::chrono::duration<double>(clock_type::now() - freed).count();
    if (!ok) {
        std::fprintf(stderr, "inline_bench: %s failed (%d)\n", function.c_str(), rc);
        return 1;
    }
    std::printf("%.6f\n", seconds);
    return 0;
}

// ---- children run and measured ---------------------------------------------------

struct measured {
    double seconds = 0;  // the child's own figure when it prints one, else its wall time
    double peak_mib = 0;
};

// Runs `argv` with standard input from `in` (or /dev/null) and standard
// output into `out` (or /dev/null). A fork, not a vfork: a child sharing
// this process's memory until it runs its program would count this
// process's peak as its own.
measured spawn(const std::vector<std::string>& argv, const std::string& in = "",
               const std::string& out = "") {
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    const auto start = clock_type::now();
    const pid_t pid = ::fork();
    if (pid < 0) die("fork");
    if (pid == 0) {
        const int input = ::open(in.empty() ? "/dev/null" : in.c_str(), O_RDONLY);
        const int output =
            ::open(out.empty() ? "/dev/null" : out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (input < 0 || output < 0 || ::dup2(input, 0) < 0 || ::dup2(output, 1) < 0) ::_exit(126);
        ::execvp(args[0], args.data());
        ::_exit(127);
    }
    int status = 0;
    rusage usage{};
    if (wait4(pid, &status, 0, &usage) != pid) die("wait4");
    measured m;
    m.seconds = std::chrono::duration<double>(clock_type::now() - start).count();
    m.peak_mib = static_cast<double>(usage.ru_maxrss) / 1024.0;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::string command;
        for (const std::string& a : argv) command += a.size() > 200 ? " ..." : " " + a;
        die("failed:" + command);
    }
    return m;
}

// ---- the document --------------------------------------------------------------------

// Pages of 1 MiB images of random bytes (nothing compresses): about
// `megabytes` MB in all.
std::string document(int megabytes) {
    const int pages = megabytes * 1000 * 1000 / (1 << 20);
    std::mt19937_64 random(20240307);
    std::vector<std::string> objects = {"<< /Type /Catalog /Pages 2 0 R >>", ""};
    std::string kids;
    const int side = 591;  // 591 x 591 RGB: just under 1 MiB
    std::string pixels(static_cast<std::size_t>(side) * side * 3, '\0');
    for (int i = 0; i < pages; ++i) {
        for (std::size_t k = 0; k + 8 <= pixels.size(); k += 8) {
            const std::uint64_t r = random();
            std::memcpy(&pixels[k], &r, 8);
        }
        const int page = static_cast<int>(objects.size()) + 1;
        kids += std::to_string(page) + " 0 R ";
        objects.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Contents " +
                          std::to_string(page + 1) + " 0 R /Resources << /XObject << /Im0 " +
                          std::to_string(page + 2) + " 0 R >> >> >>");
        objects.push_back(quenz_test::stream_object("", "q 595 0 0 842 0 0 cm /Im0 Do Q"));
        objects.push_back(quenz_test::stream_object(
            "/Type /XObject /Subtype /Image /Width " + std::to_string(side) + " /Height " +
                std::to_string(side) + " /ColorSpace /DeviceRGB /BitsPerComponent 8",
            pixels));
    }
    objects[1] = "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages) + " >>";
    return quenz_test::build_pdf(objects);
}

// A solid red 24-bit BMP of 120 x 120 pixels.
std::string picture() {
    const int w = 120, h = 120, row = w * 3;
    std::string out = "BM";
    auto u32 = [&](std::uint32_t v) {
        for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
    };
    auto u16 = [&](std::uint16_t v) {
        out.push_back(static_cast<char>(v & 0xFF));
        out.push_back(static_cast<char>(v >> 8));
    };
    u32(54 + row * h);
    u32(0);
    u32(54);
    u32(40);
    u32(w);
    u32(h);
    u16(1);
    u16(24);
    u32(0);
    u32(row * h);
    u32(2835);
    u32(2835);
    u32(0);
    u32(0);
    for (int i = 0; i < w * h; ++i) out += std::string("\x00\x00\xFF", 3);
    return out;
}

// The inputs in `dir`: the demo key devices, the document and the
// document sealed once (what verifying reads), the seal picture, both
// documents' base64 texts, the requests of the in-process cases, the PIN
// and the signing certificate in base64.
int make_inputs(const std::string& dir, const std::string& bin, int megabytes) {
    const std::string store = dir + "/store";
    const std::string pin = "bench-" + std::to_string(::getpid());
    write_file(dir + "/pin", pin + "\n");
    spawn({bin + "/quenz-token", "demo-store", "--pin", "-"}, dir + "/pin");
    const std::string cert = base64_of_file(store + "/devices/DEMO-RSA-0002/keys/0/certs/0.der");
    write_file(dir + "/cert.b64", cert);
    const std::string doc = dir + "/doc.pdf", sealed = dir + "/sealed.pdf", seal = dir + "/seal.bmp";
    write_file(doc, document(megabytes));
    write_file(seal, picture());
    spawn({bin + "/seal_pdf", "--in", doc, "--out", sealed, "--picture", seal, "--device", "DEMO-RSA-0002",
           "--pin-stdin"},
          dir + "/pin");
    write_file(dir + "/doc.b64", base64_of_file(doc));
    write_file(dir + "/sealed.b64", base64_of_file(sealed));

    const std::string position = R"({"pageNum":1,"xPos":100,"yPos":100,"width":119,"height":119})";
    auto seal_request = [&](const std::string& source) {
        return R"({"requestId":1,"requestQuery":{"function":"SignatureCreatorSignSeal","param":{)" + source +
               R"(,"destFile":")" + dir + R"(/out_rpc.pdf","sealImageEncode":")" + base64_of_file(seal) +
               R"(","certEncode":")" + cert + R"(","pin":")" + pin + R"(","SignPosition":)" + position +
               "}}}";
    };
    auto verify_request = [&](const std::string& source) {
        return R"({"requestId":1,"requestQuery":{"function":"SignatureVerifierVerifyPDF","param":{)" +
               source + "}}}";
    };
    write_file(dir + "/verify_file.json", verify_request(R"("srcFile":")" + sealed + "\""));
    write_file(dir + "/version.json",
               R"({"requestId":1,"requestQuery":{"function":"GetSealClientVersion"}})");
    write_file(dir + "/verify_bytes.json",
               verify_request(R"("srcBytes":")" + read_file(dir + "/sealed.b64") + "\""));
    write_file(dir + "/seal_file.json", seal_request(R"("srcFile":")" + doc + "\""));
    write_file(dir + "/seal_bytes.json",
               seal_request(R"("srcBytes":")" + read_file(dir + "/doc.b64") + "\""));
    return 0;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

struct options {
    int megabytes = 100;
    int rounds = 5;
    std::string dir;
    std::string bin;
    bool keep = false;
};

}  // namespace

int main(int argc, char** argv) {
    if (argc == 4 && std::strcmp(argv[1], "--in-process") == 0) return in_process(argv[2], argv[3]);
    if (argc == 5 && std::strcmp(argv[1], "--make-inputs") == 0)
        return make_inputs(argv[2], argv[3], std::atoi(argv[4]));

    options o;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        const bool has_value = i + 1 < argc;
        if (a == "--megabytes" && has_value) {
            o.megabytes = std::atoi(argv[++i]);
        } else if (a == "--rounds" && has_value) {
            o.rounds = std::atoi(argv[++i]);
        } else if (a == "--dir" && has_value) {
            o.dir = argv[++i];
        } else if (a == "--bin" && has_value) {
            o.bin = argv[++i];
        } else if (a == "--keep") {
            o.keep = true;
        } else {
            die("usage: inline_bench [--megabytes M] [--rounds R] [--dir DIR] [--bin DIR] [--keep]");
        }
    }
    if (o.megabytes < 1 || o.rounds < 1) die("--megabytes and --rounds need a number above 0");
    char self[4096];
    const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0) die("cannot find this program");
    self[n] = '\0';
    const std::string program = self;
    if (o.bin.empty()) o.bin = program.substr(0, program.rfind('/'));
    // A directory of its own inside --dir (default /tmp), removed at the end
    // unless --keep.
    std::string pattern = (o.dir.empty() ? std::string("/tmp") : o.dir) + "/inline_bench.XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) die("cannot make a directory in " + pattern);
    const std::string dir = pattern;
    const std::string store = dir + "/store", config = dir + "/cfg";
    ::mkdir(store.c_str(), 0700);
    ::mkdir(config.c_str(), 0700);
    ::setenv("QUENZ_SOFTTOKEN_DIR", store.c_str(), 1);
    ::setenv("QUENZ_SEALCLIENT_INSTALL_PREFIX", config.c_str(), 1);
    ::setenv("TMPDIR", dir.c_str(), 1);
    for (const char* name :
         {"QUENZ_STUB_FAULTS", "QUENZ_STUB_NOW", "QUENZ_TRUST_DIR", "QUENZ_SOFTTOKEN_SELECT"})
        ::unsetenv(name);

    // ---- inputs, made by a child: this process stays small, so that the
    // children it starts do not begin with its memory ----
    std::printf("inline_bench: making a document of about %d MB in %s\n", o.megabytes, dir.c_str());
    std::fflush(stdout);
    spawn({program, "--make-inputs", dir, o.bin, std::to_string(o.megabytes)});
    const std::string pin = read_file(dir + "/pin").substr(0, read_file(dir + "/pin").find('\n'));
    const std::string cert = read_file(dir + "/cert.b64");
    const std::string doc = dir + "/doc.pdf", sealed = dir + "/sealed.pdf", seal = dir + "/seal.bmp";
    auto mib = [](const std::string& path) {
        struct stat st {};
        if (::stat(path.c_str(), &st) != 0) die("no " + path);
        return static_cast<double>(st.st_size) / (1024.0 * 1024.0);
    };
    const double doc_mb = mib(doc), sealed_mb = mib(sealed);
    const double doc_b64_mb = mib(dir + "/doc.b64"), sealed_b64_mb = mib(dir + "/sealed.b64");
    const std::string position = R"({"pageNum":1,"xPos":100,"yPos":100,"width":119,"height":119})";

    const std::string host = o.bin + "/quenz-jsonrpc";
    const std::vector<std::string> host_seal = {"sealImageEncode@=" + seal,
                                                "certEncode=" + cert,
                                                "pin=" + pin,
                                                "destFile=" + dir + "/out_host.pdf",
                                                "SignPosition:=" + position,
                                                "--expect",
                                                "responseResult.status=0",
                                                "-o",
                                                "/dev/null"};
    auto with = [](std::vector<std::string> a, const std::vector<std::string>& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };

    struct bench_case {
        std::string name;
        std::vector<std::string> argv;
        std::string in;
        bool child_times;  // the child prints its own seconds
        double limit_mib;  // the memory target, 0 for none
        std::string rest;  // the case whose peak is the process at rest
    };
    // Verifying decodes into the one copy of the document the engine reads
    // (a memory file it shares); sealing decodes into bytes the engine
    // reads in place while it writes the sealed copy.
    const double verify_limit = sealed_b64_mb + sealed_mb, seal_limit = doc_b64_mb + 2 * doc_mb;
    const std::string in_rest = "at rest (a version request), in process";
    const std::string host_rest = "at rest (a version request), quenz-jsonrpc";
    const std::vector<bench_case> cases = {
        {in_rest, {program, "--in-process", "version", dir + "/version.json"}, "", true, 0, ""},
        {host_rest, {host, "-f", "GetSealClientVersion", "-o", "/dev/null"}, "", false, 0, ""},
        {"verify srcFile, in process",
         {program, "--in-process", "verify", dir + "/verify_file.json"},
         "",
         true,
         0,
         ""},
        {"verify srcBytes, in process",
         {program, "--in-process", "verify", dir + "/verify_bytes.json"},
         "",
         true,
         verify_limit,
         in_rest},
        {"verify srcFile, quenz-jsonrpc",
         {host, "-f", "SignatureVerifierVerifyPDF", "srcFile=" + sealed, "--expect",
          "responseResult.status=0", "-o", "/dev/null"},
         "",
         false,
         0,
         ""},
        {"verify srcBytes, quenz-jsonrpc",
         {host, "-f", "SignatureVerifierVerifyPDF", "srcBytes@=" + sealed, "--expect",
          "responseResult.status=0", "-o", "/dev/null"},
         "",
         false,
         verify_limit,
         host_rest},
        {"base64 -d of the sealed document's text", {"base64", "-d", dir + "/sealed.b64"}, "", false, 0, ""},
        {"seal srcFile, in process",
         {program, "--in-process", "seal", dir + "/seal_file.json"},
         "",
         true,
         0,
         ""},
        {"seal srcBytes, in process",
         {program, "--in-process", "seal", dir + "/seal_bytes.json"},
         "",
         true,
         seal_limit,
         in_rest},
        {"seal srcFile, quenz-jsonrpc",
         with({host, "-f", "SignatureCreatorSignSeal", "srcFile=" + doc}, host_seal), "", false, 0, ""},
        {"seal srcBytes, quenz-jsonrpc",
         with({host, "-f", "SignatureCreatorSignSeal", "srcBytes@=" + doc}, host_seal), "", false, seal_limit,
         host_rest},
        {"base64 -d of the document's text", {"base64", "-d", dir + "/doc.b64"}, "", false, 0, ""},
        {"seal_pdf",
         {o.bin + "/seal_pdf", "--in", doc, "--out", dir + "/out_pdf.pdf", "--picture", seal, "--device",
          "DEMO-RSA-0002", "--pin-stdin"},
         dir + "/pin",
         false,
         0,
         ""},
        {"base64 of seal_pdf's output", {"base64", "-w0", sealed}, "", false, 0, ""},
    };

    std::map<std::string, std::vector<double>> seconds;
    std::map<std::string, double> peak;
    for (int round = 1; round <= o.rounds; ++round) {
        std::printf("round %d of %d\n", round, o.rounds);
        for (const bench_case& c : cases) {
            const std::string out = c.child_times ? dir + "/child.out" : "";
            const measured m = spawn(c.argv, c.in, out);
            double s = m.seconds;
            if (c.child_times) s = std::atof(read_file(out).c_str());
            seconds[c.name].push_back(s);
            peak[c.name] = std::max(peak[c.name], m.peak_mib);
            std::fflush(stdout);
        }
    }

    std::printf("\ndocument %.1f MB (sealed %.1f MB), its base64 text %.1f MB; %d rounds, medians\n\n",
                doc_mb, sealed_mb, doc_b64_mb, o.rounds);
    std::printf(
        "| case | s (median) | s (best) | peak RSS MiB | memory limit MiB |\n|---|---|---|---|---|\n");
    for (const bench_case& c : cases) {
        const auto& v = seconds[c.name];
        char limit[32] = "";
        if (c.limit_mib > 0) std::snprintf(limit, sizeof limit, "%.0f", c.limit_mib);
        std::printf("| %s | %.3f | %.3f | %.0f | %s |\n", c.name.c_str(), median(v),
                    *std::min_element(v.begin(), v.end()), peak[c.name], limit);
    }
    auto m = [&](const std::string& name) { return median(seconds[name]); };
    struct target {
        std::string what;
        double measured, limit;
    };
    const double b64d_sealed = m("base64 -d of the sealed document's text");
    const double b64d_doc = m("base64 -d of the document's text");
    const double floor_seal = 1.5 * m("seal_pdf") + m("base64 of seal_pdf's output");
    const std::vector<target> targets = {
        {"verify srcBytes / (srcFile + base64 -d), in process", m("verify srcBytes, in process"),
         m("verify srcFile, in process") + b64d_sealed},
        {"verify srcBytes / (srcFile + base64 -d), quenz-jsonrpc", m("verify srcBytes, quenz-jsonrpc"),
         m("verify srcFile, quenz-jsonrpc") + b64d_sealed},
        {"seal srcBytes / (1.5 x srcFile + base64 -d), in process", m("seal srcBytes, in process"),
         1.5 * m("seal srcFile, in process") + b64d_doc},
        {"seal srcBytes / (1.5 x srcFile + base64 -d), quenz-jsonrpc", m("seal srcBytes, quenz-jsonrpc"),
         1.5 * m("seal srcFile, quenz-jsonrpc") + b64d_doc},
        {"seal srcFile / (1.5 x seal_pdf + base64), in process", m("seal srcFile, in process"), floor_seal},
        {"seal srcFile / (1.5 x seal_pdf + base64), quenz-jsonrpc", m("seal srcFile, quenz-jsonrpc"),
         floor_seal},
    };
    std::printf("\n| target | ratio | limit | |\n|---|---|---|---|\n");
    for (const target& t : targets)
        std::printf("| %s | %.2f | <= 1.00 | %s |\n", t.what.c_str(), t.measured / t.limit,
                    t.measured <= t.limit ? "met" : "MISSED");
    // Memory: the peak above the same process at rest (its libraries
    // loaded, a request of no size answered), against the request's text
    // plus the document once (verifying) or twice (sealing).
    for (const bench_case& c : cases) {
        if (c.limit_mib <= 0) continue;
        const double above = peak[c.name] - peak[c.rest];
        const bool verifying = c.name.compare(0, 6, "verify") == 0;
        std::printf(
            "| peak RSS of %s above rest (%.0f - %.0f MiB) / (base64 text + %s) | %.2f | <= 1.00 | %s |\n",
            c.name.c_str(), peak[c.name], peak[c.rest], verifying ? "document" : "2 x document",
            above / c.limit_mib, above <= c.limit_mib ? "met" : "MISSED");
    }
    if (!o.keep) {
        const std::string command = "rm -rf '" + dir + "'";
        if (std::system(command.c_str()) != 0)
            std::fprintf(stderr, "inline_bench: %s left behind\n", dir.c_str());
    } else {
        std::printf("\ninputs kept in %s\n", dir.c_str());
    }
    return 0;
}
