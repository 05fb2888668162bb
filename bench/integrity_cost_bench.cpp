// What the integrity check costs on documents made to make it slow, each
// checked as `quenzpdf integrity` checks a document: parsed afresh, every
// signature field listed, every signed one checked. Three cases:
//
//   streams      N empty signature fields (20,000) kept round-robin in S
//                object streams (100), each padded with white space to P
//                MiB (1) when decoded; two of them signed in turn.
//   signatures   N empty signature fields, each signed in a revision of its
//                own (2,000 and 4,000): every check reads the revisions
//                after its own.
//   added        one signed field, then a revision that adds an object
//                stream of M objects (1,600,000) that nothing refers to.
//   then-objects N empty signature fields (1,000) signed in turn, then a
//                revision of M objects (16,000) that nothing refers to.
//   then-info    N empty signature fields (4,000) signed in turn, then a
//                small revision that gives the document information.
//
//   integrity_cost_bench [--case streams|signatures|added|then-objects|then-info|all]
//                        [--fields N] [--streams S] [--decoded-mib P]
//                        [--signatures N,N...] [--objects M]
//                        [--then-objects N,M] [--then-info N] [--rounds R]
//                        [--keep DIR]
//
// Each run is a process of its own, so that its peak resident memory
// (ru_maxrss) is the check's; the medians of R runs (1) are printed with
// the largest peak. The signatures are placeholders written by hand: the
// check reads a signature's ranges and place, never its cryptography.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "pdf_bench.h"
#include "quenz_pdf.h"
#include "quenz_pdf_scopers.h"

namespace {

using namespace quenz_bench;

// ---- writing documents ---------------------------------------------------------------

// A document written object by object, with the offset of each and the
// revisions appended behind it.
struct document_text {
    std::string out;
    std::map<uint64_t, uint64_t> offsets;  // of the revision being written
    uint64_t size = 0;                     // the trailer's Size
    uint64_t last_xref = 0;                // startxref of the last revision

    void object(uint64_t number, const std::string& body) {
        offsets[number] = out.size();
        out += std::to_string(number) + " 0 obj\n" + body + "\nendobj\n";
        size = std::max(size, number + 1);
    }

    // Closes a revision with a classic table listing what it wrote (the
    // free head in the first); `trailer` holds what comes beside Size and
    // Prev.
    void classic_section(const std::string& trailer) {
        const uint64_t at = out.size();
        out += "xref\n";
        if (last_xref == 0) out += "0 1\n0000000000 65535 f\r\n";
        for (auto it = offsets.begin(); it != offsets.end();) {
            auto run_end = it;
            uint64_t count = 0;
            while (run_end != offsets.end() && run_end->first == it->first + count) ++run_end, ++count;
            out += std::to_string(it->first) + " " + std::to_string(count) + "\n";
            for (; it != run_end; ++it) {
                char row[24];
                std::snprintf(row, sizeof row, "%010llu 00000 n\r\n",
                              static_cast<unsigned long long>(it->second));
                out += row;
            }
        }
        out += "trailer\n<< /Size " + std::to_string(size) + " " + trailer +
               (last_xref ? " /Prev " + std::to_string(last_xref) : "") + " >>\nstartxref\n" +
               std::to_string(at) + "\n%%EOF\n";
        finish_revision(at);
    }

    // Closes a revision with a cross-reference stream (number `self`,
    // uncompressed rows of 1 + 4 + 4 bytes) listing what it wrote and the
    // members `compressed` gives (number -> stream, index).
    void stream_section(uint64_t self, const std::string& trailer,
                        const std::map<uint64_t, std::pair<uint64_t, uint32_t>>& compressed = {}) {
        const uint64_t at = out.size();
        offsets[self] = at;
        size = std::max(size, self + 1);
        std::map<uint64_t, std::string> rows;
        auto row = [](uint8_t type, uint64_t a, uint32_t b) {
            std::string r(1, static_cast<char>(type));
            for (int shift = 24; shift >= 0; shift -= 8) r += static_cast<char>((a >> shift) & 0xff);
            for (int shift = 24; shift >= 0; shift -= 8) r += static_cast<char>((b >> shift) & 0xff);
            return r;
        };
        if (last_xref == 0) rows[0] = row(0, 0, 65535);
        for (const auto& [n, offset] : offsets) rows[n] = row(1, offset, 0);
        for (const auto& [n, where] : compressed) rows[n] = row(2, where.first, where.second);
        std::string index, data;
        for (auto it = rows.begin(); it != rows.end();) {
            uint64_t count = 0;
            const uint64_t first = it->first;
            for (; it != rows.end() && it->first == first + count; ++it, ++count) data += it->second;
            index += std::to_string(first) + " " + std::to_string(count) + " ";
        }
        out += std::to_string(self) + " 0 obj\n<< /Type /XRef /Size " + std::to_string(size) +
               " /W [1 4 4] /Index [" + index + "] " + trailer +
               (last_xref ? " /Prev " + std::to_string(last_xref) : "") + " /Length " +
               std::to_string(data.size()) + " >>\nstream\n" + data + "\nendstream\nendobj\nstartxref\n" +
               std::to_string(at) + "\n%%EOF\n";
        finish_revision(at);
    }

    void finish_revision(uint64_t at) {
        last_xref = at;
        offsets.clear();
    }
};

std::string flate(const std::string& data) {
    uLongf size = compressBound(data.size());
    std::string packed(size, '\0');
    if (compress2(reinterpret_cast<Bytef*>(packed.data()), &size, reinterpret_cast<const Bytef*>(data.data()),
                  data.size(), 9) != Z_OK)
        die("cannot compress an object stream");
    packed.resize(size);
    return packed;
}

// An object stream (Flate) of the members given as (number, body), padded
// with white space to `decoded` bytes; the index of each is its place.
std::string object_stream(const std::vector<std::pair<uint64_t, std::string>>& members, uint64_t decoded) {
    std::string header, bodies;
    for (const auto& [number, body] : members) {
        header += std::to_string(number) + " " + std::to_string(bodies.size()) + " ";
        bodies += body + "\n";
    }
    std::string data = header + bodies;
    if (data.size() < decoded) data.append(decoded - data.size(), ' ');
    const std::string packed = flate(data);
    return "<< /Type /ObjStm /N " + std::to_string(members.size()) + " /First " +
           std::to_string(header.size()) + " /Filter /FlateDecode /Length " + std::to_string(packed.size()) +
           " >>\nstream\n" + packed + "\nendstream";
}

std::string empty_field(uint64_t i) {
    char name[16];
    std::snprintf(name, sizeof name, "F%05llu", static_cast<unsigned long long>(i));
    return std::string("<< /FT /Sig /Type /Annot /Subtype /Widget /T (") + name +
           ") /Rect [0 0 0 0] /F 4 /P 3 0 R >>";
}

// A revision that signs the empty field `field` (its body as it was,
// given /V) with a new signature dictionary `value`, ranges and Contents
// framed as a signer frames them, closed by a section of the kind the
// document uses.
void sign_field(document_text& d, uint64_t field, uint64_t i, uint64_t value, bool stream_sections) {
    std::string body = empty_field(i);
    body.insert(body.size() - 2, "/V " + std::to_string(value) + " 0 R ");
    d.object(field, body);
    const std::string placeholder = "[0 0000000000 0000000000 0000000000]";
    d.object(value, "<< /Type /Sig /Filter /Adobe.PPKLite /SubFilter /adbe.pkcs7.detached /ByteRange " +
                        placeholder + " /Contents <" + std::string(64, '5') + std::string(192, '0') + "> >>");
    const size_t range_at = d.out.rfind(placeholder);
    const size_t gap_begin = d.out.find('<', range_at);
    const size_t gap_end = d.out.find('>', gap_begin) + 1;
    if (stream_sections)
        d.stream_section(d.size, "/Root 1 0 R");
    else
        d.classic_section("/Root 1 0 R");
    char ranges[64];
    std::snprintf(ranges, sizeof ranges, "[0 %-10zu %-10zu %-10zu]", gap_begin, gap_end,
                  d.out.size() - gap_end);
    d.out.replace(range_at, placeholder.size(), ranges);
}

// The catalog (1) with the fields 100 and up, pages (2) and the page (3)
// each field names.
void form_head(document_text& d, uint64_t fields) {
    std::string refs;
    refs.reserve(fields * 10);
    for (uint64_t i = 0; i < fields; ++i) refs += std::to_string(100 + i) + " 0 R ";
    d.object(1, "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [" + refs + "] /SigFlags 3 >> >>");
    d.object(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    d.object(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] >>");
}

std::string streams_document(uint64_t fields, uint64_t streams, uint64_t decoded) {
    document_text d;
    d.out = "%PDF-1.7\n%\xE2\xE3\xCF\xD3\n";
    form_head(d, fields);
    const uint64_t first_stream = 100 + fields;
    std::vector<std::vector<std::pair<uint64_t, std::string>>> members(streams);
    std::map<uint64_t, std::pair<uint64_t, uint32_t>> where;
    for (uint64_t i = 0; i < fields; ++i) {
        auto& m = members[i % streams];
        where[100 + i] = {first_stream + i % streams, static_cast<uint32_t>(m.size())};
        m.emplace_back(100 + i, empty_field(i));
    }
    for (uint64_t s = 0; s < streams; ++s) d.object(first_stream + s, object_stream(members[s], decoded));
    d.stream_section(first_stream + streams, "/Root 1 0 R", where);
    sign_field(d, 100, 0, d.size, true);
    sign_field(d, 101, 1, d.size, true);
    return d.out;
}

document_text signed_in_turn(uint64_t signatures) {
    document_text d;
    d.out = "%PDF-1.7\n%\xE2\xE3\xCF\xD3\n";
    form_head(d, signatures);
    for (uint64_t i = 0; i < signatures; ++i) d.object(100 + i, empty_field(i));
    d.classic_section("/Root 1 0 R");
    for (uint64_t i = 0; i < signatures; ++i) sign_field(d, 100 + i, i, d.size, false);
    return d;
}

std::string signatures_document(uint64_t signatures) {
    return signed_in_turn(signatures).out;
}

// The fields signed in turn, then a revision of `objects` objects that
// nothing refers to, each in the file's body and listed by a table.
std::string then_objects_document(uint64_t signatures, uint64_t objects) {
    document_text d = signed_in_turn(signatures);
    const uint64_t first = d.size;
    for (uint64_t i = 0; i < objects; ++i) d.object(first + i, "<< /I 1 >>");
    d.classic_section("/Root 1 0 R");
    return d.out;
}

// The fields signed in turn, then a small revision that gives the
// document an information dictionary; *added is its size in bytes.
std::string then_info_document(uint64_t signatures, uint64_t* added) {
    document_text d = signed_in_turn(signatures);
    const uint64_t before = d.out.size();
    const uint64_t info = d.size;
    d.object(info, "<< /Producer (integrity_cost_bench) /ModDate (D:20261218101500Z) >>");
    d.classic_section("/Root 1 0 R /Info " + std::to_string(info) + " 0 R");
    *added = d.out.size() - before;
    return d.out;
}

std::string added_document(uint64_t objects) {
    document_text d;
    d.out = "%PDF-1.7\n%\xE2\xE3\xCF\xD3\n";
    form_head(d, 1);
    d.object(100, empty_field(0));
    d.classic_section("/Root 1 0 R");
    sign_field(d, 100, 0, d.size, false);
    // The objects and their stream, listed by a cross-reference stream.
    const uint64_t first = d.size, stream = first + objects;
    std::vector<std::pair<uint64_t, std::string>> members;
    std::map<uint64_t, std::pair<uint64_t, uint32_t>> where;
    members.reserve(objects);
    for (uint64_t i = 0; i < objects; ++i) {
        members.emplace_back(first + i, "<< /I 1 >>");
        where[first + i] = {stream, static_cast<uint32_t>(i)};
    }
    d.object(stream, object_stream(members, 0));
    d.stream_section(stream + 1, "/Root 1 0 R", where);
    return d.out;
}

void write_file(const std::string& path, const std::string& text) {
    std::ofstream file(path, std::ios::binary);
    file.write(text.data(), static_cast<std::streamsize>(text.size()));
    if (!file) die("cannot write " + path);
}

// ---- measuring ---------------------------------------------------------------------------

// What one run of the check over a document found, and what it cost.
struct run_result {
    double seconds = 0;
    long peak_kib = 0;
    unsigned fields = 0, signed_fields = 0, allowed = 0, whole = 0, refused = 0;
    char first_refusal[240] = "";
};

// In the child: parse, list every signature field, check each signed one.
run_result check_document(const std::string& path) {
    run_result r;
    const auto start = clock_type::now();
    opened d = open_pdf(path);
    for_each_signature_field(d.file.get(), [&](int, QuenzPdfSignatureField_st* field) {
        ++r.fields;
        if (QuenzPdfSignatureFieldHasSignature(d.file.get(), field) != 1) return;
        ++r.signed_fields;
        int coverage = 0;
        char* reason = nullptr;
        const int rc = QuenzPdfSignatureFieldCheckIntegrity(d.file.get(), field, &coverage, &reason);
        if (rc != 0) {
            if (r.refused++ == 0)
                std::snprintf(r.first_refusal, sizeof r.first_refusal, "%d %s", rc, reason ? reason : "");
        } else if (coverage == QUENZ_PDF_SIGNATURE_ALLOWED_UPDATES) {
            ++r.allowed;
        } else {
            ++r.whole;
        }
        QuenzPdfFreeMemory(reason);
    });
    r.seconds = seconds_since(start);
    return r;
}

// One run in a process of its own.
run_result run_apart(const std::string& path) {
    int channel[2];
    if (pipe(channel) != 0) die("cannot make a pipe");
    std::fflush(stdout);
    const pid_t child = fork();
    if (child < 0) die("cannot fork");
    if (child == 0) {
        close(channel[0]);
        const run_result r = check_document(path);
        const bool sent = write(channel[1], &r, sizeof r) == static_cast<ssize_t>(sizeof r);
        _exit(sent ? 0 : 1);
    }
    close(channel[1]);
    run_result r;
    const bool got = read(channel[0], &r, sizeof r) == static_cast<ssize_t>(sizeof r);
    close(channel[0]);
    int status = 0;
    struct rusage usage {};
    if (wait4(child, &status, 0, &usage) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0 || !got)
        die("the check of " + path + " did not finish");
    r.peak_kib = usage.ru_maxrss;
    return r;
}

struct summary {
    double seconds;
    double peak_mb;
};

summary measure(const std::string& label, const std::string& path, unsigned rounds) {
    std::vector<double> times;
    long peak = 0;
    run_result last;
    for (unsigned i = 0; i < rounds; ++i) {
        last = run_apart(path);
        times.push_back(last.seconds);
        peak = std::max(peak, last.peak_kib);
    }
    std::ifstream size_of(path, std::ios::binary | std::ios::ate);
    const summary s{median(times), static_cast<double>(peak) / 1024};
    std::printf(
        "  %-26s %7.2f MB file: %8.3f s, peak %7.1f MiB resident; %u fields, %u signed: %u allowed "
        "updates, %u whole document, %u refused%s%s\n",
        label.c_str(), static_cast<double>(size_of.tellg()) / 1e6, s.seconds, s.peak_mb, last.fields,
        last.signed_fields, last.allowed, last.whole, last.refused, last.refused ? ": " : "",
        last.first_refusal);
    std::fflush(stdout);
    return s;
}

}  // namespace

int main(int argc, char** argv) {
    std::string which = "all", keep;
    uint64_t fields = 20000, streams = 100, decoded_mib = 1, objects = 1600000;
    std::vector<uint64_t> signatures = {2000, 4000};
    std::vector<uint64_t> then_objects = {1000, 16000};
    uint64_t then_info = 4000;
    unsigned rounds = 1;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        const bool more = i + 1 < argc;
        if (a == "--case" && more) {
            which = argv[++i];
        } else if (a == "--fields" && more) {
            fields = std::max(2ull, std::strtoull(argv[++i], nullptr, 10));
        } else if (a == "--streams" && more) {
            streams = std::max(1ull, std::strtoull(argv[++i], nullptr, 10));
        } else if (a == "--decoded-mib" && more) {
            decoded_mib = std::strtoull(argv[++i], nullptr, 10);
        } else if (a == "--signatures" && more) {
            signatures = parse_counts(argv[++i]);
        } else if (a == "--objects" && more) {
            objects = std::max(1ull, std::strtoull(argv[++i], nullptr, 10));
        } else if (a == "--then-objects" && more) {
            then_objects = parse_counts(argv[++i]);
            if (then_objects.size() != 2) die("--then-objects takes N,M");
        } else if (a == "--then-info" && more) {
            then_info = std::max(1ull, std::strtoull(argv[++i], nullptr, 10));
        } else if (a == "--rounds" && more) {
            rounds = static_cast<unsigned>(std::max(1, std::atoi(argv[++i])));
        } else if (a == "--keep" && more) {
            keep = argv[++i];
        } else {
            std::fprintf(stderr,
                         "usage: integrity_cost_bench [--case streams|signatures|added|then-objects|"
                         "then-info|all] [--fields N] [--streams S] [--decoded-mib P] [--signatures N,N...] "
                         "[--objects M] [--then-objects N,M] [--then-info N] [--rounds R] [--keep DIR]\n");
            return 2;
        }
    }
    if (which != "all" && which != "streams" && which != "signatures" && which != "added" &&
        which != "then-objects" && which != "then-info")
        die("no such case: " + which);
    const std::string dir = work_directory(keep, "integrity_cost_bench");
    std::vector<std::string> made;
    auto document = [&](const std::string& name, const std::string& text) {
        const std::string path = dir + "/" + name;
        write_file(path, text);
        made.push_back(path);
        return path;
    };

    if (which == "all" || which == "streams") {
        std::printf(
            "streams: %llu empty signature fields round-robin in %llu object streams of %llu MiB "
            "decoded, two signed\n",
            static_cast<unsigned long long>(fields), static_cast<unsigned long long>(streams),
            static_cast<unsigned long long>(decoded_mib));
        const std::string path =
            document("streams.pdf", streams_document(fields, streams, decoded_mib << 20));
        measure("check", path, rounds);
    }
    if (which == "all" || which == "signatures") {
        std::printf("signatures: N signature fields, each signed in a revision of its own\n");
        std::vector<summary> times;
        for (uint64_t n : signatures) {
            const std::string path =
                document("signatures-" + std::to_string(n) + ".pdf", signatures_document(n));
            times.push_back(measure(std::to_string(n) + " signatures", path, rounds));
        }
        for (size_t i = 1; i < times.size(); ++i)
            std::printf("  %llu against %llu signatures: %.2f times the time\n",
                        static_cast<unsigned long long>(signatures[i]),
                        static_cast<unsigned long long>(signatures[i - 1]),
                        times[i].seconds / times[i - 1].seconds);
    }
    if (which == "all" || which == "added") {
        std::printf("added: one signature, then an object stream of %llu objects nothing refers to\n",
                    static_cast<unsigned long long>(objects));
        const std::string path = document("added.pdf", added_document(objects));
        measure("check", path, rounds);
    }
    if (which == "all" || which == "then-objects") {
        std::printf(
            "then-objects: %llu signature fields signed in turn, then a revision of %llu objects "
            "nothing refers to\n",
            static_cast<unsigned long long>(then_objects[0]),
            static_cast<unsigned long long>(then_objects[1]));
        const std::string path =
            document("then-objects.pdf", then_objects_document(then_objects[0], then_objects[1]));
        measure("check", path, rounds);
    }
    if (which == "all" || which == "then-info") {
        uint64_t added = 0;
        const std::string path = document("then-info.pdf", then_info_document(then_info, &added));
        std::printf(
            "then-info: %llu signature fields signed in turn, then a revision of %llu bytes that "
            "gives document information\n",
            static_cast<unsigned long long>(then_info), static_cast<unsigned long long>(added));
        measure("check", path, rounds);
    }
    if (keep.empty()) {
        for (const std::string& f : made) std::remove(f.c_str());
        rmdir(dir.c_str());
    }
    return 0;
}
