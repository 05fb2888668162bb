// The /Type peek against the parser: whatever the peek answers, the parser
// reads the same object with that type; where the parser would refuse the
// object or read another type, the peek gives no answer.
#include "syntax/type_peek.h"

#include <random>

#include "object/object.h"
#include "syntax/byte_source.h"
#include "test_support.h"

namespace quenz::pdf::test {
namespace {

// What the parser reads at the start of text: the dictionary's /Type when
// it is a direct name (an indirect object 5 0 when `header`), else "".
std::string parsed_type(const std::string& text, bool header) {
    parsed p = parse(text);
    if (p.rc != 0) return "";
    object* o = p.object.get();
    if (header) {
        if (!is_indirect(o) || o->ind.number != 5 || o->ind.generation != 0) return "";
        o = o->ind.value;
    }
    if (!is_direct(o) || kind_of(o) != k_dictionary) return "";
    object* type = dict_find(o->dict, "Type");
    if (!type || !is_direct(type) || kind_of(type) != k_name) return "";
    return type->name.text;
}

// The peek's answer, or "" for none; through a stream and in place.
std::string peeked_type(const std::string& text, bool header) {
    char type[k_peeked_type_size];
    input_stream_ptr in = memory_stream(text);
    byte_source src(in.get());
    const bool through_stream = peek_dictionary_type(src, header, 5, 0, type);
    const std::string answer = through_stream ? type : "";
    if (!header) {
        const bool in_place =
            peek_member_type(reinterpret_cast<const uint8_t*>(text.data()), text.size(), 0, type);
        EXPECT_EQ(in_place, through_stream) << text;
        if (in_place && through_stream) {
            EXPECT_EQ(std::string(type), answer) << text;
        }
    }
    return answer;
}

TEST(TypePeek, AnswersOnlyWhatTheParserReads) {
    struct row {
        const char* body;
        const char* type;  // the peek's answer, "" for none
    } rows[] = {
        {"<< /Type /Page >>", "Page"},
        {"<</Type/Pages/Kids[3 0 R]/Count 1>>", "Pages"},
        {"<< /A << /Type /Pages >> /B [ /Type /Pages ] /C (/Type /Pages) /Type /Page >>", "Page"},
        {"<< /X <41 42\n43> /Y (a \\) b (c) d) /Z 1.5 /W -.5 /V +7 /U true /T null /Type /Page >>", "Page"},
        {"<< % /Type /Pages\n /Type /Page >>", "Page"},
        {"<< /Type /Page /P 1 0 R /Q [1 2 0 R 3] >>", "Page"},
        {"<< /Type /Pa#67e >>", ""},
        {"<< /Ty#70e /Pages /Type /Page >>", ""},
        {"<< /Type /Page /Type /Pages >>", ""},
        {"<< /Type 7 0 R >>", ""},
        {"<< /Type (Page) >>", ""},
        {"<< /Count 1 >>", ""},
        {"<< /Type /Page /X word >>", ""},
        {"<< /Type /Page /X <4G> >>", ""},
        {"<< /Type /Page /X (open >>", ""},
        {"<< /Type /Page /X 2 R >>", ""},
        {"<< /Type /Page /X 1 0 obj >>", ""},
        {"<< /Type /Page /Length 3 >>\nstream\nabc\nendstream", ""},
        {"<< /Type /Page 5 /X >>", ""},
        {"<< /Type /Page /X >>", ""},
        {"[ /Type /Page ]", ""},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.body);
        const std::string member = r.body;
        const std::string object = std::string("5 0 obj\n") + r.body + "\nendobj\n";
        EXPECT_EQ(peeked_type(member, false), r.type);
        EXPECT_EQ(peeked_type(object, true), r.type);
        if (*r.type) {
            EXPECT_EQ(parsed_type(member, false), r.type);
            EXPECT_EQ(parsed_type(object, true), r.type);
        }
    }
    // The header must name the object asked for and be followed by endobj.
    EXPECT_EQ(peeked_type("6 0 obj\n<< /Type /Page >>\nendobj\n", true), "");
    EXPECT_EQ(peeked_type("5 1 obj\n<< /Type /Page >>\nendobj\n", true), "");
    EXPECT_EQ(peeked_type("5 0 obj\n<< /Type /Page >>\nendob", true), "");
}

// Page dictionaries broken at random by tokens from PDF's syntax: the
// peek never answers what the parser would not read, and still answers
// often enough to matter.
TEST(TypePeek, NeverDisagreesWithTheParserOnMangledDictionaries) {
    const std::string base =
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Resources << /Font << /F1 7 0 R >> "
        "/ProcSet [/PDF /Text] >> /Contents 9 0 R /Annots [(x) <00FF>] /Rotate -90 /UserUnit 1.5 >>";
    const char* pieces[] = {"/Type", "/Pages", "/Page",    "<<", ">>",  "[",    "]",    "(",     ")",
                            "\\",    "<",      ">",        "%",  "\n",  " ",    "0",    "1 0 R", "R",
                            "obj",   "endobj", "stream\n", "#",  "#20", "true", "null", "+",     "-",
                            ".",     "{",      "}",        "/",  "\r",  "7"};
    std::mt19937 random(50);
    int answered = 0;
    for (int round = 0; round < 4000; ++round) {
        std::string body = base;
        const int changes = 1 + static_cast<int>(random() % 3);
        for (int c = 0; c < changes; ++c) {
            const size_t at = random() % (body.size() + 1);
            switch (random() % 3) {
                case 0:
                    body.insert(at, pieces[random() % (sizeof pieces / sizeof *pieces)]);
                    break;
                case 1:
                    body.erase(at, random() % 6);
                    break;
                default:
                    if (at < body.size()) body[at] = pieces[random() % (sizeof pieces / sizeof *pieces)][0];
                    break;
            }
        }
        for (const bool header : {false, true}) {
            const std::string text = header ? "5 0 obj\n" + body + "\nendobj\n" : body;
            const std::string peeked = peeked_type(text, header);
            if (peeked.empty()) continue;
            ++answered;
            EXPECT_EQ(parsed_type(text, header), peeked) << text;
        }
    }
    EXPECT_GT(answered, 1000);
}

}  // namespace
}  // namespace quenz::pdf::test
