// quenzpdf: the PDF library on the command line, for tests and debugging.
//
//   quenzpdf <command> [options] ARGS
//
// Each command is one entry of the table at the bottom; a command parses its
// own options. Output goes to standard output, messages to standard error.
// Exit status: 0 success, 1 the library reported a failure, 2 bad usage.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "cms_signer.h"
#include "quenz_pdf.h"
#include "quenz_pdf_handler.h"
#include "quenz_pdf_scopers.h"

namespace {

using namespace quenz::pdf;

// Thrown for a malformed command line, and also for a text file or signing material named there
// that cannot be used. main catches it, prints text after the command's name and returns 2. It
// does not derive from std::exception, so a handler for that type does not catch it.
struct usage_error {
    std::string text;
};

// A step that failed. main prints it as "WHAT failed (CODE)" and returns 1, so what is worded as a
// phrase that reads on, such as "parsing a.pdf". Where a step gives no code of its own, such as a
// constructor that returned null, the thrower picks one, often -1.
struct library_error {
    std::string what;
    int code;
};

// Negative codes throw; zero and positive codes pass, so a caller that treats a positive result as
// special has to look at it itself. The throw unwinds the command, and the owning handles declared
// so far release what they hold. That is why results are wrapped right after their check.
void check(int code, const std::string& what) {
    if (code < 0) throw library_error{what, code};
}

// Options of the form --name VALUE or --flag, then positional arguments.
struct arguments {
    // Keyed by the name without its dashes. A flag is stored as "1", and so is rect, whose real
    // values are in the rect member. An option given twice keeps the later value.
    std::map<std::string, std::string> options;
    std::vector<std::string> positional;
    // Either empty or exactly four entries, because parse_arguments fills it in one step. The
    // numbers stay as text, since new_field hands them to the library as strings.
    std::vector<std::string> rect;  // --rect L B R T

    bool has(const std::string& name) const { return options.count(name) != 0; }
    // The fallback stands in for an absent option, not for an empty one: --name "" yields an empty
    // string. The result is a copy, so a c_str() taken from it is valid until the end of the full
    // expression; keep the string in a variable if the pointer must last longer.
    std::string get(const std::string& name, const std::string& fallback = {}) const {
        auto it = options.find(name);
        return it == options.end() ? fallback : it->second;
    }
    // Reads decimal digits up to the end of the text, so "12x" is refused because parsing stops at
    // the x. A value beyond 64 bits comes back from strtoull as the largest one, so callers with a
    // smaller limit test the range themselves before they narrow it.
    uint64_t number(const std::string& name, uint64_t fallback) const {
        if (!has(name)) return fallback;
        const std::string& text = options.at(name);
        char* end = nullptr;
        unsigned long long v = std::strtoull(text.c_str(), &end, 10);
        // The empty text needs its own test: strtoull converts nothing and leaves end at the
        // terminator, which would otherwise pass as the number 0.
        if (text.empty() || *end) throw usage_error{"--" + name + " needs a number"};
        return v;
    }
};

// Expects argv to begin after the command's name, as main passes it. Options and positional
// arguments may be mixed: "a.pdf --via map b.pdf" gives via=map and the positionals a.pdf and
// b.pdf. A name in neither list is refused, so each command accepts just the options it declares.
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
        // Tests the prefix alone, so "-5" with one dash is positional. Values are taken without
        // this test, which lets --rect have negative coordinates and lets a value begin with two
        // dashes.
        if (arg.rfind("--", 0) == 0) {
            std::string name = arg.substr(2);
            if (in(flags, name)) {
                a.options[name] = "1";
            } else if (name == "rect" && in(valued, name)) {
                // The four values sit at i+1 to i+4. With argc 5 and i 0 the last index is 4 and
                // passes; with argc 4 it throws. The end of the assigned range, i+5, is exclusive,
                // and the loop's own ++i steps past the last value after i += 4.
                if (i + 4 >= argc) throw usage_error{"--rect needs L B R T"};
                a.rect.assign(argv + i + 1, argv + i + 5);
                a.options[name] = "1";
                i += 4;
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

// With length 0 the data pointer is not touched, so callers may pass whatever an empty result left
// them. A short write becomes a library_error and so exit status 1.
void write_stdout(const uint8_t* data, uint64_t length) {
    if (length && std::fwrite(data, 1, length, stdout) != length)
        throw library_error{"writing the output", -1};
}

// Binary mode keeps the bytes as they are on disk. A path that cannot be opened counts as bad
// usage, exit status 2, unlike the inputs opened by open_input, which fail with status 1.
std::string read_text_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw usage_error{"cannot read " + path};
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Maps the --via word to one of the library's stream constructors and hands the caller the owned
// stream. The constructors return null on failure and no code, hence the -1 in the error.
input_stream_ptr open_input(const std::string& via, const std::string& path) {
    QuenzPdfInputStream_st* s = nullptr;
    if (via == "file") {
        s = QuenzPdfNewFileInputStream(path.c_str());
    } else if (via == "map") {
        s = QuenzPdfNewFileMappingInputStream(path.c_str());
    } else if (via == "memory") {
        // The same constructor as for auto, with the largest possible threshold, so that no file
        // size can exceed it.
        s = QuenzPdfNewFileMappingOrMemoryInputStream(path.c_str(), UINT64_MAX);
    } else if (via.rfind("auto", 0) == 0) {
        // The digits start at index 5, after "auto:". "auto:1000" gives 1000, while "auto" and
        // "auto:" are too short to hold digits and take 64 MiB, which is 67108864 bytes.
        uint64_t threshold =
            via.size() > 5 ? std::strtoull(via.c_str() + 5, nullptr, 10) : (uint64_t{64} << 20);
        s = QuenzPdfNewFileMappingOrMemoryInputStream(path.c_str(), threshold);
    } else {
        throw usage_error{"--via is one of file, map, memory, auto[:BYTES]"};
    }
    if (!s) throw library_error{"opening " + path + " via " + via, -1};
    return input_stream_ptr(s);
}

// An object parsed from text, with no document around it.
object_ptr parse_text(QuenzPdfFile_st* file, const std::string& text) {
    // The stream is local and is released on return, before the caller uses the object. The file
    // handle may belong to an empty document, as it does in the decode and encode commands.
    input_stream_ptr in(QuenzPdfNewMemoryInputStream(text.data(), 0, text.size(), 1));
    if (!in) throw library_error{"reading the object text", QUENZ_PDF_E_NO_MEMORY};
    QuenzPdfObject_st* o = nullptr;
    check(QuenzPdfReadObject(0, file, in.get(), nullptr, &o), "parsing the object text");
    return object_ptr(o);
}

// A stream's dictionary given as text, as qpdf --show-object prints it
// ("Object is stream.  Dictionary:" and the dictionary).
object_ptr dictionary_argument(QuenzPdfFile_st* file, const arguments& a) {
    // --dict wins when both options are given. With neither, the dictionary is empty, so a raw
    // file can be wrapped as a stream that names no filter.
    std::string text;
    if (a.has("dict"))
        text = a.get("dict");
    else if (a.has("dict-file"))
        text = read_text_file(a.get("dict-file"));
    else
        text = "<< >>";
    // Drops whatever stands before the dictionary. "Object is stream.  Dictionary: << /Length 5
    // >>" is cut to "<< /Length 5 >>", which the object parser can start on.
    auto at = text.find("<<");
    if (at == std::string::npos) throw usage_error{"the dictionary text holds no <<"};
    object_ptr dict = parse_text(file, text.substr(at));
    // The type word carries more than the kind, such as the reference bit, so it is masked before
    // the comparison.
    if ((QuenzPdfObjectGetType(dict.get()) & QUENZ_PDF_KIND_MASK) != QUENZ_PDF_DICTIONARY)
        throw usage_error{"the dictionary text is not a dictionary"};
    return dict;
}

// ---- commands ---------------------------------------------------------------------

int command_cat(int argc, char** argv) {
    // Copies in one pass when there is no sink. With a sink the bytes go there first, and standard
    // output is filled from what can be read back, so the output shows whether the sink kept the
    // data intact.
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
    // A read may return fewer bytes than the block holds, so just the got bytes are passed on. A
    // count of 0 marks the end of the input.
    for (;;) {
        uint32_t got = 0;
        check(QuenzPdfInputStreamRead(in.get(), block.data(), static_cast<uint32_t>(block.size()), &got),
              "reading");
        if (got == 0) break;
        if (out)
            check(QuenzPdfOutputStreamWrite(out.get(), block.data(), got), "writing the sink");
        else
            write_stdout(block.data(), got);
    }
    if (!out) return 0;
    // Read back through the sink, as the signing code does.
    check(QuenzPdfOutputStreamSeek(out.get(), 0), "rewinding the sink");
    // Declared after out, so it is released before the output stream it reads from.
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
    // An empty document, never parsed from the input: the parsing and encoding calls take a
    // document handle, and this object has none around it.
    file_ptr file(QuenzPdfNewPdfFile());
    input_stream_ptr in = open_input(a.get("via", "file"), a.positional[0]);
    // The offset has to be set before the read, because the object is parsed from the stream's
    // current position. Without --offset that is the first byte.
    check(QuenzPdfInputStreamSeek(in.get(), a.number("offset", 0)), "seeking to the offset");
    QuenzPdfObject_st* o = nullptr;
    check(QuenzPdfReadObject(a.has("plain") ? 1 : 0, file.get(), in.get(), nullptr, &o),
          "parsing the object");
    object_ptr held(o);
    uint8_t* text = nullptr;
    uint64_t length = 0;
    check(QuenzPdfObjectEncode(file.get(), o, &text, &length), "writing the object");
    // The text was allocated by the library and has to go back to it, so it is wrapped as soon as
    // the encode has succeeded and is freed on each way out, including a failed write.
    library_block<uint8_t> text_held(text);
    write_stdout(text, length);
    // Ends the output with a newline unless it has one. The length test comes first because with
    // length 0 the index length - 1 would wrap around.
    if (length && text[length - 1] != '\n') write_stdout(reinterpret_cast<const uint8_t*>("\n"), 1);
    return 0;
}

int command_decode(int argc, char** argv) {
    arguments a = parse_arguments(argc, argv, {"streaming"}, {"dict", "dict-file", "via"});
    if (a.positional.size() != 1) throw usage_error{"decode needs one RAW file"};
    file_ptr file(QuenzPdfNewPdfFile());
    // The dictionary is parsed before the raw file is opened, so an error in its text is reported
    // first.
    object_ptr dict = dictionary_argument(file.get(), a);
    input_stream_ptr raw = open_input(a.get("via", "file"), a.positional[0]);
    object_ptr stream(QuenzPdfNewStream(file.get(), dict.get(), raw.get()));
    if (!stream) throw library_error{"making the stream", -1};
    // Without --streaming the library returns the decoded data as one block; with it the data come
    // in pieces. Both ways write plain decoded bytes to standard output with nothing added, so the
    // two outputs can be compared directly.
    if (!a.has("streaming")) {
        uint8_t* data = nullptr;
        uint64_t length = 0;
        check(QuenzPdfObjectStreamDecodeAll(file.get(), stream.get(), &data, &length), "decoding");
        library_block<uint8_t> held(data);
        write_stdout(data, length);
        return 0;
    }
    check(QuenzPdfObjectStreamDecodeInit(file.get(), stream.get()), "starting the decode");
    // finished is tested at the top of the loop, after the piece has been written, so data
    // returned together with the end mark are not lost. A step may return no bytes, which
    // write_stdout accepts. Each piece is freed at the end of its own round.
    for (uint32_t finished = 0; !finished;) {
        uint8_t* data = nullptr;
        uint32_t length = 0;
        check(QuenzPdfObjectStreamDecodeUpdate(file.get(), stream.get(), &data, &length, &finished),
              "decoding");
        library_block<uint8_t> held(data);
        write_stdout(data, length);
    }
    return 0;
}

int command_encode(int argc, char** argv) {
    arguments a = parse_arguments(argc, argv, {}, {"filter", "parms", "dict", "dict-file", "via"});
    if (a.positional.size() != 1 || !a.has("filter"))
        throw usage_error{"encode needs --filter NAME and one FILE"};
    file_ptr file(QuenzPdfNewPdfFile());
    object_ptr dict = dictionary_argument(file.get(), a);
    input_stream_ptr data = open_input(a.get("via", "file"), a.positional[0]);
    object_ptr stream(QuenzPdfNewStream(file.get(), dict.get(), data.get()));
    if (!stream) throw library_error{"making the stream", -1};
    object_ptr parms;
    // parms stays empty without --parms, and its get() then passes null to the encoder.
    if (a.has("parms")) parms = parse_text(file.get(), a.get("parms"));
    QuenzPdfObject_st* encoded = nullptr;
    check(QuenzPdfStreamEncodeByFilter(file.get(), stream.get(), a.get("filter").c_str(), parms.get(),
                                       &encoded),
          "encoding");
    object_ptr held(encoded);
    QuenzPdfObject_st* new_dict = nullptr;
    // The encoder returns a new stream object, so the dictionary is asked from encoded and not
    // from the one passed in.
    check(QuenzPdfObjectGetStreamDictionary(encoded, &new_dict), "reading the new dictionary");
    object_ptr dict_held(new_dict);
    uint8_t* text = nullptr;
    uint64_t text_length = 0;
    check(QuenzPdfObjectEncode(file.get(), new_dict, &text, &text_length), "writing the new dictionary");
    library_block<uint8_t> text_held(text);
    // The dictionary goes to standard error to keep standard output to the encoded bytes. Saved
    // separately, the two can be given back to the decode command as --dict-file and RAW.
    std::fwrite(text, 1, text_length, stderr);
    // The raw (encoded) bytes, read back from the new stream.
    uint64_t raw_length = 0;
    check(QuenzPdfObjectGetStreamLength(encoded, &raw_length), "measuring the encoded stream");
    // An empty result skips the seek and the reads. Otherwise the stream is rewound first, and the
    // loop ends on a read of 0 bytes rather than by counting down raw_length.
    if (raw_length) {
        check(QuenzPdfObjectStreamSeek(file.get(), encoded, 0), "rewinding the encoded stream");
        std::vector<uint8_t> block(65536);
        for (;;) {
            uint32_t got = 0;
            check(QuenzPdfObjectStreamRead(file.get(), encoded, block.data(),
                                           static_cast<uint32_t>(block.size()), &got),
                  "reading the encoded stream");
            if (got == 0) break;
            write_stdout(block.data(), got);
        }
    }
    return 0;
}

// ---- documents ---------------------------------------------------------------------

// A parsed document; --password tries the text as user, then owner password.
struct opened {
    // Kept together so that the input the document was parsed from stays open for as long as a
    // command reads objects. Members are destroyed in reverse order, so the input is released
    // before the document.
    file_ptr file;
    input_stream_ptr input;
};

// Opens and parses the file and, when asked, verifies a password. An encrypted document without
// --password is returned as it is; whether later reads work is then up to the calls that make
// them.
opened open_document(const arguments& a, const std::string& path) {
    opened d;
    d.file.reset(QuenzPdfNewPdfFile());
    if (!d.file) throw library_error{"making a document", QUENZ_PDF_E_NO_MEMORY};
    // The default is auto here, while the commands that work on a bare object or raw data default
    // to file.
    d.input = open_input(a.get("via", "auto"), path);
    // The clock starts after the input is open, so the time covers the parse alone. It is printed
    // to standard error, where it cannot mix with the command's output.
    auto started = std::chrono::steady_clock::now();
    check(QuenzPdfFileParse(d.file.get(), d.input.get()), "parsing " + path);
    if (a.has("time")) {
        auto ms =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
        std::fprintf(stderr, "parse ms: %.3f\n", ms);
    }
    // The result of the query is not checked. Both values start at 0, so unless the call sets
    // encrypted the document is treated as unencrypted and the password is left unused.
    uint32_t encrypted = 0, standard = 0;
    QuenzPdfFileIsEncrypt(d.file.get(), &encrypted, &standard);
    // An unencrypted document ignores the option (scripts pass it alike).
    if (a.has("password") && encrypted) {
        std::string pw = a.get("password");
        const auto* bytes = reinterpret_cast<const uint8_t*>(pw.data());
        // The owner attempt runs when the user attempt failed, and its code replaces the first
        // one. When both fail, the error therefore shows the owner attempt's code. --password ""
        // is still tried, with length 0.
        int rc = QuenzPdfFileVerifyUserPassword(d.file.get(), bytes, static_cast<uint32_t>(pw.size()));
        if (rc < 0)
            rc = QuenzPdfFileVerifyOwnerPassword(d.file.get(), bytes, static_cast<uint32_t>(pw.size()));
        check(rc, "verifying the password");
    }
    return d;
}

// Returns the written form as a string without trailing newlines, so that it can stand inside a
// JSON string or on a line of its own. The copy is made while held still owns the library's block.
std::string written_text(QuenzPdfFile_st* file, QuenzPdfObject_st* o) {
    uint8_t* text = nullptr;
    uint64_t length = 0;
    check(QuenzPdfObjectEncode(file, o, &text, &length), "writing an object");
    library_block<uint8_t> held(text);
    std::string s(reinterpret_cast<const char*>(text), length);
    while (!s.empty() && s.back() == '\n') s.pop_back();
    return s;
}

// "N" or "N/G".
std::pair<uint64_t, uint32_t> object_id(const std::string& text) {
    char* end = nullptr;
    // "12/3" gives {12, 3} and "12" gives {12, 0}. end is used for both numbers, so the one test
    // below covers the part parsed last: in "12x" it stops at the x, in "12/3x" at the x behind
    // the generation, and both are refused.
    unsigned long long n = std::strtoull(text.c_str(), &end, 10);
    unsigned long g = 0;
    if (*end == '/') g = std::strtoul(end + 1, &end, 10);
    if (text.empty() || *end) throw usage_error{"an object is N or N/G, not " + text};
    return {n, static_cast<uint32_t>(g)};
}

// The kind without the other bits of the type word. Code that has to tell a reference from a
// direct object needs the unmasked type, as json_value does.
uint32_t kind_of(QuenzPdfObject_st* o) {
    return QuenzPdfObjectGetType(o) & QUENZ_PDF_KIND_MASK;
}

// ---- JSON in the form qpdf --json=2 gives objects -----------------------------------

void json_text(std::string& out, const std::string& text) {
    out += '"';
    // unsigned matters here. With a signed char, bytes from 0x80 up would be negative and would
    // fall under the c < 0x20 test. As it is they are copied unchanged, so UTF-8 in the text stays
    // UTF-8.
    for (unsigned char c : text) {
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            default:
                if (c < 0x20) {
                    char esc[8];
                    std::snprintf(esc, sizeof esc, "\\u%04x", c);
                    out += esc;
                } else {
                    out += static_cast<char>(c);
                }
        }
    }
    out += '"';
}

// Declared ahead because json_dictionary and json_value call each other for nested objects.
void json_value(std::string& out, QuenzPdfFile_st* file, QuenzPdfObject_st* o, int depth);

void json_dictionary(std::string& out, QuenzPdfFile_st* file, QuenzPdfObject_st* dict, int depth) {
    uint32_t n = 0;
    check(QuenzPdfObjectGetDictionarySize(dict, &n), "reading a dictionary");
    out += '{';
    for (uint32_t i = 0; i < n; ++i) {
        const char* key = nullptr;
        check(QuenzPdfObjectGetDictionaryKey(dict, i, &key), "reading a key");
        // The library gives the key without its slash. Making a name object of it and writing that
        // yields the form a name has in a file, so that keys and name values look alike in the
        // JSON, for example "/Type".
        object_ptr name(QuenzPdfNewName(file, key));
        std::string written = written_text(file, name.get());
        if (i) out += ',';
        json_text(out, written);
        out += ':';
        // A reference value comes back as the reference itself (resolved).
        QuenzPdfObject_st* v = nullptr;
        check(QuenzPdfDictionaryGetValue(file, dict, key, &v), std::string("reading /") + key);
        object_ptr held(v);
        // The nesting count grows here and at array elements. held keeps the value alive until
        // everything below it has been written.
        json_value(out, file, v, depth + 1);
    }
    out += '}';
}

// Appends one object to out and recurses into arrays, dictionaries and stream dictionaries. A
// failure throws with out partly filled; command_json prints nothing before the whole text is
// complete, so no broken JSON reaches standard output.
void json_value(std::string& out, QuenzPdfFile_st* file, QuenzPdfObject_st* o, int depth) {
    // Bounds the recursion, so that deeply nested input ends in an error instead of exhausting the
    // stack. The outermost object is depth 0; depth 300 still passes and 301 throws.
    if (depth > 300) throw library_error{"nesting too deep for JSON", -1};
    uint32_t type = QuenzPdfObjectGetType(o);
    // Tested before the kind, so a reference is written as "12 0 R" and not followed. This also
    // keeps the recursion finite where objects point at each other, as a page and its Parent do.
    if (type & QUENZ_PDF_REFERENCE_BIT) {
        uint64_t n = 0;
        uint32_t g = 0;
        QuenzPdfGetObjectNumber(o, &n, &g);
        json_text(out, std::to_string(n) + " " + std::to_string(g) + " R");
        return;
    }
    switch (type & QUENZ_PDF_KIND_MASK) {
        case QUENZ_PDF_NULL:
            out += "null";
            return;
        case QUENZ_PDF_BOOLEAN: {
            uint32_t v = 0;
            QuenzPdfObjectGetBoolean(o, &v);
            out += v ? "true" : "false";
            return;
        }
        case QUENZ_PDF_INTEGER:
        // Integers and reals both use the library's own text. Going through a double could change
        // the digits.
        case QUENZ_PDF_REAL: {
            char* text = nullptr;
            check(QuenzPdfObjectGetRealString(o, &text), "reading a number");
            library_block<char> held(text);
            out += text;
            return;
        }
        case QUENZ_PDF_NAME:
            json_text(out, written_text(file, o));
            return;
        // PDF strings may hold arbitrary bytes, which JSON text cannot carry, so they are written
        // in hexadecimal with the high half of each byte first. The bytes 0x41 0x0a give "b:410a",
        // and an empty string gives "b:".
        case QUENZ_PDF_STRING: {
            uint8_t* bytes = nullptr;
            uint32_t length = 0;
            check(QuenzPdfObjectGetStringValue(file, o, &bytes, &length), "reading a string");
            library_block<uint8_t> held(bytes);
            static const char digits[] = "0123456789abcdef";
            std::string hex = "b:";
            for (uint32_t i = 0; i < length; ++i) {
                hex += digits[bytes[i] >> 4];
                hex += digits[bytes[i] & 15];
            }
            json_text(out, hex);
            return;
        }
        case QUENZ_PDF_ARRAY: {
            uint32_t n = 0;
            check(QuenzPdfObjectGetArraySize(o, &n), "reading an array");
            out += '[';
            for (uint32_t i = 0; i < n; ++i) {
                if (i) out += ',';
                QuenzPdfObject_st* e = nullptr;
                check(QuenzPdfObjectGetArrayElement(file, o, i, &e), "reading an element");
                object_ptr held(e);
                json_value(out, file, e, depth + 1);
            }
            out += ']';
            return;
        }
        case QUENZ_PDF_DICTIONARY:
            json_dictionary(out, file, o, depth);
            return;
        // The text for a stream must end with the brace that closes this small object:
        // command_json removes that last character to add the decoded data. The dictionary is
        // written at the same depth as the stream itself.
        case QUENZ_PDF_STREAM: {
            QuenzPdfObject_st* dict = nullptr;
            check(QuenzPdfObjectGetStreamDictionary(o, &dict), "reading a stream dictionary");
            object_ptr held(dict);
            out += "{\"dict\":";
            json_dictionary(out, file, dict, depth);
            out += '}';
            return;
        }
        default:
            throw library_error{"an object of unknown kind", -1};
    }
}

int command_info(int argc, char** argv) {
    arguments a = parse_arguments(argc, argv, {"time"}, {"password", "via"});
    if (a.positional.size() != 1) throw usage_error{"info needs one FILE"};
    opened d = open_document(a, a.positional[0]);
    // Room for three characters such as "1.7" and a terminator, all zero at the start.
    char version[4] = {};
    check(QuenzPdfFileGetVersion(d.file.get(), version), "reading the version");
    uint32_t kinds = 0;
    QuenzPdfFileGetCrossReferenceKinds(d.file.get(), &kinds);
    uint64_t next = 0;
    QuenzPdfFileGetNextObjectNumber(d.file.get(), &next);
    uint32_t encrypted = 0, standard = 0;
    QuenzPdfFileIsEncrypt(d.file.get(), &encrypted, &standard);
    std::printf("version: %s\n", version);
    // kinds is a set of bits, 1 for a table and 2 for a stream. The value 3 prints "table and
    // stream", and 0 leaves the text empty.
    std::printf("cross-reference: %s%s%s\n", kinds & 1 ? "table" : "", kinds == 3 ? " and " : "",
                kinds & 2 ? "stream" : "");
    object_ptr trailer(QuenzPdfFileGetTrailerObject(d.file.get()));
    uint32_t n = 0;
    QuenzPdfObjectGetDictionarySize(trailer.get(), &n);
    std::printf("trailer keys:");
    for (uint32_t i = 0; i < n; ++i) {
        const char* key = nullptr;
        if (QuenzPdfObjectGetDictionaryKey(trailer.get(), i, &key) == 0) std::printf(" /%s", key);
    }
    std::printf("\nnext object number: %llu\n", static_cast<unsigned long long>(next));
    // Printed as returned, so a page tree that cannot be counted shows up as a negative code here
    // and the command goes on. command_pages treats the same result as a failure.
    std::printf("pages: %d\n", QuenzPdfFileGetPageCount(d.file.get()));
    if (!encrypted) {
        std::printf("encryption: none\n");
    } else {
        // A document whose encryption no handler serves has no password to try.
        int rc = QuenzPdfFileVerifyUserPassword(d.file.get(), nullptr, 0);
        // The code of that attempt matters just when it says that no handler accepts the document;
        // a refused empty password is no error here. Encryption other than the standard kind is
        // reported as having no handler whatever the code.
        std::printf("encryption: %s%s\n", standard ? "standard" : "other",
                    rc == QUENZ_PDF_E_NO_HANDLER_ACCEPTS || !standard ? ", no handler" : "");
    }
    return 0;
}

std::string base64(const uint8_t* data, uint64_t length) {
    static const char table[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    // Every started group of three bytes becomes four characters: 4 bytes give (4 + 2) / 3 * 4 =
    // 8.
    out.reserve(static_cast<size_t>((length + 2) / 3 * 4));
    for (uint64_t i = 0; i < length; i += 3) {
        // Packs up to three bytes into 24 bits, with missing ones left as zero. The single byte
        // 0x4d gives 0x4d0000, whose top two groups of six bits are 19 and 16, so the output is
        // "TQ==". The first group needs no mask because v has no bits above the 24th.
        uint32_t v = uint32_t{data[i]} << 16;
        if (i + 1 < length) v |= uint32_t{data[i + 1]} << 8;
        if (i + 2 < length) v |= data[i + 2];
        out += table[v >> 18];
        out += table[(v >> 12) & 63];
        out += i + 1 < length ? table[(v >> 6) & 63] : '=';
        out += i + 2 < length ? table[v & 63] : '=';
    }
    return out;
}

// Builds the whole document in memory and writes it once at the end. An object that cannot be read
// or decoded therefore ends the command with an error and no output.
int command_json(int argc, char** argv) {
    arguments a = parse_arguments(argc, argv, {"stream-data"}, {"password", "via"});
    if (a.positional.size() != 1) throw usage_error{"json needs one FILE"};
    opened d = open_document(a, a.positional[0]);
    uint64_t next = 0;
    QuenzPdfFileGetNextObjectNumber(d.file.get(), &next);
    std::string out = "{";
    bool first = true;
    // Starts at 1 because object 0 is the head of the free list in a PDF and not an object. next
    // is one past the highest number to try, and gaps in the numbering are skipped below.
    for (uint64_t number = 1; number < next; ++number) {
        QuenzPdfObject_st* o = nullptr;
        // Updates may reuse a freed number with a higher generation: the
        // lowest generation the cross-reference data finds is listed.
        uint32_t generation = 0;
        int rc = QUENZ_PDF_E_NOT_FOUND;
        // Tries generations 0 to 255 until one gives something other than "not found". The loop
        // increments once more after the successful read, so the decrement below restores the
        // generation used: an object found at 0 leaves the loop with 1.
        for (; generation < 256 && rc == QUENZ_PDF_E_NOT_FOUND; ++generation)
            rc = QuenzPdfFileReadObject(d.file.get(), number, generation, &o);
        --generation;
        if (rc == QUENZ_PDF_E_NOT_FOUND) continue;
        // Any other failure ends the command. "Not found" has already been skipped above, as the
        // normal result for a number not in use.
        check(rc, "reading object " + std::to_string(number));
        object_ptr held(o);
        if (!first) out += ",\n";
        first = false;
        json_text(out, "obj:" + std::to_string(number) + " " + std::to_string(generation) + " R");
        if (kind_of(o) == QUENZ_PDF_STREAM) {
            out += ":{\"stream\":";
            json_value(out, d.file.get(), o, 0);
            if (a.has("stream-data")) {
                // The decoded data beside the dictionary.
                out.pop_back();
                uint8_t* data = nullptr;
                uint64_t length = 0;
                check(QuenzPdfObjectStreamDecodeAll(d.file.get(), o, &data, &length),
                      "decoding object " + std::to_string(number));
                library_block<uint8_t> data_held(data);
                out += ",\"data\":\"" + base64(data, length) + "\"}";
            }
        } else {
            out += ":{\"value\":";
            json_value(out, d.file.get(), o, 0);
        }
        out += '}';
    }
    object_ptr trailer(QuenzPdfFileGetTrailerObject(d.file.get()));
    // first is still true when no object was listed, and the trailer then follows the opening
    // brace without a comma.
    if (!first) out += ",\n";
    out += "\"trailer\":{\"value\":";
    json_value(out, d.file.get(), trailer.get(), 0);
    // The first brace closes the trailer's wrapper and the second the outermost object.
    out += "}}\n";
    write_stdout(reinterpret_cast<const uint8_t*>(out.data()), out.size());
    return 0;
}

int command_stream(int argc, char** argv) {
    arguments a = parse_arguments(argc, argv, {"raw"}, {"password", "via"});
    if (a.positional.size() != 2) throw usage_error{"stream needs FILE and an object N[/G]"};
    opened d = open_document(a, a.positional[0]);
    // Parsed after the document is open, so a file that cannot be parsed is reported before a
    // malformed object number.
    auto id = object_id(a.positional[1]);
    QuenzPdfObject_st* o = nullptr;
    check(QuenzPdfFileReadObject(d.file.get(), id.first, id.second, &o), "reading the object");
    object_ptr held(o);
    if (a.has("raw")) {
        uint64_t length = 0;
        check(QuenzPdfObjectGetStreamLength(o, &length), "measuring the stream");
        // At least one byte, so that data() points at real storage for an empty stream too. The
        // seek and read are then skipped and nothing is written.
        std::vector<uint8_t> block(length ? length : 1);
        if (length) {
            check(QuenzPdfObjectStreamSeek(d.file.get(), o, 0), "rewinding the stream");
            check(QuenzPdfObjectStreamReadN(d.file.get(), o, block.data(), static_cast<uint32_t>(length)),
                  "reading the stream");
        }
        write_stdout(block.data(), length);
        return 0;
    }
    uint8_t* data = nullptr;
    uint64_t length = 0;
    check(QuenzPdfObjectStreamDecodeAll(d.file.get(), o, &data, &length), "decoding the stream");
    library_block<uint8_t> data_held(data);
    write_stdout(data, length);
    return 0;
}

int command_pages(int argc, char** argv) {
    arguments a = parse_arguments(argc, argv, {"time"}, {"password", "via", "page"});
    if (a.positional.size() != 1) throw usage_error{"pages needs one FILE"};
    opened d = open_document(a, a.positional[0]);
    int count = QuenzPdfFileGetPageCount(d.file.get());
    if (count < 0) throw library_error{"counting the pages", count};
    // A half-open range of pages counted from 0. --page 3 gives from 2 and to 3, so one page is
    // listed. The number is not compared with count here; a page beyond the end is left for
    // QuenzPdfFileGetPage to report.
    uint32_t from = 0, to = static_cast<uint32_t>(count);
    if (a.has("page")) {
        from = static_cast<uint32_t>(a.number("page", 1) - 1);
        to = from + 1;
    }
    // The count is that of the whole document, also when --page narrows the list.
    std::printf("pages: %d\n", count);
    for (uint32_t i = from; i < to; ++i) {
        QuenzPdfPage_st* page = nullptr;
        check(QuenzPdfFileGetPage(d.file.get(), i, &page), "finding page " + std::to_string(i + 1));
        // The page handle and its dictionary object are two separate holdings. dict is declared
        // later and so is released first.
        std::unique_ptr<QuenzPdfPage_st, free_with<QuenzPdfFreePage>> page_held(page);
        object_ptr dict(QuenzPdfPageGetObject(page));
        uint64_t n = 0;
        uint32_t g = 0;
        check(QuenzPdfGetObjectNumber(dict.get(), &n, &g), "numbering page " + std::to_string(i + 1));
        int64_t rotate = 0;
        check(QuenzPdfPageGetRotate(d.file.get(), dict.get(), &rotate), "reading the rotation");
        std::printf("page %u: %llu %u R rotate %lld\n", QuenzPdfPageGetPageNo(page) + 1,
                    static_cast<unsigned long long>(n), g, static_cast<long long>(rotate));
    }
    return 0;
}

// Writes the changes queued in the document to path. Commands make or queue their changes first
// and call this last. The output has to be set before the save, which takes no destination of its
// own.
void save_to(opened& d, const std::string& path) {
    output_stream_ptr out(QuenzPdfNewFileOutputStream(path.c_str()));
    if (!out) throw library_error{"making the output stream", QUENZ_PDF_E_NO_MEMORY};
    check(QuenzPdfFileSetOutputStream(d.file.get(), out.get()), "setting the output");
    check(QuenzPdfFileSaveUpdate(d.file.get()), "saving the update");
}

int command_touch(int argc, char** argv) {
    arguments a = parse_arguments(argc, argv, {"time"}, {"password", "via", "again"});
    if (a.positional.size() < 3) throw usage_error{"touch needs IN, OUT and objects N[/G]"};
    opened d = open_document(a, a.positional[0]);
    // Reads an object and queues it unchanged. The local handle is released when the lambda
    // returns, while the update is still to be written by a later save.
    auto queue = [&](const std::string& which) {
        auto id = object_id(which);
        QuenzPdfObject_st* o = nullptr;
        check(QuenzPdfFileReadObject(d.file.get(), id.first, id.second, &o), "reading object " + which);
        object_ptr held(o);
        check(QuenzPdfFileAddUpdateObject(d.file.get(), o), "queuing object " + which);
    };
    // Positional 0 is IN and 1 is OUT, so objects start at index 2. All of them are queued before
    // the save and go into one update.
    for (size_t i = 2; i < a.positional.size(); ++i) queue(a.positional[i]);
    save_to(d, a.positional[1]);
    if (a.has("again")) {
        // A second update on the same handle: only this object is written.
        queue(a.get("again"));
        check(QuenzPdfFileSaveUpdate(d.file.get()), "saving the second update");
    }
    return 0;
}

int command_setinfo(int argc, char** argv) {
    arguments a = parse_arguments(argc, argv, {}, {"password", "via"});
    if (a.positional.size() != 4) throw usage_error{"setinfo needs IN, OUT, KEY and VALUE"};
    opened d = open_document(a, a.positional[0]);
    // Changes the entry in the open document; nothing reaches OUT until save_to runs.
    check(QuenzPdfFileSetDocumentInformation(d.file.get(), a.positional[2].c_str(), a.positional[3].c_str()),
          "setting " + a.positional[2]);
    save_to(d, a.positional[1]);
    return 0;
}

// ---- forms, appearances, signing, verifying ------------------------------------------

input_stream_ptr open_picture(const std::string& path) {
    // Uses the same largest threshold as --via memory. A picture that cannot be opened counts as a
    // library failure, exit status 1.
    input_stream_ptr in(QuenzPdfNewFileMappingOrMemoryInputStream(path.c_str(), UINT64_MAX));
    if (!in) throw library_error{"reading the picture " + path, -1};
    return in;
}

// The document's form, made when it has none.
acroform_ptr form_of(QuenzPdfFile_st* file) {
    QuenzPdfAcroForm_st* form = nullptr;
    int rc = QuenzPdfFileGetAcroForm(file, &form);
    // Just the code for a missing form leads to a new one. Any other failure goes to check, so a
    // form that exists but cannot be read is not replaced.
    if (rc == QUENZ_PDF_E_NO_ACROFORM) rc = QuenzPdfFileNewAcroForm(file, &form);
    check(rc, "reading the AcroForm");
    return acroform_ptr(form);
}

// A new Widget field on page --page (from 1) over --rect.
field_ptr new_field(QuenzPdfFile_st* file, QuenzPdfAcroForm_st* form, const arguments& a,
                    const std::string& name) {
    // An absent --rect leaves the list empty and is caught here, because parse_arguments knows no
    // required options.
    if (a.rect.size() != 4) throw usage_error{"--rect L B R T is required"};
    // The default 0 is not a valid page, so a missing --page ends in the same message as --page 0.
    // The upper bound keeps the cast below from cutting the number short, and the subtraction
    // turns page 1 into index 0.
    uint64_t page_number = a.number("page", 0);
    if (page_number == 0 || page_number > UINT32_MAX) throw usage_error{"--page is a page number from 1"};
    QuenzPdfPage_st* page = nullptr;
    check(QuenzPdfFileGetPage(file, static_cast<uint32_t>(page_number - 1), &page), "finding the page");
    page_ptr page_held(page);
    QuenzPdfSignatureField_st* field = nullptr;
    // An empty name is passed as null, which leaves the field's name to the library. The four
    // edges go over as text, in the order left, bottom, right, top.
    check(QuenzPdfNewSignatureField(file, page, form, QUENZ_PDF_FIELD_WIDGET,
                                    name.empty() ? nullptr : name.c_str(), a.rect[0].c_str(),
                                    a.rect[1].c_str(), a.rect[2].c_str(), a.rect[3].c_str(), &field),
          "creating the field");
    return field_ptr(field);
}

int command_addfield(int argc, char** argv) {
    arguments a =
        parse_arguments(argc, argv, {}, {"password", "via", "page", "rect", "name", "picture", "blend"});
    if (a.positional.size() != 2) throw usage_error{"addfield needs IN and OUT"};
    opened d = open_document(a, a.positional[0]);
    acroform_ptr form = form_of(d.file.get());
    field_ptr field = new_field(d.file.get(), form.get(), a, a.get("name"));
    if (a.has("picture")) {
        // An unsigned field shows its picture at once: the appearance goes
        // into AP now rather than when the field is signed.
        input_stream_ptr picture = open_picture(a.get("picture"));
        QuenzPdfObject_st* ap = nullptr;
        // Held in a variable because the call below takes a pointer into it; an absent or empty
        // mode is passed as null.
        std::string blend = a.get("blend");
        // Two steps: this call builds the appearance and returns it through ap, and the next one
        // attaches it to the field. command_sign passes null for ap and leaves out the second
        // step, since there the field is signed straight away.
        check(QuenzPdfSignatureFieldSetBitmapAP(d.file.get(), field.get(), QUENZ_PDF_AP_NORMAL,
                                                blend.empty() ? nullptr : blend.c_str(), picture.get(), &ap),
              "making the appearance");
        object_ptr ap_held(ap);
        check(QuenzPdfSignatureFieldSetAPObject(d.file.get(), field.get(), ap), "setting the appearance");
    }
    save_to(d, a.positional[1]);
    return 0;
}

// Formats a PDF date in UTC: noon on 31 January 2024 becomes "D:20240131120000Z". gmtime_r is what
// makes the closing Z true; local time would need an offset there.
std::string utc_date(std::time_t now) {
    std::tm t{};
    gmtime_r(&now, &t);
    char text[32];
    std::strftime(text, sizeof text, "D:%Y%m%d%H%M%SZ", &t);
    return text;
}

int command_sign(int argc, char** argv) {
    arguments a = parse_arguments(argc, argv, {},
                                  {"password", "via", "page", "rect", "name", "picture", "cert", "key",
                                   "reason", "capacity", "sub-filter"});
    if (a.positional.size() != 2) throw usage_error{"sign needs IN and OUT"};
    if (!a.has("picture") || !a.has("cert") || !a.has("key"))
        throw usage_error{"sign needs --picture, --cert, --key"};
    // The signer is made before the input is opened and long before the output stream exists, so
    // an unusable certificate or key stops the command early. Its exceptions are turned into
    // usage_error because main catches no std::exception.
    std::unique_ptr<tool::cms_signer> signer;
    try {
        signer = std::make_unique<tool::cms_signer>(a.get("cert"), a.get("key"));
    } catch (const std::exception& e) {
        throw usage_error{e.what()};
    }
    opened d = open_document(a, a.positional[0]);
    QuenzPdfFile_st* file = d.file.get();
    acroform_ptr form = form_of(file);
    // Read once, so the generated field name and the M entry mean the same moment. The name uses
    // local time and M uses UTC, so their digits can differ.
    std::time_t now = std::time(nullptr);
    std::string name = a.get("name");
    if (name.empty()) {
        std::tm t{};
        localtime_r(&now, &t);
        char text[40];
        std::strftime(text, sizeof text, "Signature_%Y%m%d%H%M%S", &t);
        name = text;
    }
    // name is not empty by now, so the field gets a name the closing message can print. The values
    // and the appearance below are attached before the signing call, because the signature has to
    // cover them.
    field_ptr field = new_field(file, form.get(), a, name);
    object_ptr when(QuenzPdfNewUTF8LiteralString(file, nullptr, utc_date(now).c_str()));
    check(QuenzPdfSignatureFieldAddValue(file, field.get(), "M", when.get()), "adding the signing time");
    if (a.has("reason")) {
        object_ptr reason(QuenzPdfNewUTF8LiteralString(file, nullptr, a.get("reason").c_str()));
        check(QuenzPdfSignatureFieldAddValue(file, field.get(), "Reason", reason.get()), "adding the reason");
    }
    input_stream_ptr picture = open_picture(a.get("picture"));
    check(QuenzPdfSignatureFieldSetBitmapAP(file, field.get(), QUENZ_PDF_AP_NORMAL, nullptr, picture.get(),
                                            nullptr),
          "making the appearance");
    output_stream_ptr out(QuenzPdfNewFileOutputStream(a.positional[1].c_str()));
    if (!out) throw library_error{"making the output stream", QUENZ_PDF_E_NO_MEMORY};
    // There is no save_to in this command: the signing call writes the update itself, so the
    // output has to be set before it.
    check(QuenzPdfFileSetOutputStream(file, out.get()), "setting the output");
    uint64_t offset = 0;
    uint64_t capacity = a.number("capacity", 16384);
    // Tested before the cast to 32 bits, which would turn 4294967296 into 0.
    if (capacity > UINT32_MAX) throw usage_error{"--capacity is too large"};
    // The library gets the signer as a plain pointer together with a static function to call back,
    // so signer has to stay alive until the call returns. offset receives the position reported in
    // the message below.
    int rc = QuenzPdfSignatureFieldSign(file, field.get(), signer.get(), &tool::cms_signer::callback,
                                        a.get("sub-filter", "adbe.pkcs7.detached").c_str(),
                                        static_cast<uint32_t>(capacity), &offset);
    // The signer's own text is printed before check throws, because library_error carries no more
    // than the step and the code.
    if (rc != 0 && !signer->failure().empty())
        std::fprintf(stderr, "quenzpdf sign: %s\n", signer->failure().c_str());
    check(rc, "signing");
    std::printf("signed field %s, Contents at %llu\n", name.c_str(), static_cast<unsigned long long>(offset));
    return 0;
}

// Runs `check_one` on each signature field of the form, with the text that
// names it (its name, or #n when it has none); 1 when any check failed.
int check_each_signature_field(
    QuenzPdfFile_st* file,
    const std::function<bool(QuenzPdfSignatureField_st*, const std::string&)>& check_one) {
    QuenzPdfAcroForm_st* form_handle = nullptr;
    // A document without a form ends in an error here, unlike in form_of: a command that checks
    // signatures must not add a form.
    check(QuenzPdfFileGetAcroForm(file, &form_handle), "reading the AcroForm");
    acroform_ptr form(form_handle);
    int count = QuenzPdfAcroFormGetSignatureFieldCount(file, form.get());
    int failures = 0;
    // A failed check is counted and the loop goes on, so the other fields are still reported. A
    // form without signature fields yields 0.
    for (int i = 0; i < count; ++i) {
        QuenzPdfSignatureField_st* f = nullptr;
        check(QuenzPdfAcroFormGetSignatureField(file, form.get(), static_cast<uint32_t>(i), &f),
              "taking a field");
        field_ptr field(f);
        char* name = nullptr;
        uint32_t name_length = 0;
        // The fallback "#1", "#2" and so on counts from 1. It is replaced when the library returns
        // a name, which is copied by its length and so need not end in a zero byte. The copy is
        // made before the name is freed.
        std::string shown = "#" + std::to_string(i + 1);
        if (QuenzPdfSignatureFieldGetName(file, field.get(), &name, &name_length) == 0)
            shown.assign(name, name_length);
        QuenzPdfFreeMemory(name);
        if (!check_one(field.get(), shown)) ++failures;
    }
    return failures ? 1 : 0;
}

int command_verify(int argc, char** argv) {
    arguments a = parse_arguments(argc, argv, {}, {"password", "via", "plugin", "level"});
    if (a.positional.size() != 1 || !a.has("plugin"))
        throw usage_error{"verify needs --plugin LIB and one FILE"};
    uint32_t handler = 0;
    // The handler is registered before the document is opened and stays registered through all the
    // checks.
    check(QuenzPdfRegisterVerifySignatureHandlerByDll(0, a.get("plugin").c_str(), &handler),
          "registering " + a.get("plugin"));
    // Undoes the registration on return and when an exception leaves the command. It is declared
    // before the document, so it is destroyed after it.
    struct unregister {
        uint32_t id;
        ~unregister() { QuenzPdfUnregisterVerifySignatureHandler(id); }
    } registered{handler};
    opened d = open_document(a, a.positional[0]);
    QuenzPdfFile_st* file = d.file.get();
    return check_each_signature_field(file, [&](QuenzPdfSignatureField_st* field, const std::string& shown) {
        uint8_t* certificate = nullptr;
        uint32_t certificate_length = 0;
        int time_kind = 0;
        char* time = nullptr;
        char* error = nullptr;
        int rc = QuenzPdfSignatureFieldVerifySignature(
            file, field, static_cast<uint32_t>(a.number("level", 0)), &certificate, &certificate_length,
            &time_kind, &time, &error);
        // Just 0 counts as valid. Any other code, positive ones included, prints the code with the
        // handler's text and makes the exit status 1.
        if (rc == 0) {
            std::printf("%s: 0 valid, certificate sha256 %s, time %s\n", shown.c_str(),
                        tool::sha256_hex(certificate, certificate_length).c_str(),
                        time && *time ? time : "none");
        } else {
            std::printf("%s: %d %s\n", shown.c_str(), rc, error ? error : "(no text)");
        }
        // All three results are freed on both paths, after the line has been printed, since printf
        // reads them directly.
        QuenzPdfFreeMemory(certificate);
        QuenzPdfFreeMemory(time);
        QuenzPdfFreeMemory(error);
        return rc == 0;
    });
}

// What each signature of the form signs, without checking its value.
int command_integrity(int argc, char** argv) {
    arguments a = parse_arguments(argc, argv, {}, {"password", "via"});
    if (a.positional.size() != 1) throw usage_error{"integrity needs one FILE"};
    opened d = open_document(a, a.positional[0]);
    QuenzPdfFile_st* file = d.file.get();
    return check_each_signature_field(file, [&](QuenzPdfSignatureField_st* field, const std::string& shown) {
        int coverage = 0;
        char* reason = nullptr;
        // coverage has a meaning just when rc is 0: the constant for the whole document is
        // compared, and any other value is shown as "allowed updates". On failure the code and
        // reason are printed instead, and the field counts as failed.
        int rc = QuenzPdfSignatureFieldCheckIntegrity(file, field, &coverage, &reason);
        if (rc == 0) {
            std::printf(
                "%s: %s\n", shown.c_str(),
                coverage == QUENZ_PDF_SIGNATURE_COVERS_DOCUMENT ? "whole document" : "allowed updates");
        } else {
            std::printf("%s: %d %s\n", shown.c_str(), rc, reason ? reason : "(no text)");
        }
        QuenzPdfFreeMemory(reason);
        return rc == 0;
    });
}

int command_image(int argc, char** argv) {
    arguments a = parse_arguments(argc, argv, {"rgb"}, {});
    if (a.positional.size() != 1) throw usage_error{"image needs one PICTURE"};
    file_ptr file(QuenzPdfNewPdfFile());
    input_stream_ptr picture = open_picture(a.positional[0]);
    QuenzPdfObject_st* image = nullptr;
    check(QuenzPdfLoadImage(file.get(), picture.get(), &image), "converting the picture");
    object_ptr held(image);
    QuenzPdfObject_st* dict = nullptr;
    check(QuenzPdfObjectGetStreamDictionary(image, &dict), "reading the image dictionary");
    object_ptr dict_held(dict);
    std::string text = written_text(file.get(), dict);
    // The dictionary goes to standard output by default and moves to standard error with --rgb,
    // where standard output is for the picture's bytes alone.
    std::fprintf(a.has("rgb") ? stderr : stdout, "%s\n", text.c_str());
    if (!a.has("rgb")) return 0;
    uint8_t* data = nullptr;
    uint64_t length = 0;
    check(QuenzPdfObjectStreamDecodeAll(file.get(), image, &data, &length), "decoding the image");
    library_block<uint8_t> data_held(data);
    write_stdout(data, length);
    return 0;
}

// ---- keyword search ------------------------------------------------------------------

// What a code that ends a search, or a page's part in it, means.
const char* search_code_text(int code) {
    // Returns string literals, so the result needs no freeing and can be printed at any time. A
    // text that names two causes belongs to a code used for both. Codes not listed get the general
    // text at the end; the printed line shows the number as well.
    switch (code) {
        case QUENZ_PDF_E_GENERAL:
            return "the page tree cannot be walked to the page, or its Contents is neither a stream nor an "
                   "array";
        case QUENZ_PDF_E_NO_MEMORY:
            return "out of memory, or no search handler";
        case QUENZ_PDF_E_INDEX:
            return "no such page";
        case QUENZ_PDF_E_UNRESOLVED:
            return "an object of the page cannot be read";
        case QUENZ_PDF_E_NO_FILTER_HANDLER:
            return "the content has a filter no filter handler reads";
        case QUENZ_PDF_E_BAD_PREDICTOR:
            return "the content's predictor data are malformed";
        case QUENZ_PDF_E_BAD_AES_DATA:
            return "the content's encrypted data are cut short or badly padded";
        case QUENZ_PDF_E_PASSWORD_REQUIRED:
            return "the document needs a verified password";
        case QUENZ_PDF_E_WRONG_PASSWORD:
            return "wrong password";
        case QUENZ_PDF_E_NO_USER_PASSWORD_CHECK:
            return "the cipher handler cannot check user passwords";
        case QUENZ_PDF_E_NO_OWNER_PASSWORD_CHECK:
            return "the cipher handler cannot check owner passwords";
        case QUENZ_PDF_E_BAD_UTF8:
            return "the keyword is not UTF-8";
        case QUENZ_PDF_E_HEX_DATA:
            return "the content's ASCIIHexDecode data hold a byte that is no hexadecimal digit";
        case QUENZ_PDF_E_HEX_NO_END:
            return "the content's ASCIIHexDecode data have no end marker";
        case QUENZ_PDF_E_FLATE_DECODE:
            return "the content's compressed data do not decompress";
        case QUENZ_PDF_E_BAD_CONTENT:
            return "malformed content, or a position that is not finite";
        case QUENZ_PDF_E_TF_OPERANDS:
            return "Tf without a font name and a size";
        case QUENZ_PDF_E_TD_OPERANDS:
            return "Td or TD without two numbers";
        case QUENZ_PDF_E_TM_OPERANDS:
            return "Tm without six numbers";
        case QUENZ_PDF_E_SHOW_OPERANDS:
            return "text shown without a font or a string";
        case QUENZ_PDF_E_FONT_NOT_FOUND:
            return "the font is not in the page's resources";
        case QUENZ_PDF_E_UNSUPPORTED_FONT:
            return "no font handler reads the font";
        case QUENZ_PDF_E_TJ_OPERAND:
            return "TJ without an array of strings and numbers";
        case QUENZ_PDF_E_TOUNICODE_CODE:
            return "a code outside the ToUnicode map's codespace";
        case QUENZ_PDF_E_TOUNICODE_SPLIT:
            return "the ToUnicode map splits the text unlike the font";
        case QUENZ_PDF_E_UNKNOWN_ENCODING:
            return "an encoding or CMap the font handler does not know";
        case QUENZ_PDF_E_BAD_ENCODING:
            return "an Encoding that is neither a name nor a dictionary";
        case QUENZ_PDF_E_CMAP_CODE:
            return "a code outside the font's CMap codespace";
        case QUENZ_PDF_E_UNKNOWN_CID_SYSTEM:
            return "a character collection other than Adobe-GB1 or Adobe-Identity";
        case QUENZ_PDF_E_NO_FONT_RECORD:
            return "the font handler has no record of the font";
        case QUENZ_PDF_E_PAGE_REPEATED:
            return "the page tree lists the page a second time, or leads back to it";
        case QUENZ_PDF_E_NOT_IN_PARENT:
            return "the page is not among the Kids of its Parent";
        default:
            return "the search failed";
    }
}

// One line per match, "PAGE X1 Y1 X2 Y2" (pages counted from 1). A page
// that cannot be searched does not end the search: the pages after it are
// searched, and each such page is named at the end, "page N: CODE TEXT".
// A search that ends otherwise than at the end of the document prints its
// code and what it means. Exit 1 when a page was not searched.
int command_search(int argc, char** argv) {
    arguments a = parse_arguments(argc, argv, {"strict"}, {"password", "via", "page"});
    if (a.positional.size() != 2) throw usage_error{"search needs FILE and KEYWORD"};
    uint64_t page = a.number("page", 1);
    if (page < 1 || page > UINT32_MAX) throw usage_error{"--page counts from 1"};
    opened d = open_document(a, a.positional[0]);
    QuenzPdfFile_st* file = d.file.get();
    // Points into a, which lives until the command returns, so the pointer stays valid for each
    // iterator made from it.
    const char* keyword = a.positional[1].c_str();
    const uint32_t flags = a.has("strict") ? 1u : 0u;
    std::vector<std::pair<uint32_t, int>> unreadable;  // 0-based page, code
    // Sets up the search at page first or the nearest later page that works, and records the ones
    // passed over. It returns 0 with an iterator, QUENZ_PDF_E_NOT_FOUND when no page was left, or
    // another code that ends the search. If page index 0 fails and 1 works, unreadable holds index
    // 0.
    auto start_at = [&](uint32_t first, search_iterator_ptr* held) {
        // A start page that cannot be set up is passed over for the next.
        const int count = QuenzPdfFileGetPageCount(file);
        for (uint32_t p = first;; ++p) {
            QuenzPdfSearchTextIterator_st* iterator = nullptr;
            const int rc = QuenzPdfNewSearchTextIterator(file, p, keyword, flags, &iterator);
            // Taken over before the code is looked at, so the iterator of an earlier attempt is
            // released, and whatever a failed attempt returned is owned too.
            held->reset(iterator);
            if (rc != QUENZ_PDF_E_GENERAL) return rc;
            unreadable.emplace_back(p, rc);
            // With 5 pages and p = 4, p + 1 reaches the count and the search is over. Returning
            // "not found" makes this look like a normal end, and the recorded pages still turn the
            // exit status into 1. A negative count gives no bound, so one failed attempt ends the
            // loop.
            if (count < 0 || p + 1 >= static_cast<uint32_t>(count)) return QUENZ_PDF_E_NOT_FOUND;
        }
    };
    search_iterator_ptr held;
    int rc = start_at(static_cast<uint32_t>(page - 1), &held);
    // The iterator is used just when start_at succeeded. QUENZ_PDF_E_NOT_FOUND is the normal end
    // of the document and stays in rc for the code after the loop.
    while (rc == 0 && (rc = QuenzPdfSearchNextText(file, held.get())) != QUENZ_PDF_E_NOT_FOUND) {
        if (rc < 0) {
            uint32_t failed = 0;
            // Separates a failure of one page from a failure of the whole search. If the iterator
            // can name the page, the page is recorded and the search goes on; if not, the loop
            // ends with the search's own code in rc.
            if (QuenzPdfSearchTextGetFailedPage(held.get(), &failed) < 0) break;
            unreadable.emplace_back(failed, rc);
            // Without this reset the loop condition would see the failed page's code and end the
            // search before the pages after it.
            rc = 0;
            continue;
        }
        QuenzPdfPage_st* found = nullptr;
        char* corner[4] = {};
        rc = QuenzPdfSearchTextGetResult(file, held.get(), &found, &corner[0], &corner[1], &corner[2],
                                         &corner[3]);
        // The page and the four texts are wrapped before rc is tested, so anything returned along
        // with an error is freed too.
        std::unique_ptr<QuenzPdfPage_st, free_with<QuenzPdfFreePage>> page_held(found);
        library_block<char> texts[4] = {library_block<char>(corner[0]), library_block<char>(corner[1]),
                                        library_block<char>(corner[2]), library_block<char>(corner[3])};
        if (rc < 0) break;
        std::printf("%u %s %s %s %s\n", QuenzPdfPageGetPageNo(found) + 1, corner[0], corner[1], corner[2],
                    corner[3]);
    }
    for (const auto& [number, code] : unreadable)
        std::printf("page %u: %d %s\n", number + 1, code, search_code_text(code));
    std::fflush(stdout);
    // The normal end gives 0 if all pages were searched and 1 if some were recorded. Any other
    // code is printed on standard output after the page lines, where a script reading the matches
    // sees that the list is incomplete.
    if (rc == QUENZ_PDF_E_NOT_FOUND) return unreadable.empty() ? 0 : 1;
    std::printf("%d %s\n", rc, search_code_text(rc));
    return 1;
}

// run gets the arguments after the command's name and returns the exit status, or throws
// usage_error or library_error for main to turn into one.
struct command {
    const char* name;
    const char* synopsis;
    int (*run)(int argc, char** argv);
};

// main looks names up here and print_usage lists them in this order, so a new command needs one
// entry and no other registration. A synopsis starts on the same line as the name, and its further
// lines carry their own indentation.
const command k_commands[] = {
    {"cat",
     "[--via file|map|memory|auto[:BYTES]] [--sink none|memory|file:PATH] FILE\n"
     "      copy FILE to standard output through an input stream (and a sink)",
     &command_cat},
    {"object",
     "[--offset N] [--plain] [--via KIND] FILE\n"
     "      parse the object at byte N of FILE and print its written form",
     &command_object},
    {"decode",
     "[--dict TEXT | --dict-file FILE] [--streaming] [--via KIND] RAW\n"
     "      decode the raw stream data in RAW with the stream dictionary given",
     &command_decode},
    {"encode",
     "--filter NAME [--parms TEXT] [--dict TEXT | --dict-file FILE] FILE\n"
     "      encode FILE with one more filter; the new dictionary goes to standard error",
     &command_encode},
    {"info",
     "[--password P] [--time] FILE\n"
     "      version, cross-reference kinds, trailer keys, next object number, pages, encryption",
     &command_info},
    {"json",
     "[--password P] [--stream-data] FILE\n"
     "      every object and the trailer as JSON (strings as b:HEX of their decrypted bytes;\n"
     "      with --stream-data each stream's decoded data in base64)",
     &command_json},
    {"stream",
     "[--password P] [--raw] FILE N[/G]\n"
     "      the decoded (or raw) data of stream object N",
     &command_stream},
    {"pages",
     "[--password P] [--page N] FILE\n"
     "      the page count and each page's object and inherited Rotate",
     &command_pages},
    {"touch",
     "[--password P] [--again M] IN OUT N[/G]...\n"
     "      queue objects unchanged and save them as an update of IN into OUT",
     &command_touch},
    {"setinfo",
     "[--password P] IN OUT KEY VALUE\n"
     "      set a document information entry and save the update into OUT",
     &command_setinfo},
    {"addfield",
     "[--password P] --page I --rect L B R T [--name N] [--picture P [--blend MODE]] IN OUT\n"
     "      add an unsigned signature field (with the picture as its appearance) into OUT",
     &command_addfield},
    {"sign",
     "[--password P] --page I --rect L B R T --picture P --cert C --key K [--reason TEXT]\n"
     "      [--name N] [--capacity BYTES] [--sub-filter NAME] IN OUT\n"
     "      add a field with the picture and sign it with detached CMS (test signer) into OUT",
     &command_sign},
    {"verify",
     "[--password P] [--level N] --plugin LIB FILE\n"
     "      verify every signature field of the form through the handler library LIB,\n"
     "      one line per field: NAME: 0 valid ..., or NAME: CODE TEXT",
     &command_verify},
    {"integrity",
     "[--password P] FILE\n"
     "      what each signature field of the form signs: \"whole document\", \"allowed updates\"\n"
     "      (only signatures and the like follow it), or CODE and why the document changed",
     &command_integrity},
    {"search",
     "[--password P] [--page N] [--strict] FILE KEYWORD\n"
     "      every match of KEYWORD from page N on: PAGE X1 Y1 X2 Y2 per line, then\n"
     "      \"page N: CODE TEXT\" for each page that could not be searched; --strict fails\n"
     "      a page on text in a font no font handler reads instead of skipping it",
     &command_search},
    {"image",
     "[--rgb] PICTURE\n"
     "      the image XObject dictionary of a BMP or GIF picture; --rgb writes its RGB bytes",
     &command_image},
};

void print_usage(FILE* to) {
    std::fprintf(to, "usage: quenzpdf <command> [options] ARGS\n\ncommands:\n");
    for (const command& c : k_commands) std::fprintf(to, "  %s %s\n", c.name, c.synopsis);
}

}  // namespace

int main(int argc, char** argv) {
    // The argc test comes first because argv[1] may be read just when there is one. Help that was
    // asked for goes to standard output with status 0; a missing command prints the same text to
    // standard error with status 2.
    if (argc < 2 || !std::strcmp(argv[1], "--help") || !std::strcmp(argv[1], "help")) {
        print_usage(argc < 2 ? stderr : stdout);
        return argc < 2 ? 2 : 0;
    }
    for (const command& c : k_commands) {
        if (std::strcmp(argv[1], c.name) != 0) continue;
        try {
            // argc and argv are moved past the program's and the command's names. When a command
            // throws, its handles have been released by the time a handler below prints the
            // message.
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
