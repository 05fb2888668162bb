// What the JSON-RPC library's page information method costs on a long
// document: a document of N A4 pages (default 100, each with a block and a
// line of text) through QueryJsonRpc, every page rendered whole at one
// pixel per point into a BMP returned in base64. It prints the response's
// size, the time of each round (and their median) and the process's peak
// resident memory before and after the first request, against the
// response plus one page image.
//
// With --threads T it measures instead how calls on different documents
// share the machine: T documents of N pages (each its own file, the same
// content but for its block's place), asked for one after another from one
// thread and all at once from T threads, R rounds of both; it prints each
// round, the medians and how many times faster T threads are.
//
//   page_info_bench [--pages N] [--rounds R] [--threads T] [--keep DIR]
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "pdf_writer.h"
#include "quenz_sign_seal_jsonrpc.h"

namespace {

using clock_type = std::chrono::steady_clock;

struct options {
    int pages = 100;
    int rounds = 3;
    int threads = 0;  // 0: one document, its time and memory
    std::string keep;
};

[[noreturn]] void die(const std::string& what) {
    std::fprintf(stderr, "page_info_bench: %s\n", what.c_str());
    std::exit(1);
}

options parse(int argc, char** argv) {
    options o;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        const bool has_value = i + 1 < argc;
        if (a == "--pages" && has_value) {
            o.pages = std::atoi(argv[++i]);
        } else if (a == "--rounds" && has_value) {
            o.rounds = std::atoi(argv[++i]);
        } else if (a == "--threads" && has_value) {
            o.threads = std::atoi(argv[++i]);
            if (o.threads < 1) die("--threads needs a number above 0");
        } else if (a == "--keep" && has_value) {
            o.keep = argv[++i];
        } else {
            die("usage: page_info_bench [--pages N] [--rounds R] [--threads T] [--keep DIR]");
        }
    }
    if (o.pages < 1 || o.rounds < 1) die("--pages and --rounds need a number above 0");
    return o;
}

// N A4 pages, page i with a grey block and its number; `shift` moves the
// blocks, so that documents of the same kind are not the same bytes.
std::string document(int pages, int shift = 0) {
    std::vector<std::string> objects = {"<< /Type /Catalog /Pages 2 0 R >>", "",
                                        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"};
    std::string kids;
    for (int i = 0; i < pages; ++i) {
        const int page = static_cast<int>(objects.size()) + 1;
        kids += std::to_string(page) + " 0 R ";
        objects.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Contents " +
                          std::to_string(page + 1) + " 0 R /Resources << /Font << /F1 3 0 R >> >> >>");
        const std::string draw =
            "0.5 g " + std::to_string(72 + shift % 100) + " " + std::to_string(100 + i % 500) +
            " 300 150 re f 0 g BT /F1 24 Tf 72 760 Td (Page " + std::to_string(i + 1) + ") Tj ET";
        objects.push_back(quenz_test::stream_object("", draw));
    }
    objects[1] = "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages) + " >>";
    return quenz_test::build_pdf(objects);
}

double peak_mib() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0;  // kilobytes on Linux
}

std::string request_for(const std::string& path) {
    return "{\"requestId\": 1, \"requestQuery\": {\"function\": \"GetPdfPageInfo\", "
           "\"param\": {\"srcFile\": \"" +
           path + "\"}}}";
}

// One request through QueryJsonRpc; the program ends when it fails.
void ask(const std::string& request) {
    char* result = nullptr;
    int length = 0;
    const int rc = QueryJsonRpc(request.data(), static_cast<int>(request.size()), &result, &length);
    if (rc != QUENZ_JSONRPC_OK) die("QueryJsonRpc answered " + std::to_string(rc));
    const bool ok = std::strstr(result, "\"status\" : 0") != nullptr;
    FreeJsonRpcResultMemory(result);
    if (!ok) die("the request failed");
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t half = values.size() / 2;
    return values.size() % 2 == 1 ? values[half] : (values[half - 1] + values[half]) / 2;
}

// The requests one after another from this thread, and all at once from a
// thread each, R rounds after one request that is not measured; which of
// the two goes first alternates.
void threads_bench(const options& o, const std::string& dir, std::vector<std::string>& paths) {
    std::vector<std::string> requests;
    for (int t = 0; t < o.threads; ++t) {
        paths.push_back(dir + "/pages_" + std::to_string(t + 1) + ".pdf");
        std::ofstream(paths.back(), std::ios::binary) << document(o.pages, 7 * t);
        requests.push_back(request_for(paths.back()));
    }
    auto one_thread = [&] {
        const auto start = clock_type::now();
        for (const std::string& request : requests) ask(request);
        return std::chrono::duration<double>(clock_type::now() - start).count();
    };
    auto at_once = [&] {
        std::promise<void> go;
        const std::shared_future<void> started = go.get_future().share();
        std::vector<std::thread> threads;
        for (const std::string& request : requests) {
            threads.emplace_back([&request, started] {
                started.wait();
                ask(request);
            });
        }
        const auto start = clock_type::now();
        go.set_value();
        for (std::thread& t : threads) t.join();
        return std::chrono::duration<double>(clock_type::now() - start).count();
    };
    std::printf("%d documents of %d A4 pages, %d rounds\n", o.threads, o.pages, o.rounds);
    // The first request of the process sets the renderer up: not measured.
    ask(requests.front());
    std::vector<double> serial, parallel;
    for (int round = 0; round < o.rounds; ++round) {
        if (round % 2 == 0) {
            serial.push_back(one_thread());
            parallel.push_back(at_once());
        } else {
            parallel.push_back(at_once());
            serial.push_back(one_thread());
        }
        std::printf("round %d: one after another %.2f s, %d threads at once %.2f s\n", round + 1,
                    serial.back(), o.threads, parallel.back());
    }
    const double one = median(serial);
    const double many = median(parallel);
    std::printf("one after another from 1 thread: median %.2f s\n", one);
    std::printf("at once from %d threads: median %.2f s\n", o.threads, many);
    std::printf("%d threads are %.2f times as fast as 1 thread\n", o.threads, one / many);
}

}  // namespace

int main(int argc, char** argv) {
    const options o = parse(argc, argv);
    std::string dir = o.keep;
    if (dir.empty()) {
        char pattern[] = "/tmp/page_info_bench.XXXXXX";
        if (mkdtemp(pattern) == nullptr) die("no temporary directory");
        dir = pattern;
    }
    if (o.threads > 0) {
        std::vector<std::string> paths;
        threads_bench(o, dir, paths);
        if (o.keep.empty()) {
            for (const std::string& path : paths) std::remove(path.c_str());
            rmdir(dir.c_str());
        }
        return 0;
    }
    const std::string path = dir + "/pages.pdf";
    std::ofstream(path, std::ios::binary) << document(o.pages);
    const std::string request = request_for(path);

    // One A4 page image: a 54-byte header and 595 x 842 pixels of 4 bytes.
    const double page_mib = (54.0 + 595.0 * 842.0 * 4.0) / (1024.0 * 1024.0);
    const double before = peak_mib();
    std::vector<double> seconds;
    std::size_t response_bytes = 0;
    double after_first = 0;
    for (int round = 0; round < o.rounds; ++round) {
        char* result = nullptr;
        int length = 0;
        const auto start = clock_type::now();
        const int rc = QueryJsonRpc(request.data(), static_cast<int>(request.size()), &result, &length);
        seconds.push_back(std::chrono::duration<double>(clock_type::now() - start).count());
        if (rc != QUENZ_JSONRPC_OK) die("QueryJsonRpc answered " + std::to_string(rc));
        if (std::strstr(result, "\"status\" : 0") == nullptr) die("the request failed");
        response_bytes = static_cast<std::size_t>(length);
        FreeJsonRpcResultMemory(result);
        if (round == 0) after_first = peak_mib();
        std::printf("round %d: %.2f s\n", round + 1, seconds.back());
    }
    std::sort(seconds.begin(), seconds.end());
    const double response_mib = static_cast<double>(response_bytes) / (1024.0 * 1024.0);
    std::printf("%d A4 pages: response %.1f MiB, median %.2f s (%.1f ms a page)\n", o.pages, response_mib,
                seconds[seconds.size() / 2], 1000.0 * seconds[seconds.size() / 2] / o.pages);
    std::printf("peak resident: %.1f MiB before, %.1f MiB after the first request: %.1f MiB for it\n", before,
                after_first, after_first - before);
    std::printf("the response plus one page image: %.1f MiB\n", response_mib + page_mib);
    if (o.keep.empty()) {
        std::remove(path.c_str());
        rmdir(dir.c_str());
    }
    return 0;
}
