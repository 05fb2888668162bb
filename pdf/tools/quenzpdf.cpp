// quenzpdf: the PDF library on the command line, for tests and debugging.
//
//   quenzpdf <command> [options] ARGS
//
// Each command is one entry of the table at the bottom; a command parses its
// own options. Output goes to standard output, messages to standard error.
// Exit status: 0 success, 1 the library reported a failure, 2 bad usage.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "quenz_pdf.h"
#include "quenz_pdf_handler.h"
#include "quenz_pdf_scopers.h"

namespace {

using namespace quenz::pdf;

struct usage_error {
    std::string text;
};

struct library_error {
    std::string what;
    int code;
};

void check(int code, const std::string& what) {
    if (code < 0) throw library_error{what, code};
}

// Options of the form --name VALUE or --flag, then positional arguments.
struct arguments {
    std::map<std::string, std::string> options;
    std::vector<std::string> positional;

    bool has(const std::string& name) const { return options.count(name) != 0; }
    std::string get(const std::string& name, const std::string& fallback = {}) const {
        auto it = options.find(name);
        return it == options.end() ? fallback : it->second;
    }
    uint64_t number(const std::string& name, uint64_t fallback) const {
        if (!has(name)) return fallback;
        const std::string& text = options.at(name);
        char* end = nullptr;
        unsigned long long v = std::strtoull(text.c_str(), &end, 10);
        if (text.empty() || *end) throw usage_error{"--" + name + " needs a number"};
        return v;
    }
};

arguments parse_arguments(int argc, char** argv, const std::vector<std::string>& flags,
                          const std::vector<std::string>& valued) {
    arguments a;
    auto in = [](const std::vector<std::string>& list, const std::string& s) {
        for (const auto& x : list)
            if (x == s) return true;
        return false;
    };
    for (int i = 0; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg.rfind("--", 0) == 0) {
            std::string name = arg.substr(2);
            if (in(flags, name)) {
                a.options[name] = "1";
            } else if (in(valued, name)) {
                if (i + 1 >= argc) throw usage_error{arg + " needs a value"};
                a.options[name] = argv[++i];
            } else {
                throw usage_error{"unknown option " + arg};
            }
        } else {
            a.positional.push_back(arg);
        }
    }
    return a;
}

void write_stdout(const uint8_t* data, uint64_t length) {
    if (length && std::fwrite(data, 1, length, stdout) != length) throw library_error{"writing the output", -1};
}

std::string read_text_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw usage_error{"cannot read " + path};
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

input_stream_ptr open_input(const std::string& via, const std::string& path) {
    QuenzPdfInputStream_st* s = nullptr;
    if (via == "file") {
        s = QuenzPdfNewFileInputStream(path.c_str());
    } else if (via == "map") {
        s = QuenzPdfNewFileMappingInputStream(path.c_str());
    } else if (via == "memory") {
        s = QuenzPdfNewFileMappingOrMemoryInputStream(path.c_str(), UINT64_MAX);
    } else if (via.rfind("auto", 0) == 0) {
        uint64_t threshold = via.size() > 5 ? std::strtoull(via.c_str() + 5, nullptr, 10) : (uint64_t{64} << 20);
        s = QuenzPdfNewFileMappingOrMemoryInputStream(path.c_str(), threshold);
    } else {
        throw usage_error{"--via is one of file, map, memory, auto[:BYTES]"};
    }
    if (!s) throw library_error{"opening " + path + " via " + via, -1};
    return input_stream_ptr(s);
}

// An object parsed from text, with no document around it.
object_ptr parse_text(QuenzPdfFile_st* file, const std::string& text) {
    input_stream_ptr in(QuenzPdfNewMemoryInputStream(text.data(), 0, text.size(), 1));
    if (!in) throw library_error{"reading the object text", QUENZ_PDF_E_NO_MEMORY};
    QuenzPdfObject_st* o = nullptr;
    check(QuenzPdfReadObject(0, file, in.get(), nullptr, &o), "parsing the object text");
    return object_ptr(o);
}

// A stream's dictionary given as text, as qpdf --show-object prints it
// ("Object is stream.  Dictionary:" and the dictionary).
object_ptr dictionary_argument(QuenzPdfFile_st* file, const arguments& a) {
    std::string text;
    if (a.has("dict"))
        text = a.get("dict");
    else if (a.has("dict-file"))
        text = read_text_file(a.get("dict-file"));
    else
        text = "<< >>";
    auto at = text.find("<<");
    if (at == std::string::npos) throw usage_error{"the dictionary text holds no <<"};
    object_ptr dict = parse_text(file, text.substr(at));
    if ((QuenzPdfObjectGetType(dict.get()) & QUENZ_PDF_KIND_MASK) != QUENZ_PDF_DICTIONARY)
        throw usage_error{"the dictionary text is not a dictionary"};
    return dict;
}

// ---- commands ---------------------------------------------------------------------

int command_cat(int argc, char** argv) {
    arguments a = parse_arguments(argc, argv, {}, {"via", "sink"});
    if (a.positional.size() != 1) throw usage_error{"cat needs one FILE"};
    input_stream_ptr in = open_input(a.get("via", "file"), a.positional[0]);
    std::string sink = a.get("sink", "none");
    output_stream_ptr out;
    if (sink == "memory") {
        out.reset(QuenzPdfNewMemoryOutputStream(0));
    } else if (sink.rfind("file:", 0) == 0) {
        out.reset(QuenzPdfNewFileOutputStream(sink.substr(5).c_str()));
    } else if (sink != "none") {
        throw usage_error{"--sink is one of none, memory, file:PATH"};
    }
    if (out) check(QuenzPdfOpenOutputStream(out.get()), "opening the sink");
    std::vector<uint8_t> block(65536);
    for (;;) {
        uint32_t got = 0;
        check(QuenzPdfInputStreamRead(in.get(), block.data(), static_cast<uint32_t>(block.size()), &got), "reading");
        if (got == 0) break;
        if (out)
            check(QuenzPdfOutputStreamWrite(out.get(), block.data(), got), "writing the sink");
        else
            write_stdout(block.data(), got);
    }
    if (!out) return 0;
    // Read back through the sink, as the signing code does.
    check(QuenzPdfOutputStreamSeek(out.get(), 0), "rewinding the sink");
    input_stream_ptr back(QuenzPdfGetInputStreamFromOutputStream(out.get()));
    if (!back) throw library_error{"reading the sink back", QUENZ_PDF_E_NO_MEMORY};
    for (;;) {
        uint32_t got = 0;
        check(QuenzPdfInputStreamRead(back.get(), block.data(), static_cast<uint32_t>(block.size()), &got),
              "reading the sink back");
        if (got == 0) break;
        write_stdout(block.data(), got);
    }
    return 0;
}

int command_object(int argc, char** argv) {
    arguments a = parse_arguments(argc, argv, {"plain"}, {"offset", "via"});
    if (a.positional.size() != 1) throw usage_error{"object needs one FILE"};
    file_ptr file(QuenzPdfNewPdfFile());
    input_stream_ptr in = open_input(a.get("via", "file"), a.positional[0]);
    check(QuenzPdfInputStreamSeek(in.get(), a.number("offset", 0)), "seeking to the offset");
    QuenzPdfObject_st* o = nullptr;
    check(QuenzPdfReadObject(a.has("plain") ? 1 : 0, file.get(), in.get(), nullptr, &o), "parsing the object");
    object_ptr held(o);
    uint8_t* text = nullptr;
    uint64_t length = 0;
    check(QuenzPdfObjectEncode(file.get(), o, &text, &length), "writing the object");
    library_block<uint8_t> text_held(text);
    write_stdout(text, length);
    if (length && text[length - 1] != '\n') write_stdout(reinterpret_cast<const uint8_t*>("\n"), 1);
    return 0;
}

int command_decode(int argc, char** argv) {
    arguments a = parse_arguments(argc, argv, {"streaming"}, {"dict", "dict-file", "via"});
    if (a.positional.size() != 1) throw usage_error{"decode needs one RAW file"};
    file_ptr file(QuenzPdfNewPdfFile());
    object_ptr dict = dictionary_argument(file.get(), a);
    input_stream_ptr raw = open_input(a.get("via", "file"), a.positional[0]);
    object_ptr stream(QuenzPdfNewStream(file.get(), dict.get(), raw.get()));
    if (!stream) throw library_error{"making the stream", -1};
    if (!a.has("streaming")) {
        uint8_t* data = nullptr;
        uint64_t length = 0;
        check(QuenzPdfObjectStreamDecodeAll(file.get(), stream.get(), &data, &length), "decoding");
        library_block<uint8_t> held(data);
        write_stdout(data, length);
        return 0;
    }
    check(QuenzPdfObjectStreamDecodeInit(file.get(), stream.get()), "starting the decode");
    for (uint32_t finished = 0; !finished;) {
        uint8_t* data = nullptr;
        uint32_t length = 0;
        check(QuenzPdfObjectStreamDecodeUpdate(file.get(), stream.get(), &data, &length, &finished), "decoding");
        library_block<uint8_t> held(data);
        write_stdout(data, length);
    }
    return 0;
}

int command_encode(int argc, char** argv) {
    arguments a = parse_arguments(argc, argv, {}, {"filter", "parms", "dict", "dict-file", "via"});
    if (a.positional.size() != 1 || !a.has("filter")) throw usage_error{"encode needs --filter NAME and one FILE"};
    file_ptr file(QuenzPdfNewPdfFile());
    object_ptr dict = dictionary_argument(file.get(), a);
    input_stream_ptr data = open_input(a.get("via", "file"), a.positional[0]);
    object_ptr stream(QuenzPdfNewStream(file.get(), dict.get(), data.get()));
    if (!stream) throw library_error{"making the stream", -1};
    object_ptr parms;
    if (a.has("parms")) parms = parse_text(file.get(), a.get("parms"));
    QuenzPdfObject_st* encoded = nullptr;
    check(QuenzPdfStreamEncodeByFilter(file.get(), stream.get(), a.get("filter").c_str(), parms.get(), &encoded),
          "encoding");
    object_ptr held(encoded);
    QuenzPdfObject_st* new_dict = nullptr;
    check(QuenzPdfObjectGetStreamDictionary(encoded, &new_dict), "reading the new dictionary");
    object_ptr dict_held(new_dict);
    uint8_t* text = nullptr;
    uint64_t text_length = 0;
    check(QuenzPdfObjectEncode(file.get(), new_dict, &text, &text_length), "writing the new dictionary");
    library_block<uint8_t> text_held(text);
    std::fwrite(text, 1, text_length, stderr);
    // The raw (encoded) bytes, read back from the new stream.
    uint64_t raw_length = 0;
    check(QuenzPdfObjectGetStreamLength(encoded, &raw_length), "measuring the encoded stream");
    if (raw_length) {
        check(QuenzPdfObjectStreamSeek(file.get(), encoded, 0), "rewinding the encoded stream");
        std::vector<uint8_t> block(65536);
        for (;;) {
            uint32_t got = 0;
            check(QuenzPdfObjectStreamRead(file.get(), encoded, block.data(), static_cast<uint32_t>(block.size()),
                                           &got),
                  "reading the encoded stream");
            if (got == 0) break;
            write_stdout(block.data(), got);
        }
    }
    return 0;
}

struct command {
    const char* name;
    const char* synopsis;
    int (*run)(int argc, char** argv);
};

const command k_commands[] = {
    {"cat", "[--via file|map|memory|auto[:BYTES]] [--sink none|memory|file:PATH] FILE\n"
            "      copy FILE to standard output through an input stream (and a sink)",
     &command_cat},
    {"object", "[--offset N] [--plain] [--via KIND] FILE\n"
               "      parse the object at byte N of FILE and print its written form",
     &command_object},
    {"decode", "[--dict TEXT | --dict-file FILE] [--streaming] [--via KIND] RAW\n"
               "      decode the raw stream data in RAW with the stream dictionary given",
     &command_decode},
    {"encode", "--filter NAME [--parms TEXT] [--dict TEXT | --dict-file FILE] FILE\n"
               "      encode FILE with one more filter; the new dictionary goes to standard error",
     &command_encode},
};

void print_usage(FILE* to) {
    std::fprintf(to, "usage: quenzpdf <command> [options] ARGS\n\ncommands:\n");
    for (const command& c : k_commands) std::fprintf(to, "  %s %s\n", c.name, c.synopsis);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2 || !std::strcmp(argv[1], "--help") || !std::strcmp(argv[1], "help")) {
        print_usage(argc < 2 ? stderr : stdout);
        return argc < 2 ? 2 : 0;
    }
    for (const command& c : k_commands) {
        if (std::strcmp(argv[1], c.name) != 0) continue;
        try {
            return c.run(argc - 2, argv + 2);
        } catch (const usage_error& e) {
            std::fprintf(stderr, "quenzpdf %s: %s\n", c.name, e.text.c_str());
            return 2;
        } catch (const library_error& e) {
            std::fprintf(stderr, "quenzpdf %s: %s failed (%d)\n", c.name, e.what.c_str(), e.code);
            return 1;
        }
    }
    std::fprintf(stderr, "quenzpdf: unknown command %s\n", argv[1]);
    print_usage(stderr);
    return 2;
}
