// The Kids arrays a document's bytes write, counted as any reader may walk
// them, before PDFium is given the document: documents made at test time,
// in the forms a damaged or hostile file takes.
#include "bound/kids_graph.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bound/document_walk.h"
#include "pdf_fixture.h"

namespace quenz_app_docrender {
namespace {

using docrender_test::page_dag_pdf;

std::string run(const std::string& command) {
    return std::system(command.c_str()) == 0 ? "" : "failed: " + command;
}

// A page tree that holds no page and lists each node twice keeps PDFium
// counting pages for 2^levels paths as it loads the document: whichever
// way it is written (open, escaped, compressed into an object stream,
// encrypted, AES-256 included), past the bound PDFium is not given it.
TEST(KidsGraph, PageTreesPastTheBoundAreNotGivenToPdfium) {
    const docrender_test::temp_dir dir;
    const std::string plain = dir.path() + "/dag.pdf", packed = dir.path() + "/packed.pdf",
                      locked = dir.path() + "/locked.pdf";
    ASSERT_TRUE(docrender_test::write_file(plain, page_dag_pdf(40)));
    ASSERT_EQ(run("qpdf --object-streams=generate " + plain + " " + packed), "");
    ASSERT_EQ(run("qpdf --object-streams=generate --encrypt Pw-user-7 Pw-owner-8 128 --use-aes=y -- " +
                  plain + " " + locked),
              "");
    const std::string packed_bytes = docrender_test::read_file(packed);
    ASSERT_NE(packed_bytes.find("/ObjStm"), std::string::npos);
    // AES-256, which the PDF library does not decrypt and PDFium does:
    // with passwords, with the empty user password most documents have,
    // of revision 5, and three honest pages.
    auto aes256 = [&](const std::string& pdf, const std::string& user, const char* more) {
        const std::string in = dir.path() + "/in.pdf", out = dir.path() + "/aes256.pdf";
        EXPECT_TRUE(docrender_test::write_file(in, pdf));
        EXPECT_EQ(run("qpdf --object-streams=generate --encrypt '" + user + "' Pw-owner-8 256 " + more +
                      " -- " + in + " " + out),
                  "");
        return docrender_test::read_file(out);
    };
    const std::string locked256 = aes256(page_dag_pdf(40), "Pw-user-7", "");
    const std::string open256 = aes256(page_dag_pdf(40), "", "");
    const std::string open_r5 = aes256(page_dag_pdf(40), "", "--force-R5");
    const std::string pages256 = aes256(docrender_test::pages_pdf(3), "", "");
    // Crypt filters of Identity for streams and strings, with the Encrypt
    // dictionary of a document qpdf encrypted: the streams are as written,
    // and a reader checks no password for them.
    auto in_the_clear = [](const std::string& encrypted) {
        const std::size_t handler = encrypted.find("/Filter /Standard");
        EXPECT_NE(handler, std::string::npos);
        const std::size_t from = encrypted.rfind("obj\n", handler) + 4;
        std::string dictionary = encrypted.substr(from, encrypted.find("\nendobj", handler) - from);
        for (const char* entry : {"/StmF /StdCF", "/StrF /StdCF"}) {
            const std::size_t at = dictionary.find(entry);
            EXPECT_NE(at, std::string::npos) << entry;
            dictionary.replace(at + 6, 6, "/Identity");
        }
        return docrender_test::page_dag_object_stream_pdf(40, dictionary);
    };
    const std::string plain_streams256 = in_the_clear(open256);
    // The trailer's ID run on with bytes no hexadecimal string holds: the
    // library reads nothing of the document, PDFium skips them and opens
    // it.
    auto unreadable_trailer = [](std::string pdf) {
        const std::size_t id = pdf.find("/ID [<");
        EXPECT_NE(id, std::string::npos);
        return pdf.insert(id + 10, std::string(90, '?'));
    };
    // AES-128 whose /Length says 40 bits beside the crypt filter's 16
    // bytes: the library takes the first and finds the password wrong,
    // PDFium takes the second and opens the document.
    std::string short_length = docrender_test::read_file(locked);
    const std::size_t length = short_length.find("/Length 128 ");
    ASSERT_NE(length, std::string::npos);
    short_length.replace(length, 12, "/Length 40  ");
    // The page tree compressed in a filter nothing here knows: PDFium may
    // know more of them.
    std::string unknown_filter = packed_bytes;
    const std::size_t flate = unknown_filter.find("/FlateDecode", unknown_filter.find("/ObjStm"));
    ASSERT_NE(flate, std::string::npos);
    unknown_filter[flate + 1] = 'X';
    // The object stream's first block after the IV garbled: it decrypts,
    // but no filter reads what comes out.
    std::string garbled256 = open256;
    const std::size_t object_stream = garbled256.find("/Type /ObjStm");
    ASSERT_NE(object_stream, std::string::npos);
    const std::size_t data = garbled256.find("stream\n", object_stream + 13) + 7;
    garbled256.replace(data + 16, 16, std::string(16, '\0'));
    const struct {
        const char* what;
        std::string pdf;
        const char* password;
        const char* refused;  // a part of the reason, or null
    } rows[] = {
        {"three pages", docrender_test::pages_pdf(3), nullptr, nullptr},
        {"a doubled tree of 16 levels", page_dag_pdf(16), nullptr, nullptr},
        {"a doubled tree of 21 levels", page_dag_pdf(21), nullptr, "more than 2097152 paths"},
        {"a doubled tree of 40 levels", page_dag_pdf(40), nullptr, "more than 2097152 paths"},
        {"the root left open over the tree", page_dag_pdf(40, "open"), nullptr, "more than 2097152 paths"},
        {"the key written with an escape", page_dag_pdf(40, "escaped"), nullptr, "more than 2097152 paths"},
        {"a \"(\" where a key belongs", page_dag_pdf(40, "string"), nullptr, "more than 2097152 paths"},
        {"endobj inside a string", page_dag_pdf(40, "endobj"), nullptr, "more than 2097152 paths"},
        // Nodes without a Type: no /Pages key in them names a root, only
        // the root's text running on into them reaches them.
        {"the root left open over untyped nodes", page_dag_pdf(40, "open-untyped"), nullptr,
         "more than 2097152 paths"},
        // The root's endobj read as the value of its last key, or as the
        // end of an array left open: its dictionary reads on all the same.
        {"the root's last key without a value", page_dag_pdf(40, "valueless"), nullptr,
         "more than 2097152 paths"},
        {"the root's last key with an array left open", page_dag_pdf(40, "open-array"), nullptr,
         "more than 2097152 paths"},
        // Words a reader takes for object numbers.
        {"kids written \"+4 0 R\"", page_dag_pdf(40, "signed"), nullptr, "more than 2097152 paths"},
        {"kids written \"4.0 0 R\"", page_dag_pdf(40, "decimal"), nullptr, "more than 2097152 paths"},
        {"kids spaced with bytes 0xFF and 0x80", page_dag_pdf(40, "high-white"), nullptr,
         "more than 2097152 paths"},
        // The richer definitions first, where the table points: the later
        // ones are not the ones read.
        {"every node defined again after the table, listing its kid once", page_dag_pdf(40, "redefined"),
         nullptr, "more than 2097152 paths"},
        {"in a compressed object stream", packed_bytes, nullptr, "more than 2097152 paths"},
        // Inflated without its predictor undone, the stream gives nothing.
        {"in an object stream deflated over a PNG predictor",
         docrender_test::page_dag_object_stream_pdf(40, "", "predicted"), nullptr, "the page tree"},
        // The pairs read as PDFium reads them, a word that is no number
        // skipped; a member's reading run on into the member after it.
        {"in an object stream whose pairs start with words that are no numbers",
         docrender_test::page_dag_object_stream_pdf(40, "", "junk"), nullptr, "more than 2097152 paths"},
        {"in an object stream whose nodes read on into their Kids' own members",
         docrender_test::page_dag_object_stream_pdf(40, "", "split"), nullptr, "more than 2097152 paths"},
        {"encrypted, with its password", docrender_test::read_file(locked), "Pw-user-7",
         "more than 2097152 paths"},
        // Unread, the object stream hides the tree: PDFium cannot open it
        // without the password either.
        {"encrypted, without its password", docrender_test::read_file(locked), nullptr, nullptr},
        {"AES-256, with the user password", locked256, "Pw-user-7", "more than 2097152 paths"},
        {"AES-256, with the owner password", locked256, "Pw-owner-8", "more than 2097152 paths"},
        {"AES-256, without its password", locked256, nullptr, nullptr},
        {"AES-256, with an empty user password", open256, nullptr, "more than 2097152 paths"},
        {"AES-256 of revision 5", open_r5, nullptr, "more than 2097152 paths"},
        {"AES-256, an object stream no filter reads", garbled256, nullptr,
         "the page tree names objects in an object stream that cannot be read"},
        {"three pages, AES-256", pages256, nullptr, nullptr},
        {"AES-256, streams written as they are", plain_streams256, nullptr, "more than 2097152 paths"},
        {"the same with a user password, not given", in_the_clear(locked256), nullptr,
         "more than 2097152 paths"},
        {"AES-128's dictionary, streams as written, no password given",
         in_the_clear(docrender_test::read_file(locked)), nullptr, "the page tree"},
        {"the same, without the Encrypt dictionary", docrender_test::page_dag_object_stream_pdf(40, ""),
         nullptr, "more than 2097152 paths"},
        {"AES-256, a trailer the library cannot read", unreadable_trailer(open256), nullptr,
         "the page tree names objects in an object stream that cannot be read"},
        {"AES-128, a trailer the library cannot read", unreadable_trailer(docrender_test::read_file(locked)),
         "Pw-user-7", "the page tree names objects in an object stream that cannot be read"},
        {"AES-128 whose /Length the library reads otherwise", short_length, "Pw-user-7",
         "the page tree names objects in an object stream that cannot be read"},
        {"the same, without its password", short_length, nullptr, nullptr},
        {"in an object stream of an unknown filter", unknown_filter, nullptr,
         "the page tree names objects in an object stream that cannot be read"},
        {"a field tree of 40 doubled levels", docrender_test::doubled_field_tree_pdf(40), nullptr, nullptr},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        ASSERT_FALSE(row.pdf.empty());
        document_walk walk(reinterpret_cast<const unsigned char*>(row.pdf.data()), row.pdf.size(),
                           row.password);
        const field_tree_bound bound = walk.pages();
        EXPECT_EQ(bound.within, row.refused == nullptr) << bound.reason;
        if (row.refused != nullptr) {
            EXPECT_NE(bound.reason.find(row.refused), std::string::npos) << bound.reason;
        }
    }
}

// The graph itself: a number's kids are those of whichever definition
// reaches most; a loop adds nothing; an array object named as Kids gives
// its elements; a number no header defines is at most a leaf.
TEST(KidsGraph, CountsThePathsOfTheRichestDefinition) {
    auto paths = [](const std::vector<std::string>& objects) {
        const std::string pdf = docrender_test::build_pdf(objects);
        return kids_graph(reinterpret_cast<const unsigned char*>(pdf.data()), pdf.size())
            .page_tree_paths(kMaxPageTreePaths);
    };
    EXPECT_EQ(paths({"<< /Pages 2 0 R >>", "<< /Kids [3 0 R 4 0 R] >>", "<< >>", "<< >>"}), 3u);
    // Object 3 defined again below with three kids (5, 6, and 99, which
    // nothing defines).
    std::string twice = docrender_test::build_pdf(
        {"<< /Pages 2 0 R >>", "<< /Kids [3 0 R] >>", "<< /Kids [5 0 R] >>", "<< >>", "<< >>", "<< >>"});
    twice.insert(twice.find("xref"), "3 0 obj\n<< /Kids [5 0 R 6 0 R 99 0 R] >>\nendobj\n");
    EXPECT_EQ(kids_graph(reinterpret_cast<const unsigned char*>(twice.data()), twice.size())
                  .page_tree_paths(kMaxPageTreePaths),
              5u);
    EXPECT_EQ(paths({"<< /Pages 2 0 R >>", "<< /Kids [3 0 R] >>", "<< /Kids [2 0 R 4 0 R] >>", "<< >>"}), 3u)
        << "the loop back to 2 adds nothing";
    EXPECT_EQ(paths({"<< /Pages 2 0 R >>", "<< /Kids 3 0 R >>", "[4 0 R 4 0 R]", "<< >>"}), 4u)
        << "2, the array 3 and 4 twice";
    // Far more paths than the cap: the count stops just above it.
    EXPECT_EQ(
        kids_graph(reinterpret_cast<const unsigned char*>(page_dag_pdf(60).data()), page_dag_pdf(60).size())
            .page_tree_paths(kMaxPageTreePaths),
        kMaxPageTreePaths + 1);
}

}  // namespace
}  // namespace quenz_app_docrender
