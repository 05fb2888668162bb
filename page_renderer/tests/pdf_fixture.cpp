/*
 * Builds small PDF documents as byte strings for tests: sound ones, ones whose page, field or
 * drawing trees refer to the next level twice so that paths double per level, ones with chosen
 * damage, and ones that inflate to far more than their size. Most builders make a list of object
 * texts in which the position gives the object number, so references are worked out from positions
 * before the list goes to build_pdf. Builders that need object streams, cross-reference streams or
 * odd headers append to one string and note its length before an object is written, as the offset
 * for the table. Damage that a writer would not produce is patched into the finished bytes at
 * equal length, so that the other offsets stay right. The functions share no state but constants;
 * qpdf_encrypt, write_file and read_file also touch the disk.
 */
#include "pdf_fixture.h"

#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <vector>

namespace docrender_test {

namespace {

// PDF coordinates count from the bottom left: the red square's top edge, 642 + 100 = 742, lies 100
// points below the top of a page 842 points high.
const char* const kSquares =
    "1 0 0 rg 100 642 100 100 re f\n"
    "0 1 0 rg 300 400 50 50 re f\n"
    "0 0 1 rg 400 100 50 50 re f\n";

// The references count on the order of the list: 1 the catalog, 2 the page tree, 3 the page, 4 the
// content. page_extra goes into the page dictionary as it stands, so it must be whole pairs of key
// and value, or empty.
std::string one_page_pdf(const std::string& page_extra, const std::string& content) {
    return build_pdf({
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Contents 4 0 R " + page_extra + " >>",
        stream_object("", content),
    });
}

}  // namespace

std::string coloured_rectangles_pdf() {
    return one_page_pdf("", kSquares);
}

// The angle is written unchecked, so a value that is no multiple of 90 reaches the reader as
// given.
std::string rotated_page_pdf(int rotate) {
    return one_page_pdf("/Rotate " + std::to_string(rotate), kSquares);
}

// Page i is object 3 + 2i and its content the object after it. Two pages give pages 3 and 5 with
// contents 4 and 6.
std::string pages_pdf(int count, int width, int height) {
    // The empty second entry keeps number 2 for the page tree, whose Kids are known once the loop
    // is done.
    std::vector<std::string> objects = {"<< /Type /Catalog /Pages 2 0 R >>", ""};
    std::string kids;
    for (int i = 0; i < count; ++i) {
        const int page_object = 3 + 2 * i;
        kids += std::to_string(page_object) + " 0 R ";
        objects.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 " + std::to_string(width) + " " +
                          std::to_string(height) + "] /Contents " + std::to_string(page_object + 1) +
                          " 0 R >>");
        // The bar's length tells the pages apart: 10 points on the first, 20 on the second. On a
        // page 300 wide, index 28 still fits (10 + 290); from 29 on the bars run over the edge and
        // look alike.
        objects.push_back(stream_object("", "0 0 0 rg 10 10 " + std::to_string(10 * (i + 1)) + " 10 re f\n"));
    }
    objects[1] = "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(count) + " >>";
    return build_pdf(objects);
}

// The size gives the index back: 2345 becomes 645 x 402, and (402 - 400) * 1000 + (645 - 300) is
// 2345 again.
page_list_size page_list_page_size(int index) {
    return {300 + index % 1000, 400 + index / 1000};
}

// Groups the pages bottom up into nodes of at most fanout kids until the root can list what is
// left. A fanout of 0 or less skips the grouping, and the root lists the pages themselves. Ten
// pages with fanout 3 are objects 4 to 13; nodes 14 to 17 hold 3, 3, 3 and 1 pages, nodes 18 and
// 19 hold 9 and 1, and the root lists 18 and 19.
std::string page_list_pdf(int count, int fanout) {
    // Objects: 1 the catalog, 2 the root, 3 the content, then the pages,
    // then the tree's inner nodes, level by level from the pages up.
    constexpr int kFirstPage = 4;
    // Known before a node exists, because the nodes follow the pages: inner[n] is object
    // first_node + n throughout.
    const int first_node = kFirstPage + count;
    // kids holds object numbers, and pages counts the leaves below the node at any depth, which is
    // what its Count entry must say.
    struct node {
        std::vector<int> kids;
        int pages = 0;
    };
    std::vector<node> inner;
    // The level being grouped: object numbers and the pages below each.
    std::vector<int> level, below;
    for (int i = 0; i < count; ++i) {
        level.push_back(kFirstPage + i);
        below.push_back(1);
    }
    // One round replaces the level by the nodes above it. With a fanout of 2 or more the level
    // shrinks until it fits into the root.
    while (fanout > 0 && level.size() > static_cast<std::size_t>(fanout)) {
        std::vector<int> up, up_below;
        for (std::size_t first = 0; first < level.size(); first += static_cast<std::size_t>(fanout)) {
            node made;
            // The last group may be shorter than fanout, hence the check against the level's end.
            for (std::size_t k = first; k < level.size() && k < first + static_cast<std::size_t>(fanout);
                 ++k) {
                made.kids.push_back(level[k]);
                made.pages += below[k];
            }
            // The number has to be taken before the node is pushed: inner.size() is the node's own
            // index only until then.
            up.push_back(first_node + static_cast<int>(inner.size()));
            up_below.push_back(made.pages);
            inner.push_back(std::move(made));
        }
        level = std::move(up);
        below = std::move(up_below);
    }
    // Indexed by object number and filled with 2, the root. The loop below overwrites the kids of
    // inner nodes, so what keeps the 2 is the last level, which the root lists.
    std::vector<int> parent(static_cast<std::size_t>(first_node) + inner.size(), 2);
    for (std::size_t n = 0; n < inner.size(); ++n)
        for (const int kid : inner[n].kids)
            parent[static_cast<std::size_t>(kid)] = first_node + static_cast<int>(n);
    auto references = [](const std::vector<int>& numbers) {
        std::string text;
        for (const int number : numbers) text += std::to_string(number) + " 0 R ";
        return text;
    };

    // One content stream, object 3, serves all the pages; they differ in their MediaBox, not in
    // what they draw.
    std::vector<std::string> objects = {
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [" + references(level) + "] /Count " + std::to_string(count) + " >>",
        stream_object("", "1 0 0 rg 10 10 50 50 re f\n")};
    for (int i = 0; i < count; ++i) {
        const page_list_size size = page_list_page_size(i);
        objects.push_back("<< /Type /Page /Parent " +
                          std::to_string(parent[static_cast<std::size_t>(kFirstPage + i)]) +
                          " 0 R /MediaBox [0 0 " + std::to_string(size.width) + " " +
                          std::to_string(size.height) + "] /Contents 3 0 R >>");
    }
    // Written in the order of inner and after the pages, so that the list positions match the
    // numbers already used in Kids and Parent.
    for (std::size_t n = 0; n < inner.size(); ++n)
        objects.push_back("<< /Type /Pages /Parent " +
                          std::to_string(parent[static_cast<std::size_t>(first_node) + n]) + " 0 R /Kids [" +
                          references(inner[n].kids) + "] /Count " + std::to_string(inner[n].pages) + " >>");
    return build_pdf(objects);
}

// Object 4 is field and widget in one, listed by both the form's Fields and the page's Annots. It
// leads to its appearance 5, which draws picture 6, and to the signature dictionary 7. Both the
// Rect and the appearance's BBox measure 150 x 150, so the picture fills the field without further
// scaling. The page's own content, object 8, is empty, so whatever shows on the page comes from
// the field.
std::string signed_field_pdf() {
    // The seal picture: 2 x 2 red pixels, scaled over the field by its
    // appearance stream.
    const std::string picture = "FF0000FF0000FF0000FF0000>";
    // Two hexadecimal digits a byte: room for 64 bytes. With a ByteRange of zeros the dictionary
    // has a signature's shape but covers no bytes of the document.
    const std::string contents(2 * 64, '0');
    return build_pdf({
        "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [4 0 R] /SigFlags 3 >> >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Contents 8 0 R /Annots [4 0 R] >>",
        "<< /Type /Annot /Subtype /Widget /FT /Sig /T (Seal1) /F 132 /Rect [100 600 250 750] /P 3 0 R "
        "/V 7 0 R /AP << /N 5 0 R >> >>",
        stream_object(
            "/Type /XObject /Subtype /Form /BBox [0 0 150 150] /Resources << /XObject << /Im1 6 0 R >> >>",
            "q 150 0 0 150 0 0 cm /Im1 Do Q"),
        stream_object("/Type /XObject /Subtype /Image /Width 2 /Height 2 /ColorSpace /DeviceRGB "
                      "/BitsPerComponent 8 /Filter /ASCIIHexDecode",
                      picture),
        "<< /Type /Sig /Filter /Adobe.PPKLite /SubFilter /adbe.pkcs7.detached /M (D:20240101000000Z) "
        "/ByteRange [0 0 0 0] /Contents <" +
            contents + "> >>",
        stream_object("", ""),
    });
}

namespace {

// The objects of the doubled tree: catalog 1 (`form` entries), pages 2,
// page 3, fields 4 .. 3 + levels (each listing the next twice, naming its
// Parent with `parents`), then the widget, its appearance, its picture and
// the page's empty content.
std::vector<std::string> doubled_tree_objects(int levels, const std::string& form, bool parents,
                                              const std::string& top_entries = "") {
    // With 3 levels the fields are 4, 5 and 6, the widget 7, its appearance 8, the picture 9 and
    // the page's content 10. With 0 levels the widget itself is object 4, so Fields [4 0 R] still
    // names something that exists.
    const int first = 4, widget = first + levels;
    auto ref = [](int n) { return std::to_string(n) + " 0 R"; };
    // The page's Annots names the top field when top_entries turn that field into a widget, and
    // the lowest widget otherwise.
    std::vector<std::string> objects = {
        "<< /Type /Catalog /Pages 2 0 R" + form + " >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Contents " + ref(widget + 3) + " /Annots [" +
            ref(levels > 0 && !top_entries.empty() ? first : widget) + "] >>",
    };
    // The file grows by one object a level while the paths to the widget double: 3 levels give 8
    // paths, 30 levels more than a thousand million.
    for (int level = 0; level < levels; ++level) {
        // The top field has no field above it, so it gets no Parent even when parents is set.
        const std::string parent = parents && level > 0 ? " /Parent " + ref(first + level - 1) : "";
        objects.push_back("<< " + std::string(level == 0 ? top_entries : "") + "/T (f" +
                          std::to_string(level) + ")" + parent + " /Kids [" + ref(first + level + 1) + " " +
                          ref(first + level + 1) + "] >>");
    }
    // The widget is listed twice by the lowest field but names it as Parent once. Without levels
    // there is no such field, and the entry is left out.
    objects.push_back(
        "<< /Type /Annot /Subtype /Widget /FT /Sig /T (Seal1) /F 4 /Rect [100 600 250 750] /P 3 0 R "
        "/AP << /N " +
        ref(widget + 1) + " >>" + (parents && levels > 0 ? " /Parent " + ref(widget - 1) : "") + " >>");
    // The next three objects must keep this order, since the widget, the form's resources and the
    // page refer to them as widget + 1, + 2 and + 3.
    objects.push_back(
        stream_object("/Type /XObject /Subtype /Form /BBox [0 0 150 150] /Resources << /XObject << /Im1 " +
                          ref(widget + 2) + " >> >>",
                      "q 150 0 0 150 0 0 cm /Im1 Do Q"));
    objects.push_back(
        stream_object("/Type /XObject /Subtype /Image /Width 2 /Height 2 /ColorSpace /DeviceRGB "
                      "/BitsPerComponent 8 /Filter /ASCIIHexDecode",
                      "FF0000FF0000FF0000FF0000>"));
    objects.push_back(stream_object("", ""));
    return objects;
}

}  // namespace

// No node names a Parent here. A walk that follows each kid reference reaches the one widget
// 2^levels times, though the page lists it once.
std::string doubled_field_tree_pdf(int levels) {
    return build_pdf(doubled_tree_objects(levels, " /AcroForm << /Fields [4 0 R] >>", false));
}

// The page tree's first kid is a number that no object has, so the real page comes second. The
// objects end at levels + 7, so levels must stay below 992 or 999 would be taken.
std::string unloadable_first_page_field_tree_pdf(int levels) {
    std::vector<std::string> objects =
        doubled_tree_objects(levels, " /AcroForm << /Fields [4 0 R] >>", false);
    objects[1] = "<< /Type /Pages /Kids [999 0 R 3 0 R] /Count 2 >>";
    return build_pdf(objects);
}

// Puts the top of the tree on the page as a widget. With in_fields false the catalog has no
// AcroForm, and the tree can be reached through the page's Annots alone. With 0 levels there is no
// top field, and Annots names the plain widget instead.
std::string widget_field_tree_pdf(int levels, bool in_fields) {
    return build_pdf(doubled_tree_objects(levels, in_fields ? " /AcroForm << /Fields [4 0 R] >>" : "", false,
                                          "/Type /Annot /Subtype /Widget /Rect [0 0 9 9] "));
}

// The switch has no default, so a compiler that warns about unhandled enumerators can point out a
// missing case. The return after it serves values outside the enumeration.
const char* page_damage_name(page_damage damage) {
    switch (damage) {
        case page_damage::none:
            return "no damage";
        case page_damage::missing_kid:
            return "the page tree lists a missing object";
        case page_damage::non_page_kid:
            return "the page tree lists a font";
        case page_damage::wrong_count:
            return "a wrong Count";
        case page_damage::early_offsets:
            return "offsets 3 bytes early";
        case page_damage::no_table:
            return "no cross-reference table";
    }
    return "?";
}

// Draws a black square as page content and a red field of 100 x 50 points over the page. The
// damage goes either into the object texts before writing or into the finished bytes, depending on
// its kind.
std::string red_widget_pdf(page_damage damage) {
    std::string kids = "[3 0 R]", count = "1";
    // Both kinds list object 7 as a second kid and count it. Whether 7 is absent or a font is
    // decided further down, where the object is added or not.
    if (damage == page_damage::missing_kid || damage == page_damage::non_page_kid) {
        kids = "[3 0 R 7 0 R]";
        count = "2";
    }
    if (damage == page_damage::wrong_count) count = "3";
    std::vector<std::string> objects = {
        "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [4 0 R] >> >>",
        "<< /Type /Pages /Kids " + kids + " /Count " + count + " >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 200] /Contents 6 0 R /Annots [4 0 R] >>",
        "<< /Type /Annot /Subtype /Widget /FT /Tx /T (box) /F 4 /Rect [50 50 150 100] /P 3 0 R "
        "/AP << /N 5 0 R >> >>",
        stream_object("/Type /XObject /Subtype /Form /BBox [0 0 100 50]", "1 0 0 rg 0 0 100 50 re f"),
        stream_object("", "0 0 0 rg 10 10 20 20 re f"),
    };
    if (damage == page_damage::non_page_kid)
        objects.push_back("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
    // Written step by step instead of through build_pdf, because the table's offset is needed to
    // patch the finished bytes.
    quenz_test::pdf_writer writer;
    for (size_t i = 0; i < objects.size(); ++i) writer.object(i + 1, objects[i]);
    const uint64_t table = writer.classic("/Root 1 0 R");
    std::string pdf = writer.finish(table);
    if (damage == page_damage::early_offsets) {
        // Entries of 20 bytes after "xref", "0 N" and the free entry 0.
        const size_t first = pdf.find('\n', table + 5) + 1 + 20;
        // From the entry of object 1 on, in steps of 20 bytes, until the line starts with the word
        // that follows the table.
        for (size_t line = first; pdf.compare(line, 7, "trailer") != 0; line += 20) {
            char entry[16];
            // strtoull stops at the blank behind the ten digits, so it reads the offset without
            // the generation. 0000000015 becomes 0000000012.
            std::snprintf(entry, sizeof entry, "%010llu", std::strtoull(pdf.c_str() + line, nullptr, 10) - 3);
            // Ten digits replace ten digits, so the table and what follows stay where they were.
            pdf.replace(line, 10, entry);
        }
    }
    // Cuts from the word xref up to the trailer, which stays. The table's old offset is now where
    // the trailer starts.
    if (damage == page_damage::no_table) pdf.erase(table, pdf.find("trailer", table) - table);
    return pdf;
}

// The root lists object 3 twice, object 3 + k lists 4 + k twice, and the last one, 3 + levels, is
// null. There is no page at all, yet 2^(levels + 1) paths lead to the null. A form that is not
// named in the code gives the plain spelling.
std::string page_dag_pdf(int levels, const std::string& form) {
    // The kids as written: "+4 0 R" and "4.0 0 R" are references to 4 too.
    auto ref = [&form](int n) {
        // The bytes FF and 80 stand where the blanks of a reference belong. The literal is in two
        // pieces because the 0 after \xFF would otherwise be read as a further digit of the
        // escape.
        if (form == "high-white") return std::to_string(n) + "\xFF" + "0\x80R";
        return (form == "signed" ? "+" : "") + std::to_string(n) + (form == "decimal" ? ".0" : "") + " 0 R";
    };
    // The root's dictionary read on into the objects after it: left open
    // without its endobj, or reading its endobj as the value of a key.
    const bool open = form == "open" || form == "open-untyped";
    // For these forms the root's own text breaks off at a key, and what a lenient reader makes of
    // it depends on the bytes that come after.
    const bool reads_on = open || form == "valueless" || form == "open-array";
    // In a PDF name #69 is the letter i, so the escaped spelling is the same key as Kids.
    const std::string kids = form == "escaped" ? "/K#69ds" : "/Kids";
    // Among the forms that read on, just "open" keeps the Type in the nodes; the others leave it
    // out, so those nodes can be recognised by their Kids alone.
    const std::string type = reads_on && form != "open" ? "" : "/Type /Pages ";
    std::vector<std::string> objects = {"<< /Type /Catalog /Pages 2 0 R >>",
                                        "<< /Type /Pages " + kids + " [" + ref(3) + " " + ref(3) + "] >>"};
    // The key is Kid, without the s. At the end of the root's text it is followed by a line end,
    // which makes it a mark that the search for the endobj to blank can find; the nodes write Kids
    // and do not match.
    if (reads_on) objects[1] = form == "open-array" ? "<< /Type /Pages /Kid [1" : "<< /Type /Pages /Kid";
    for (int level = 0; level < levels; ++level) {
        // Near the root: "(" where a key belongs, or "endobj" in a string.
        const std::string before = level != 1         ? ""
                                   : form == "string" ? "("
                                   : form == "endobj" ? "/T (endobj stream) "
                                                      : "";
        // Node `level` is object 3 + level. The odd entry goes into level 1, object 4, so with
        // fewer than 2 levels those forms look like the plain one.
        objects.push_back("<< " + before + type + kids + " [" + ref(4 + level) + " " + ref(4 + level) +
                          "] >>");
    }
    // Takes the number that the last node refers to, so the lowest references lead to an existing
    // object that is no page.
    objects.push_back("null");
    std::string pdf = build_pdf(objects);
    // Without its endobj the root's text runs on into the object after it.
    if (open) pdf.replace(pdf.find("endobj", pdf.find("/Kid\n")), 6, "      ");
    // Each node defined again after the table, listing its kid once: the
    // table a reader follows still gives the first definitions.
    if (form == "redefined") {
        // The repeated nodes list their kid once, so a reader that takes these later definitions
        // sees a simple chain instead of a doubling tree.
        std::string again;
        for (int level = 0; level < levels; ++level)
            again += std::to_string(3 + level) + " 0 obj\n<< /Type /Pages /Kids [" + ref(4 + level) +
                     "] >>\nendobj\n";
        // Inserted behind the table and the trailer, so neither the objects' offsets nor the
        // table's own changes.
        pdf.insert(pdf.rfind("startxref"), again);
    }
    return pdf;
}

namespace {

// Returns a zlib stream, the format that FlateDecode expects, or an empty string if zlib fails.
std::string deflated(const std::string& data) {
    // compressBound gives the largest possible result. compress then sets size to the real length,
    // and the string is cut to it.
    uLongf size = compressBound(static_cast<uLong>(data.size()));
    std::string out(size, '\0');
    if (compress(reinterpret_cast<Bytef*>(&out[0]), &size, reinterpret_cast<const Bytef*>(data.data()),
                 static_cast<uLong>(data.size())) != Z_OK)
        return {};
    out.resize(size);
    return out;
}

// A cross-reference stream's entry of 1 + 4 + 2 bytes: free, at an
// offset, or the member of an object stream at an index.
void add_xref_stream_row(std::string& rows, int type, std::size_t field2, int field3) {
    // The three fields must have the widths that the streams' dictionaries declare as /W [1 4 2],
    // 7 bytes in all.
    rows += static_cast<char>(type);
    // Highest byte first, as cross-reference streams require: 0x01020304 is written as 01 02 03
    // 04. Only the low 32 bits of field2 are kept.
    for (int bits = 24; bits >= 0; bits -= 8) rows += static_cast<char>((field2 >> bits) & 0xFF);
    rows += static_cast<char>((field3 >> 8) & 0xFF);
    rows += static_cast<char>(field3 & 0xFF);
}

// `data` as a PNG predictor of type Up over rows of `columns` bytes writes
// it (the last row padded with line ends), then deflated.
std::string up_predicted_and_deflated(std::string data, std::size_t columns) {
    // The outer remainder avoids a needless row: 13 bytes in columns of 8 get 3 more, 16 bytes get
    // (8 - 0) % 8 = 0.
    data.append((columns - data.size() % columns) % columns, '\n');
    std::string rows;
    // A row starts with the byte 2, the tag of the Up filter, and then gives the difference to the
    // byte above, wrapping at 256. The first row counts the row above as zeros. Equal rows turn
    // into zeros, which deflate to very little. `columns` must be the Columns value in the
    // stream's dictionary.
    for (std::size_t at = 0; at < data.size(); at += columns) {
        rows += '\x02';
        for (std::size_t i = 0; i < columns; ++i)
            rows += static_cast<char>(data[at + i] - (at == 0 ? 0 : data[at - columns + i]));
    }
    return deflated(rows);
}

}  // namespace

// The width changes once per thousand pages, because dense_page_list_pdf sets the size on the node
// above them: index 2345 gives 302 x 400.
page_list_size dense_page_list_page_size(int index) {
    return {300 + index / 1000, 400};
}

// Keeps the file small for a huge number of pages by making the texts line up in rows of equal
// length, which the predictor turns into zeros. Objects 1 and 3 are plain, the rest of the tree is
// packed. The numbers are all fixed in advance, as the texts refer to each other.
std::string dense_page_list_pdf(int count) {
    // Objects: 1 the catalog, 2 the root, 3 the content, then the pages,
    // the nodes above them (1,000 pages each), the pages' object streams
    // (a node's pages each), the object stream of the root and the nodes,
    // the cross-reference stream.
    constexpr int kFirstPage = 4, kPerNode = 1000;
    // Rounded up: 2500 pages need 3 nodes. Their pages are then 4 to 2503, the nodes 2504 to 2506,
    // the pages' streams 2507 to 2509, the root's stream 2510 and the cross-reference stream 2511.
    const int nodes = (count + kPerNode - 1) / kPerNode;
    const int first_node = kFirstPage + count, first_stream = first_node + nodes;
    const int root_stream = first_stream + nodes, xref_number = root_stream + 1;
    // `text` and a line end, padded with blanks to a multiple of
    // `columns` bytes: the predictor's rows.
    auto line = [](std::string text, std::size_t columns) {
        // Leaves room for the line end and cuts nothing off: with 12 columns, 11 characters become
        // 12 bytes and 12 characters become 24.
        text.resize((text.size() / columns + 1) * columns - 1, ' ');
        return text + "\n";
    };
    // Leading zeros give numbers an equal width, so lines with different numbers still align. A
    // number wider than `width` is kept whole, and the min keeps the count of zeros from going
    // below none.
    auto digits = [](int number, std::size_t width) {
        const std::string text = std::to_string(number);
        return std::string(width - std::min(text.size(), width), '0') + text;
    };
    // The four bytes above 127 in the comment line are the customary sign that a PDF holds binary
    // data.
    std::string pdf = "%PDF-1.7\n%\xE2\xE3\xCF\xD3\n";
    // Indexed by object number. A packed object keeps 0 here, since its place is in `packed`
    // instead.
    std::vector<std::size_t> at(static_cast<std::size_t>(xref_number) + 1, 0);
    // Where each packed object is: its stream and its index there.
    std::vector<std::pair<int, int>> packed(static_cast<std::size_t>(xref_number) + 1, {0, 0});
    // An object stream of `members` whose header gives `per_line` pairs a
    // line.
    auto object_stream = [&](int number, const std::vector<std::pair<int, std::string>>& members,
                             std::size_t columns, std::size_t per_line) {
        // pairs collects the finished header lines, pending the line being filled, and texts the
        // members' bodies.
        std::string pairs, texts, pending;
        for (std::size_t k = 0; k < members.size(); ++k) {
            // A stream number other than 0 doubles as the mark that the object is packed; the
            // table's loop at the end tests for it.
            packed[static_cast<std::size_t>(members[k].first)] = {number, static_cast<int>(k)};
            // The offset counts from the start of the bodies, so it must be taken before this
            // member's text is appended.
            pending += digits(members[k].first, 7) + " " + digits(static_cast<int>(texts.size()), 9) + " ";
            // The second condition writes out a last line that holds fewer than per_line pairs.
            if ((k + 1) % per_line == 0 || k + 1 == members.size()) {
                pairs += line(pending, columns);
                pending.clear();
            }
            texts += members[k].second;
        }
        // The pairs fill whole rows, so the bodies start at a row's start and stay aligned. The
        // First entry counts the bytes before predictor and compression.
        const std::string data = up_predicted_and_deflated(pairs + texts, columns);
        at[static_cast<std::size_t>(number)] = pdf.size();
        pdf += std::to_string(number) + " 0 obj\n<< /Type /ObjStm /N " + std::to_string(members.size()) +
               " /First " + std::to_string(pairs.size()) +
               " /Filter /FlateDecode /DecodeParms << /Predictor 12 /Columns " + std::to_string(columns) +
               " >> /Length " + std::to_string(data.size()) + " >>\nstream\n" + data +
               "\nendstream\nendobj\n";
    };
    // Seven digits and " 0 R" make 11 characters. With the line end that is 12, exactly one row of
    // kKidLine.
    auto reference = [&](int number) { return digits(number, 7) + " 0 R"; };
    at[1] = pdf.size();
    pdf += "1 0 obj\n<< /Type /Catalog /Pages 2 0 R >>\nendobj\n";
    at[3] = pdf.size();
    pdf += "3 0 obj\n" + stream_object("", "1 0 0 rg 10 10 50 50 re f\n") + "\nendobj\n";
    // A node's pages are alike but for their numbers: each line of their
    // stream is the line above, and each line of the pairs before them the
    // line above but for digits that count on.
    constexpr std::size_t kPageLine = 100;
    for (int node = 0; node < nodes; ++node) {
        std::vector<std::pair<int, std::string>> members;
        // The last node may have fewer pages, hence the additional check against count.
        for (int i = node * kPerNode; i < count && i < (node + 1) * kPerNode; ++i)
            members.emplace_back(
                kFirstPage + i,
                line("<< /Type /Page /Parent " + reference(first_node + node) + " /Contents 3 0 R >>",
                     kPageLine));
        // Five pairs of 18 characters take 90, which fits one line of 100 together with its line
        // end.
        object_stream(first_stream + node, members, kPageLine, 5);
    }
    // The root and the nodes, their Kids a reference a line.
    constexpr std::size_t kKidLine = 12;
    std::vector<std::pair<int, std::string>> tree;
    std::string root =
        line("<< /Type /Pages /Count " + std::to_string(count), kKidLine) + line("/Kids [", kKidLine);
    // Builds the root's Kids and the nodes' own texts side by side, so both keep the same order.
    for (int node = 0; node < nodes; ++node) {
        root += line(reference(first_node + node), kKidLine);
        // For 2500 pages the third node gets min(1000, 500) = 500.
        const int pages = std::min(kPerNode, count - node * kPerNode);
        // The first page's size is that of all the node's pages, which inherit the MediaBox
        // written here and have none themselves.
        const page_list_size size = dense_page_list_page_size(node * kPerNode);
        std::string text =
            line("<< /Type /Pages /Parent 2 0 R /Count " + std::to_string(pages) + " /MediaBox [0 0 " +
                     std::to_string(size.width) + " " + std::to_string(size.height) + "]",
                 kKidLine) +
            line("/Kids [", kKidLine);
        for (int i = node * kPerNode; i < node * kPerNode + pages; ++i)
            text += line(reference(kFirstPage + i), kKidLine);
        tree.emplace_back(first_node + node, text + line("] >>", kKidLine));
    }
    // The root's text is complete only after the loop, but object 2 goes to the front so that the
    // members' numbers rise.
    tree.insert(tree.begin(), {2, root + line("] >>", kKidLine)});
    object_stream(root_stream, tree, kKidLine, 1);

    // Taken before the stream is written. The table also lists itself, and at[] has no entry for
    // it, so the loop below uses this value.
    const std::size_t table_at = pdf.size();
    std::string rows;
    for (int n = 0; n <= xref_number; ++n) {
        const std::pair<int, int>& in = packed[static_cast<std::size_t>(n)];
        if (n == 0)
            add_xref_stream_row(rows, 0, 0, 65535);
        else if (in.first != 0)
            add_xref_stream_row(rows, 2, static_cast<std::size_t>(in.first), in.second);
        else
            add_xref_stream_row(rows, 1, n == xref_number ? table_at : at[static_cast<std::size_t>(n)], 0);
    }
    // One row per 7-byte entry, so no padding is added and neighbouring entries are compared field
    // by field.
    const std::string table = up_predicted_and_deflated(rows, 7);
    pdf +=
        std::to_string(xref_number) + " 0 obj\n<< /Type /XRef /Size " + std::to_string(xref_number + 1) +
        " /W [1 4 2] /Root 1 0 R /Filter /FlateDecode /DecodeParms << /Predictor 12 /Columns 7 >> /Length " +
        std::to_string(table.size()) + " >>\nstream\n" + table + "\nendstream\nendobj\nstartxref\n" +
        std::to_string(table_at) + "\n%%EOF\n";
    return pdf;
}

// The whole page tree lies in object stream 2. With 3 levels the nodes are 3 to 5, the null 6, the
// encryption dictionary 7 and the cross-reference stream 8. The catalog points to node 3 as the
// root. An unknown form gives the plain layout.
std::string page_dag_object_stream_pdf(int levels, const std::string& encrypt, const std::string& form) {
    // Members 3 to levels + 2 are the tree's nodes, levels + 3 the null
    // at its bottom; `index` gives each its place among the members.
    std::string offsets, members;
    std::vector<int> index(static_cast<std::size_t>(levels) + 4, 0);
    int count = 0, named = 0;  // pairs, and pairs that name a member
    auto member = [&](int number, const std::string& text) {
        // Members numbered 1000 and up, of the "split" form, lie beyond the list while levels is
        // below 1000. They get a pair in the stream's header but no entry in the table.
        if (number < static_cast<int>(index.size())) index[static_cast<std::size_t>(number)] = named;
        offsets += std::to_string(number) + " " + std::to_string(members.size()) + " ";
        members += text;
        ++count;
        ++named;
    };
    // The pair raises `count`, which becomes the N entry, but not `named`. The table's indexes
    // therefore count the real members only, and the two differ by one.
    if (form == "junk") {
        offsets += "x y ";  // a pair of words that are no numbers: it names nothing
        ++count;
    }
    for (int n = 3; n <= levels + 3; ++n) {
        const std::string kids =
            "/Kids [" + std::to_string(n + 1) + " 0 R " + std::to_string(n + 1) + " 0 R] >>\n";
        if (n == levels + 3) {
            member(n, "null\n");
        } else if (form == "split") {
            // The node's dictionary read on into a member of its own.
            member(n, "<< /Type /Pages\n");
            // Its text directly follows the first half, so the two together read as one whole
            // dictionary in the stream's bytes.
            member(1000 + n, kids);
        } else {
            member(n, "<< /Type /Pages " + kids);
        }
    }
    const bool predicted = form == "predicted";
    // Must come before offsets.size() is used: First has to include this line end.
    offsets += "\n";
    // The number for the encryption dictionary is reserved even without one, so the
    // cross-reference stream has the same number either way.
    const int encrypt_number = levels + 4, xref_number = levels + 5;
    std::string pdf = "%PDF-1.7\n%\xE2\xE3\xCF\xD3\n";
    std::vector<std::size_t> at(static_cast<std::size_t>(xref_number) + 1, 0);
    at[1] = pdf.size();
    pdf += "1 0 obj\n<< /Type /Catalog /Pages 3 0 R >>\nendobj\n";
    at[2] = pdf.size();
    // The 8 here must match the Columns entry written below. Padding lands at the very end and
    // moves no member.
    const std::string data = predicted ? up_predicted_and_deflated(offsets + members, 8) : offsets + members;
    pdf += "2 0 obj\n<< /Type /ObjStm /N " + std::to_string(count) + " /First " +
           std::to_string(offsets.size()) +
           (predicted ? " /Filter /FlateDecode /DecodeParms << /Predictor 12 /Columns 8 >>" : "") +
           " /Length " + std::to_string(data.size()) + " >>\nstream\n" + data + "\nendstream\nendobj\n";
    // The text is written as given, and nothing is encrypted here: the object stream's bytes are
    // the same with or without it.
    if (!encrypt.empty()) {
        at[encrypt_number] = pdf.size();
        pdf += std::to_string(encrypt_number) + " 0 obj\n" + encrypt + "\nendobj\n";
    }
    at[xref_number] = pdf.size();
    // Members are those of object stream 2.
    std::string rows;
    auto row = [&rows](int type, std::size_t field2, int field3) {
        add_xref_stream_row(rows, type, field2, field3);
    };
    for (int n = 0; n <= xref_number; ++n) {
        // Without an encryption dictionary its reserved number is listed as free, like object 0
        // but with generation 0.
        if (n == 0 || (n == encrypt_number && encrypt.empty()))
            row(0, 0, n == 0 ? 65535 : 0);
        else if (n >= 3 && n <= levels + 3)
            row(2, 2, index[static_cast<std::size_t>(n)]);
        else
            row(1, at[static_cast<std::size_t>(n)], 0);
    }
    pdf += std::to_string(xref_number) + " 0 obj\n<< /Type /XRef /Size " + std::to_string(xref_number + 1) +
           " /W [1 4 2] /Root 1 0 R" +
           (encrypt.empty() ? "" : " /Encrypt " + std::to_string(encrypt_number) + " 0 R") +
           " /ID [<6fb9ec172cacd2fdc1436d7d53fbd56a><6fb9ec172cacd2fdc1436d7d53fbd56a>] /Length " +
           std::to_string(rows.size()) + " >>\nstream\n" + rows + "\nendstream\nendobj\nstartxref\n" +
           std::to_string(at[static_cast<std::size_t>(xref_number)]) + "\n%%EOF\n";
    return pdf;
}

// The descriptions repeat what hostile_header and object_stream_entries write, so a new form needs
// its text here and its case there. A form that uses an object stream must be added to
// in_object_stream as well.
const char* hostile_form_name(hostile_form form) {
    switch (form) {
        case hostile_form::plain:
            return "as it is";
        case hostile_form::stream_type_escaped:
            return "in an object stream of /Type /ObjSt#6d";
        case hostile_form::stream_string:
            return "in an object stream with a string (stream) before its keys";
        case hostile_form::stream_comment:
            return "in an object stream with a comment %stream before its keys";
        case hostile_form::stream_string_count:
            return "in an object stream with a string (/N 1) before its keys";
        case hostile_form::stream_string_first:
            return "in an object stream with a string (/First 0) before its keys";
        case hostile_form::stream_string_filtered:
            return "in a deflated object stream with (stream) between /First and /Filter";
        case hostile_form::header_comment_obj:
            return "header 10 0 %c<LF>obj";
        case hostile_form::header_comment_gen:
            return "header 10 %c<LF>0 obj";
        case hostile_form::header_real_number:
            return "header 10.0 0 obj";
        case hostile_form::header_signed_gen:
            return "header 10 +0 obj";
        case hostile_form::header_real_gen:
            return "header 10 0.0 obj";
        case hostile_form::header_large_gen:
            return "header 10 70000 obj";
        case hostile_form::header_wrapped_number:
            return "header -4294967286 0 obj";
    }
    return "?";
}

const char* table_damage_name(table_damage damage) {
    switch (damage) {
        case table_damage::none:
            return "a sound table";
        // hostile_tree_pdf points 12 bytes into object 1: past the 8 bytes of "1 0 obj" and its
        // line end, then 4 more, which lands on the T of /Type.
        case table_damage::prev_to_garbage:
            return "a /Prev into an object's text";
        case table_damage::early_offsets:
            return "offsets 5 bytes early";
    }
    return "?";
}

namespace {

// The header of object `number` in `form`.
std::string hostile_header(int number, hostile_form form) {
    const std::string plain = std::to_string(number) + " 0 obj";
    // Object 10 alone gets the odd header. It is one of the tree's nodes from 7 levels on, in the
    // page tree as in the field tree; with fewer levels it is another object or does not exist.
    if (number != 10) return plain;
    switch (form) {
        // A comment runs to the line end, so for a PDF reader these two spellings still hold the
        // same words as the plain header.
        case hostile_form::header_comment_obj:
            return "10 0 %c\nobj";
        case hostile_form::header_comment_gen:
            return "10 %c\n0 obj";
        case hostile_form::header_real_number:
            return "10.0 0 obj";
        case hostile_form::header_signed_gen:
            return "10 +0 obj";
        case hostile_form::header_real_gen:
            return "10 0.0 obj";
        // Generations go up to 65535, so this one is out of range, while the table still says 0.
        case hostile_form::header_large_gen:
            return "10 70000 obj";
        // This is 10 - 2^32, which a reader that keeps 32 bits of it would take for 10.
        case hostile_form::header_wrapped_number:
            return "-4294967286 0 obj";
        default:
            return plain;
    }
}

// The object stream's dictionary entries before /Length in `form`.
std::string object_stream_entries(hostile_form form, int count, std::size_t first) {
    // `first` is the length of the pairs before compression. The caller adds the Length entry and
    // closes the dictionary.
    const std::string n = "/N " + std::to_string(count), f = "/First " + std::to_string(first);
    switch (form) {
        // #6d is the letter m, so the type is ObjStm in another spelling.
        case hostile_form::stream_type_escaped:
            return "/Type /ObjSt#6d " + n + " " + f;
        case hostile_form::stream_string:
            return "/Type /ObjStm /Note (stream) " + n + " " + f;
        // The line end closes the comment; without it N and First would be part of it.
        case hostile_form::stream_comment:
            return "/Type /ObjStm %stream\n" + n + " " + f;
        case hostile_form::stream_string_count:
            return "/Type /ObjStm /Note (/N 1) " + n + " " + f;
        case hostile_form::stream_string_first:
            return "/Type /ObjStm /Note (/First 0) " + n + " " + f;
        // The caller must deflate the data for this very form, and does so by testing for the same
        // enumerator.
        case hostile_form::stream_string_filtered:
            return "/Type /ObjStm " + n + " " + f + " /Note (stream) /Filter /FlateDecode";
        default:
            return "/Type /ObjStm " + n + " " + f;
    }
}

// Decides the layout of hostile_tree_pdf: true packs the nodes and writes a cross-reference
// stream, false writes plain objects with a classic table.
bool in_object_stream(hostile_form form) {
    switch (form) {
        case hostile_form::stream_type_escaped:
        case hostile_form::stream_string:
        case hostile_form::stream_comment:
        case hostile_form::stream_string_count:
        case hostile_form::stream_string_first:
        case hostile_form::stream_string_filtered:
            return true;
        default:
            return false;
    }
}

}  // namespace

// Combines three choices: which tree doubles, how its nodes are spelled or stored, and how the
// table is damaged. The tree's numbers come out the same for every form, so results can be
// compared across forms.
std::string hostile_tree_pdf(hostile_tree tree, int levels, hostile_form form, table_damage damage) {
    // Objects 1.. and the numbers of the tree's nodes among them.
    std::vector<std::string> objects;
    int first_node = 0, last_node = 0;
    if (tree == hostile_tree::pages) {
        objects = {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R 3 0 R] >>"};
        for (int level = 0; level < levels; ++level)
            objects.push_back("<< /Type /Pages /Kids [" + std::to_string(4 + level) + " 0 R " +
                              std::to_string(4 + level) + " 0 R] >>");
        // The null at the bottom counts as a node here and is packed with the others.
        objects.push_back("null");
        first_node = 3;
        last_node = levels + 3;
    } else {
        objects = doubled_tree_objects(levels, " /AcroForm << /Fields [4 0 R] >>", false);
        first_node = 4;
        // Only the fields are in the range. The widget after them stays plain, and so do the
        // streams, which an object stream may not contain.
        last_node = levels + 3;
    }
    const int count = static_cast<int>(objects.size());
    const bool packed = in_object_stream(form);
    const int stream_number = count + 1, xref_number = count + 2;
    // Subtracted from the entries' offsets but not from startxref, so the table itself is found
    // and what it says is off.
    const std::size_t shift = damage == table_damage::early_offsets ? 5 : 0;

    std::string pdf = "%PDF-1.7\n%\xE2\xE3\xCF\xD3\n";
    std::vector<std::size_t> at(static_cast<std::size_t>(xref_number) + 1, 0);
    // -1 marks an object outside the stream. 0 would not do, as it is the first member's index.
    std::vector<int> index(at.size(), -1);  // a member's place in the object stream
    std::string pairs, members;
    for (int n = 1; n <= count; ++n) {
        const std::string& text = objects[static_cast<std::size_t>(n - 1)];
        if (packed && n >= first_node && n <= last_node) {
            // Nodes are appended in rising order without gaps, so the distance to the first one is
            // the index.
            index[static_cast<std::size_t>(n)] = n - first_node;
            pairs += std::to_string(n) + " " + std::to_string(members.size()) + " ";
            members += text + "\n";
            continue;
        }
        at[static_cast<std::size_t>(n)] = pdf.size();
        pdf += hostile_header(n, form) + "\n" + text + "\nendobj\n";
    }
    // /Prev into the catalog's text.
    const std::string prev =
        damage == table_damage::prev_to_garbage ? " /Prev " + std::to_string(at[1] + 12) : "";
    if (!packed) {
        const std::size_t table = pdf.size();
        pdf += "xref\n0 " + std::to_string(count + 1) + "\n0000000000 65535 f \n";
        char entry[32];
        for (int n = 1; n <= count; ++n) {
            // Ten digits, five digits, the letter, the blanks and the line end make the 20 bytes
            // that a classic table's entry must have.
            std::snprintf(entry, sizeof entry, "%010zu 00000 n \n", at[static_cast<std::size_t>(n)] - shift);
            pdf += entry;
        }
        pdf += "trailer\n<< /Size " + std::to_string(count + 1) + " /Root 1 0 R" + prev + " >>\nstartxref\n" +
               std::to_string(table) + "\n%%EOF\n";
        return pdf;
    }
    pairs += "\n";
    const int member_count = last_node - first_node + 1;
    // The pairs are deflated together with the members, and First still counts the bytes as they
    // are after inflating.
    const std::string data =
        form == hostile_form::stream_string_filtered ? deflated(pairs + members) : pairs + members;
    at[static_cast<std::size_t>(stream_number)] = pdf.size();
    pdf += std::to_string(stream_number) + " 0 obj\n<< " +
           object_stream_entries(form, member_count, pairs.size()) + " /Length " +
           std::to_string(data.size()) + " >>\nstream\n" + data + "\nendstream\nendobj\n";
    at[static_cast<std::size_t>(xref_number)] = pdf.size();
    std::string rows;
    auto row = [&rows](int type, std::size_t field2, int field3) {
        add_xref_stream_row(rows, type, field2, field3);
    };
    for (int n = 0; n <= xref_number; ++n) {
        const auto i = static_cast<std::size_t>(n);
        if (n == 0)
            row(0, 0, 65535);
        else if (index[i] >= 0)
            row(2, static_cast<std::size_t>(stream_number), index[i]);
        else
            row(1, at[i] - shift, 0);
    }
    pdf += std::to_string(xref_number) + " 0 obj\n<< /Type /XRef /Size " + std::to_string(xref_number + 1) +
           " /W [1 4 2] /Root 1 0 R" + prev + " /Length " + std::to_string(rows.size()) + " >>\nstream\n" +
           rows + "\nendstream\nendobj\nstartxref\n" +
           std::to_string(at[static_cast<std::size_t>(xref_number)]) + "\n%%EOF\n";
    return pdf;
}

const char* field_damage_name(field_damage damage) {
    switch (damage) {
        case field_damage::stray_bytes:
            return "stray bytes";
        case field_damage::unclosed_kids:
            return "an unclosed Kids array";
        case field_damage::unclosed_dictionary:
            return "an unclosed dictionary";
        case field_damage::missing_endobj:
            return "a missing endobj";
        case field_damage::xref_generation:
            return "a table entry of generation 1";
        case field_damage::xref_offset:
            return "a table entry a few bytes off";
        case field_damage::other_header:
            return "a header of another number";
        case field_damage::missing_from_xref:
            return "a table entry that is free";
        case field_damage::stream:
            return "a stream for a field";
        case field_damage::comment_after_key:
            return "a comment where a value belongs";
    }
    return "?";
}

// Damages the one field at `level`, counted from 0 at the top. The level must be below `levels`,
// since the object after the last field is the widget, which has no Kids to work on.
std::string damaged_field_tree_pdf(int levels, field_damage damage, int level, bool parents) {
    std::vector<std::string> objects =
        doubled_tree_objects(levels, " /AcroForm << /Fields [4 0 R] >>", parents);
    const int number = 4 + level;
    // Refers into the vector, so nothing may be added to objects while it is used.
    std::string& field = objects[static_cast<size_t>(number - 1)];
    const size_t kids = field.find("/Kids [");
    switch (damage) {
        case field_damage::stray_bytes:
            // With a Parent the bytes go right behind its reference, before the Kids key.
            if (parents && level > 0)
                field.insert(field.find(" /Kids"), " @#!x");
            else
                field.insert(field.find(' ', kids + 8) + 4, " @#!x");  // between the two kids
            break;
        case field_damage::unclosed_kids:
            // Kids is the field's last entry, so the last bracket is the one that closes it.
            field.erase(field.rfind(']'), 1);
            break;
        case field_damage::unclosed_dictionary:
            field.erase(field.rfind(">>"), 2);
            break;
        case field_damage::stream:
            // Strips the outer "<< " and " >>", 3 characters each, because stream_object puts its
            // own dictionary around the entries.
            field = stream_object(field.substr(3, field.size() - 6), "");
            break;
        case field_damage::comment_after_key:
            // The % starts a comment that swallows the rest of the line: the array and the
            // dictionary's closing marks.
            field.replace(kids, 5, "/Kid%s");
            break;
        default:
            break;
    }
    // Each damage of the cross-reference table or the object's frame keeps
    // every offset: bytes are replaced in place.
    quenz_test::pdf_writer writer;
    uint64_t at = 0;
    for (size_t i = 0; i < objects.size(); ++i) {
        const bool damaged = static_cast<int>(i + 1) == number;
        // For xref_generation the writer is given generation 1, and the header is set back to 0
        // below, so that the table and the object disagree.
        const uint64_t offset =
            writer.object(i + 1, objects[i], damaged && damage == field_damage::xref_generation ? 1 : 0);
        if (damaged) at = offset;
    }
    const uint64_t table = writer.classic("/Root 1 0 R");
    std::string pdf = writer.finish(table);
    const size_t head = std::to_string(number).size() + 1;  // "N " before the generation
    // Skips "xref" and its line end (5), the line "0 N" (the digits of N and 3 more) and 20 bytes
    // per entry, entry 0 included. With 11 objects N is 12, so object 5 has its entry at table + 5
    // + 2 + 3 + 100.
    const size_t line =
        table + 5 + std::to_string(objects.size() + 1).size() + 3 + 20 * static_cast<size_t>(number);
    char entry[16];
    switch (damage) {
        case field_damage::xref_generation:
            pdf[at + head] = '0';  // "N 0 obj" where the table says generation 1
            break;
        case field_damage::missing_endobj:
            pdf.replace(pdf.find("endobj", at), 6, "      ");
            break;
        case field_damage::xref_offset:
            std::snprintf(entry, sizeof entry, "%010llu", static_cast<unsigned long long>(at - 3));
            pdf.replace(line, 10, entry);
            break;
        case field_damage::missing_from_xref:
            // 18 of the entry's 20 bytes; the last two, its line end, stay.
            pdf.replace(line, 18, "0000000000 00000 f");
            break;
        case field_damage::other_header:
            // Changes the first digit only, so the length stays: object 10 gets the header of 20.
            pdf[at] = pdf[at] == '9' ? '8' : static_cast<char>(pdf[at] + 1);  // "5 0 obj" becomes "6 0 obj"
            break;
        default:
            break;
    }
    return pdf;
}

namespace {

std::string ref_to(int number) {
    return std::to_string(number) + " 0 R";
}

// The number bar of several_pages_objects' page `index`, as content.
std::string number_bar(int index) {
    // Sits 10 points below the top edge (822 + 10 = 832 of 842) and is 5 points wider per page: 5
    // on the first page, 20 on the fourth. Index 118 fills the 595 points of width, so widths are
    // distinct up to there.
    return "0 g 0 822 " + std::to_string(5 * (index + 1)) + " 10 re f\n";
}
const char* const kHonestSquare = "1 0 0 rg 100 642 100 100 re f\n";

// One page of a document of several: entries of its dictionary, its
// content (the number bar comes first), and references to content streams
// drawn after it.
struct page_text {
    // Appended directly after the Contents entry, which is why the callers start it with a blank.
    std::string entries;
    std::string content;
    // When not empty, the page's Contents becomes an array of its own stream and these references,
    // drawn in that order.
    std::string more_contents = "";
};

// The objects of a document of pages.size() pages: the catalog (1, with
// `catalog_entries`), the page tree (2), `shared` as objects 3 .., then
// each page and its content. `page_numbers` receives the pages' object
// numbers.
std::vector<std::string> several_pages_objects(const std::string& catalog_entries,
                                               const std::vector<std::string>& shared,
                                               const std::vector<page_text>& pages,
                                               std::vector<int>* page_numbers = nullptr) {
    std::vector<std::string> objects = {"<< /Type /Catalog /Pages 2 0 R" + catalog_entries + " >>", ""};
    objects.insert(objects.end(), shared.begin(), shared.end());
    std::string kids;
    for (std::size_t i = 0; i < pages.size(); ++i) {
        // The list's next position plus one is the next object number, and the page's content
        // comes right after it. With one shared object the first page is 4, its content 5 and the
        // second page 6.
        const int page = static_cast<int>(objects.size()) + 1;
        kids += (kids.empty() ? "" : " ") + ref_to(page);
        if (page_numbers != nullptr) page_numbers->push_back(page);
        const std::string contents = pages[i].more_contents.empty()
                                         ? ref_to(page + 1)
                                         : "[" + ref_to(page + 1) + " " + pages[i].more_contents + "]";
        objects.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Contents " + contents +
                          pages[i].entries + " >>");
        objects.push_back(stream_object("", number_bar(static_cast<int>(i)) + pages[i].content));
    }
    // Fills the place held free for object 2, now that the pages' numbers are known.
    objects[1] = "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages.size()) + " >>";
    return objects;
}

// `pages` honest pages, page `costly` given `entries` and `content`
// instead of the red square.
std::vector<page_text> honest_pages_but(int pages, int costly, const std::string& entries,
                                        const std::string& content) {
    // A `costly` outside the range, such as -1, replaces nothing and leaves every page honest.
    std::vector<page_text> result(static_cast<std::size_t>(pages), page_text{"", kHonestSquare});
    if (costly >= 0 && costly < pages) result[static_cast<std::size_t>(costly)] = {entries, content};
    return result;
}

// The objects as a file whose objects `first_packed` .. `last_packed` lie
// in one deflated object stream, the others plain, all listed by a
// cross-reference stream, as writers that compress do.
std::string object_stream_pdf(const std::vector<std::string>& objects, int first_packed, int last_packed) {
    // The packed range must hold no streams, as an object stream may not contain them, and must
    // lie within 1 .. count, since N is computed from its ends.
    const int count = static_cast<int>(objects.size());
    const int stream_number = count + 1, xref_number = count + 2;
    std::string pdf = "%PDF-1.7\n%\xE2\xE3\xCF\xD3\n";
    std::vector<std::size_t> at(static_cast<std::size_t>(xref_number) + 1, 0);
    std::string pairs, members;
    for (int n = 1; n <= count; ++n) {
        const std::string& text = objects[static_cast<std::size_t>(n - 1)];
        if (n >= first_packed && n <= last_packed) {
            pairs += std::to_string(n) + " " + std::to_string(members.size()) + " ";
            members += text + "\n";
            continue;
        }
        at[static_cast<std::size_t>(n)] = pdf.size();
        pdf += std::to_string(n) + " 0 obj\n" + text + "\nendobj\n";
    }
    pairs += "\n";
    const std::string data = deflated(pairs + members);
    at[static_cast<std::size_t>(stream_number)] = pdf.size();
    pdf += std::to_string(stream_number) + " 0 obj\n<< /Type /ObjStm /N " +
           std::to_string(last_packed - first_packed + 1) + " /First " + std::to_string(pairs.size()) +
           " /Filter /FlateDecode /Length " + std::to_string(data.size()) + " >>\nstream\n" + data +
           "\nendstream\nendobj\n";
    at[static_cast<std::size_t>(xref_number)] = pdf.size();
    std::string rows;
    for (int n = 0; n <= xref_number; ++n) {
        if (n == 0)
            add_xref_stream_row(rows, 0, 0, 65535);
        else if (n >= first_packed && n <= last_packed)
            add_xref_stream_row(rows, 2, static_cast<std::size_t>(stream_number), n - first_packed);
        else
            add_xref_stream_row(rows, 1, at[static_cast<std::size_t>(n)], 0);
    }
    pdf += std::to_string(xref_number) + " 0 obj\n<< /Type /XRef /Size " + std::to_string(xref_number + 1) +
           " /W [1 4 2] /Root 1 0 R /Length " + std::to_string(rows.size()) + " >>\nstream\n" + rows +
           "\nendstream\nendobj\nstartxref\n" + std::to_string(at[static_cast<std::size_t>(xref_number)]) +
           "\n%%EOF\n";
    return pdf;
}

const char* const kBlueSquare = "0 0 1 rg 300 442 100 100 re f";

std::string draws_of(const std::string& content, int draws) {
    std::string result;
    for (int i = 0; i < draws; ++i) result += content;
    return result;
}

// `count` bytes `byte` and then `tail`, deflated in a few milliseconds
// however long the run: after a full flush the compressor starts afresh,
// so every further chunk of the run deflates to the same bytes, written
// again instead of compressed again, and only the checksum at the end is
// computed for the whole.
std::string deflated_run(char byte, std::uint64_t count, const std::string& tail = "") {
    // One MiB, the unit in which the run is repeated.
    const std::vector<unsigned char> chunk(1 << 20, static_cast<unsigned char>(byte));
    z_stream z{};
    if (deflateInit(&z, Z_BEST_COMPRESSION) != Z_OK) return {};
    std::string out;
    auto feed = [&](const unsigned char* data, std::size_t size, int flush) {
        std::string piece;
        unsigned char buffer[1 << 16];
        z.next_in = const_cast<unsigned char*>(data);
        z.avail_in = static_cast<uInt>(size);
        int status = Z_OK;
        // A full buffer means that zlib may hold more output, so the loop goes on until a call
        // leaves room or the stream ends.
        do {
            z.next_out = buffer;
            z.avail_out = sizeof buffer;
            status = deflate(&z, flush);
            piece.append(reinterpret_cast<char*>(buffer), sizeof buffer - z.avail_out);
        } while (z.avail_out == 0 && status != Z_STREAM_END);
        return piece;
    };
    // A run of 3.5 MiB gives 3 chunks and a rest of 524288 bytes.
    const std::uint64_t chunks = count / chunk.size();
    const std::size_t rest = static_cast<std::size_t>(count % chunk.size());
    // The first chunk's output also holds the zlib header, so it cannot serve as the piece to
    // repeat.
    if (chunks > 0) out += feed(chunk.data(), chunk.size(), Z_FULL_FLUSH);
    if (chunks > 1) {
        const std::string again = feed(chunk.data(), chunk.size(), Z_FULL_FLUSH);
        // Starts at 1, as the first chunk is already written: `again` is appended chunks - 1
        // times.
        for (std::uint64_t i = 1; i < chunks; ++i) out += again;
    }
    const std::string last = std::string(rest, byte) + tail;
    // Ends the stream, even when the rest and the tail are empty. The checksum that zlib writes
    // here covers what it was fed, not the repeated pieces, and is replaced below.
    out += feed(reinterpret_cast<const unsigned char*>(last.data()), last.size(), Z_FINISH);
    deflateEnd(&z);
    // The Adler-32 of the whole input, from that of one chunk by doubling.
    uLong whole = adler32(0L, Z_NULL, 0), unit = adler32(1L, chunk.data(), static_cast<uInt>(chunk.size()));
    z_off_t unit_length = static_cast<z_off_t>(chunk.size());
    // Goes through the bits of `chunks`, doubling the unit each time: for 5 chunks, binary 101, it
    // takes in 1 chunk and then 4. The order among them does not matter because the chunks are
    // alike.
    for (std::uint64_t n = chunks; n > 0; n >>= 1) {
        if (n & 1) whole = adler32_combine(whole, unit, unit_length);
        unit = adler32_combine(unit, unit, unit_length);
        unit_length *= 2;
    }
    // The last piece has to be combined last, since Adler-32 depends on the order of the bytes.
    whole = adler32_combine(
        whole, adler32(1L, reinterpret_cast<const Bytef*>(last.data()), static_cast<uInt>(last.size())),
        static_cast<z_off_t>(last.size()));
    // The checksum is the stream's last 4 bytes, highest byte first.
    for (int i = 0; i < 4; ++i)
        out[out.size() - 4 + static_cast<std::size_t>(i)] = static_cast<char>((whole >> (24 - 8 * i)) & 0xFF);
    return out;
}

}  // namespace

// The subtree has 2^levels paths to a node without kids and claims a Count of 0. The two honest
// pages are objects levels + 4 and levels + 6.
std::string empty_subtree_pdf(int levels, subtree_place place) {
    // Subtree nodes 3 .. levels + 3, the last without kids; the pages
    // after them.
    std::vector<std::string> subtree;
    for (int level = 0; level <= levels; ++level) {
        const int node = 3 + level;
        const std::string kids = level < levels ? ref_to(node + 1) + " " + ref_to(node + 1) : "";
        subtree.push_back("<< /Type /Pages /Parent " + ref_to(level == 0 ? 2 : node - 1) + " /Kids [" + kids +
                          "] /Count 0 >>");
    }
    std::vector<int> page;
    std::vector<std::string> objects =
        several_pages_objects("", subtree, honest_pages_but(2, -1, "", ""), &page);
    // several_pages_objects lists just the pages, so the root is written anew with the subtree
    // before or between them. The Count stays 2, as the subtree adds no page.
    objects[1] = "<< /Type /Pages /Kids [" +
                 (place == subtree_place::before_pages ? "3 0 R " + ref_to(page[0]) + " " + ref_to(page[1])
                                                       : ref_to(page[0]) + " 3 0 R " + ref_to(page[1])) +
                 "] /Count 2 >>";
    return build_pdf(objects);
}

// Places a doubling field tree on one page through its top widget. The form's Fields never list
// that tree: the catalog gets an AcroForm only with other_field, and it names the honest field
// alone.
std::string later_widget_tree_pdf(int levels, int pages, int widget_page, bool in_object_stream,
                                  bool other_field) {
    // Fields 3 .. levels + 2, the first of them the widget on the page,
    // then the tree's lowest field (a text widget on no page's Annots).
    std::vector<std::string> shared;
    for (int level = 0; level < levels; ++level) {
        const int field = 3 + level;
        shared.push_back(std::string("<< ") +
                         (level == 0 ? "/Type /Annot /Subtype /Widget /Rect [0 0 9 9] " : "") + "/T (f" +
                         std::to_string(level) + ") /Kids [" + ref_to(field + 1) + " " + ref_to(field + 1) +
                         "] >>");
    }
    shared.push_back("<< /Type /Annot /Subtype /Widget /FT /Tx /T (leaf) /Rect [0 0 9 9] >>");
    // Taken before the honest field and its appearance are added, so the packed range ends with
    // the tree and leaves the appearance, a stream, outside.
    const int last_field = 2 + static_cast<int>(shared.size());
    std::string catalog;
    std::vector<page_text> texts = honest_pages_but(pages, widget_page, " /Annots [3 0 R]", kBlueSquare);
    // The honest field needs a page other than the widget's, hence at least two pages.
    if (other_field && pages > 1) {
        // The honest field and its appearance.
        const int field = last_field + 1;
        shared.push_back(
            "<< /Type /Annot /Subtype /Widget /FT /Tx /T (other) /F 4 /Rect [450 642 550 742] "
            "/AP << /N " +
            ref_to(field + 1) + " >> >>");
        shared.push_back(
            stream_object("/Type /XObject /Subtype /Form /BBox [0 0 100 100]", "0 1 0 rg 0 0 100 100 re f"));
        catalog = " /AcroForm << /Fields [" + ref_to(field) + "] >>";
        // Takes the first page unless the widget is there, and then the second. The page keeps its
        // red square.
        texts[widget_page == 0 ? 1 : 0].entries = " /Annots [" + ref_to(field) + "]";
    }
    const std::vector<std::string> objects = several_pages_objects(catalog, shared, texts);
    return in_object_stream ? object_stream_pdf(objects, 3, last_field) : build_pdf(objects);
}

const char* doubled_content_name(doubled_content kind) {
    switch (kind) {
        case doubled_content::forms:
            return "form XObjects";
        case doubled_content::type3:
            return "Type3 glyphs";
        case doubled_content::patterns:
            return "tiling patterns";
    }
    return "?";
}

// One object per level, but the blue square at the bottom is painted 2^levels times when each
// reference is followed. The repeated paint lands on the same place, so the picture does not
// depend on levels. The other pages stay honest.
std::string doubled_content_pdf(doubled_content kind, int levels, int pages, int costly_page) {
    // From object 3 on (Type3 fonts from 5), the top level (what the page
    // draws) to the lowest, which paints the blue square; each other level
    // draws the next twice.
    std::vector<std::string> shared;
    std::string entries, content;
    for (int level = 0; level <= levels; ++level) {
        const bool lowest = level == levels;
        switch (kind) {
            case doubled_content::forms:
                shared.push_back(stream_object(
                    "/Type /XObject /Subtype /Form /BBox [0 0 595 842]" +
                        (lowest ? std::string()
                                : " /Resources << /XObject << /X " + ref_to(4 + level) + " >> >>"),
                    lowest ? kBlueSquare : "/X Do /X Do"));
                entries = " /Resources << /XObject << /X 3 0 R >> >>";
                content = "/X Do\n";
                break;
            case doubled_content::type3: {
                // Font 5 + k has one glyph "a", 1000 units square with no
                // advance, so that it lands on itself when shown twice. Its
                // procedure (object 3, the same for every font but the
                // lowest) shows the "a" of the font its resources name: the
                // next one. Colored (d0), the glyph is drawn every time,
                // never kept as a picture.
                if (level == 0) {
                    // Pushed once, before the first font: object 3 shows the next font's glyph
                    // twice, object 4 paints the square. That is why the fonts start at 5.
                    shared.push_back(stream_object("", "0 0 d0 BT /T 1000 Tf (aa) Tj ET"));
                    shared.push_back(stream_object("", "0 0 d0 0 0 1 rg 0 0 1000 1000 re f"));
                }
                // The matrix makes 1000 units one unit of text size, so text at size 1000 inside a
                // glyph fills the glyph's whole square again, level after level. At the page's
                // size of 100 it measures 100 points.
                shared.push_back(
                    "<< /Type /Font /Subtype /Type3 /FontBBox [0 0 1000 1000] " +
                    std::string("/FontMatrix [.001 0 0 .001 0 0] /CharProcs << /a ") +
                    (lowest ? "4 0 R" : "3 0 R") +
                    " >> /Encoding << /Differences [97 /a] >> /FirstChar 97 /LastChar 97 /Widths [0]" +
                    (lowest ? "" : " /Resources << /Font << /T " + ref_to(6 + level) + " >> >>") + " >>");
                entries = " /Resources << /Font << /T 5 0 R >> >>";
                content = "BT /T 100 Tf 300 442 Td (a) Tj ET\n";
                break;
            }
            case doubled_content::patterns:
                // Cells of 100 x 100 points, the top pattern's one cell on
                // the blue square.
                shared.push_back(stream_object(
                    "/Type /Pattern /PatternType 1 /PaintType 1 /TilingType 1 /BBox [0 0 100 100] /XStep 100 "
                    "/YStep 100" +
                        std::string(level == 0 ? " /Matrix [1 0 0 1 300 442]" : "") +
                        (lowest ? std::string(" /Resources << >>")
                                : " /Resources << /Pattern << /P " + ref_to(4 + level) + " >> >>"),
                    lowest ? "0 0 1 rg 0 0 100 100 re f"
                           : "/Pattern cs /P scn 0 0 100 100 re f 0 0 100 100 re f"));
                // The page fills exactly the cell that the top pattern's matrix moves to 300, 442,
                // so one cell is painted rather than several.
                entries = " /Resources << /Pattern << /P 3 0 R >> >>";
                content = "/Pattern cs /P scn 300 442 100 100 re f\n";
                break;
        }
    }
    return build_pdf(
        several_pages_objects("", shared, honest_pages_but(pages, costly_page, entries, content)));
}

namespace {

// image_bomb_pdf's document; the image's bytes written as hexadecimal text
// where `hex` says so.
std::string image_pdf(int side, bool hex, int draws, int pages, int costly_page) {
    // Widened before multiplying: a side of 65536 gives 2^32, more than a 32-bit int holds.
    const std::uint64_t bytes = static_cast<std::uint64_t>(side) * side;
    // Hexadecimal text takes two characters a byte and ends with ">". The run is deflated a second
    // time because its deflated form is itself a repetition that shrinks well.
    const std::string data =
        hex ? deflated(deflated_run('0', 2 * bytes, ">")) : deflated(deflated_run(0, bytes));
    // The palette has a single colour, blue, at index 0, so a run of zero bytes is a blue picture.
    // The filters are listed in the order of decoding, the reverse of how the data was made.
    const std::string image =
        "<< /Type /XObject /Subtype /Image /Width " + std::to_string(side) + " /Height " +
        std::to_string(side) + " /ColorSpace [/Indexed /DeviceRGB 0 <0000FF>] /BitsPerComponent 8 /Filter " +
        (hex ? "[/FlateDecode /FlateDecode /ASCIIHexDecode]" : "[/FlateDecode /FlateDecode]") + " /Length " +
        std::to_string(data.size()) + " >>\nstream\n" + data + "\nendstream";
    // The image is object 3 and is drawn `draws` times over the same 100 x 100 points.
    return build_pdf(several_pages_objects(
        "", {image},
        honest_pages_but(pages, costly_page, " /Resources << /XObject << /Im 3 0 R >> >>",
                         draws_of("q 100 0 0 100 300 442 cm /Im Do Q\n", draws))));
}

}  // namespace

std::string image_bomb_pdf(int side, int draws, int pages, int costly_page) {
    return image_pdf(side, false, draws, pages, costly_page);
}

std::string hex_image_bomb_pdf(int side, int pages, int costly_page) {
    return image_pdf(side, true, 1, pages, costly_page);
}

// The costly page draws its number bar and then object 3: the blanks, followed by the blue square.
// A reader has to get through the whole run before it finds the square.
std::string inflating_content_pdf(std::uint64_t blanks, int pages, int costly_page) {
    // Deflated twice: a few KB however many blanks.
    const std::string data = deflated(deflated_run(' ', blanks, kBlueSquare));
    std::vector<page_text> texts = honest_pages_but(pages, costly_page, "", "");
    if (costly_page >= 0 && costly_page < pages)
        texts[static_cast<std::size_t>(costly_page)].more_contents = "3 0 R";
    return build_pdf(
        several_pages_objects("",
                              {"<< /Filter [/FlateDecode /FlateDecode] /Length " +
                               std::to_string(data.size()) + " >>\nstream\n" + data + "\nendstream"},
                              texts));
}

// The annotation's appearance covers exactly the green square of the page's content, 150 x 150
// points at 100, 600. The colour there tells whether the annotation was drawn.
std::string flagged_annotation_pdf(flagged_kind kind, const std::string& flags, bool indirect,
                                   const std::string& page_entries) {
    // No flags leave the F entry out. With `indirect` the entry refers to object 8, which then
    // holds the value itself.
    const std::string f = flags.empty() ? "" : indirect ? " /F 8 0 R" : " /F " + flags;
    const std::string place = " /Rect [100 600 250 750] /P 3 0 R /AP << /N 5 0 R >>";
    std::string catalog = "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [4 0 R] /SigFlags 3 >> >>";
    // Object 7 changes its role with the kind: the signature's value, the parent field, or null
    // when it is not needed.
    std::string annotation, seventh;
    switch (kind) {
        case flagged_kind::signature_widget:
            annotation = "<< /Type /Annot /Subtype /Widget /FT /Sig /T (amount)" + f + place + " /V 7 0 R >>";
            seventh =
                "<< /Type /DocTimeStamp /Filter /Adobe.PPKLite /SubFilter /ETSI.RFC3161 "
                "/ByteRange [0 0 0 0] /Contents <" +
                std::string(128, '0') + "> >>";
            break;
        // Type, name and value are in the parent, object 7, which the form lists. The widget holds
        // none of them and has to inherit them.
        case flagged_kind::field_kid_widget:
            catalog = "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [7 0 R] >> >>";
            annotation = "<< /Type /Annot /Subtype /Widget /Parent 7 0 R" + f + place + " >>";
            seventh = "<< /FT /Tx /T (amount) /V (100) /Kids [4 0 R] >>";
            break;
        // A plain annotation, so the catalog has no form.
        case flagged_kind::square:
            catalog = "<< /Type /Catalog /Pages 2 0 R >>";
            annotation = "<< /Type /Annot /Subtype /Square" + f + place + " >>";
            seventh = "null";
            break;
    }
    return build_pdf({
        catalog,
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Contents 6 0 R /Annots [4 0 R] " +
            page_entries + " >>",
        annotation,
        stream_object("/Type /XObject /Subtype /Form /BBox [0 0 150 150]", "0.8 0.2 0.6 rg 0 0 150 150 re f"),
        stream_object("", "0 1 0 rg 100 600 150 150 re f"),
        seventh,
        indirect ? flags : "null",
    });
}

// One line in a simple font and one in a composite font, whose encoding takes 16-bit codes: the
// four bytes in <4E2D6587> are two characters. Neither font is embedded, so the reader has to
// supply the glyphs, and the exact picture depends on the fonts it finds.
std::string text_pdf() {
    return build_pdf({
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 100] /Contents 4 0 R "
        "/Resources << /Font << /F1 5 0 R /F2 6 0 R >> >> >>",
        stream_object("",
                      "BT /F1 40 Tf 20 40 Td (Seal 2024) Tj ET\n"
                      "BT /F2 20 Tf 20 10 Td <4E2D6587> Tj ET\n"),
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
        "<< /Type /Font /Subtype /Type0 /BaseFont /SimSun /Encoding /UniGB-UCS2-H "
        "/DescendantFonts [<< /Type /Font /Subtype /CIDFontType0 /BaseFont /SimSun "
        "/CIDSystemInfo << /Registry (Adobe) /Ordering (GB1) /Supplement 2 >> "
        "/FontDescriptor << /Type /FontDescriptor /FontName /SimSun /Flags 6 /FontBBox [0 -141 1000 859] "
        "/ItalicAngle 0 /Ascent 859 /Descent -141 /CapHeight 700 /StemV 80 >> >>] >>",
    });
}

// Three scripts hang on three events: opening the document, opening the page and closing it. Their
// texts differ, so an alert tells which event ran. The backslashes escape the parentheses inside a
// PDF string, and the script itself has none.
std::string script_alert_pdf() {
    return build_pdf({
        "<< /Type /Catalog /Pages 2 0 R /OpenAction << /S /JavaScript /JS (app.alert\\('document open'\\);) "
        ">> >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 4 0 R "
        "/AA << /O << /S /JavaScript /JS (app.alert\\('page open'\\);) >> /C << /S /JavaScript /JS "
        "(app.alert\\('page close'\\);) >> >> >>",
        stream_object("", "1 0 0 rg 0 0 100 100 re f\n"),
    });
}

// Replaces an existing file. A file that cannot be opened leaves the stream in a failed state, so
// the single test at the end covers opening as well as writing.
bool write_file(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}

// A file that cannot be opened gives an empty string, the same as an empty file.
std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Goes through two files with fixed names in dir, which must exist; a later call with the same dir
// overwrites them. Returns an empty string when writing or qpdf fails.
std::string qpdf_encrypt(const std::string& plain, const std::string& user_password, const std::string& dir,
                         const std::string& options) {
    const std::string in = dir + "/plain.pdf";
    const std::string out = dir + "/encrypted.pdf";
    if (!write_file(in, plain)) return {};
    // The password and the paths stand in single quotes for the shell, so they must not contain
    // one. options is unquoted so that it can hold several arguments.
    const std::string command = "qpdf " + options + " --encrypt '" + user_password +
                                "' owner-secret 256 -- '" + in + "' '" + out + "'";
    // qpdf also exits with a status other than 0 when it merely warns, and that counts as failure
    // here.
    if (std::system(command.c_str()) != 0) return {};
    return read_file(out);
}

}  // namespace docrender_test
