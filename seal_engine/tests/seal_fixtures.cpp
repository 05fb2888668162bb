/*
 * Builds the small PDFs and bitmaps that the seal tests feed in, and reads sealed or rendered
 * results back. The PDF builders leave a signature dictionary with blank room for its byte range
 * and its value; last_signature later finds that room from the numbers in the file, and
 * with_last_signature_value and with_revision_end use those offsets to edit a document in place.
 * Rendering goes through the external pdftoppm tool into a raster, whose pixels are compared with
 * a tolerance. The edits keep the length of what they overwrite, because the PDF's own offsets
 * depend on it.
 */
#include "seal_fixtures.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <regex>

#include "test_support.h"

namespace seal_test {

// The page tree and page dictionaries stay open until the object list is made, so that MediaBox
// and Rotate can go either on the page or on its parent, from which the page inherits them. The
// order of the list matters: the references expect the catalog, page tree, page and content as
// objects 1 to 4.
std::string one_page_pdf(const page_spec& spec) {
    std::string pages = "<< /Type /Pages /Kids [3 0 R] /Count 1";
    std::string page = "<< /Type /Page /Parent 2 0 R /Contents 4 0 R /Resources << >>";
    (spec.inherit_media_box ? pages : page) += " /MediaBox " + spec.media_box;
    if (spec.rotate != 0) (spec.inherit_rotate ? pages : page) += " /Rotate " + std::to_string(spec.rotate);
    std::vector<std::string> objects = {"<< /Type /Catalog /Pages 2 0 R >>", pages + " >>", page + " >>",
                                        "<< /Length 0 >>\nstream\n\nendstream"};
    // Nothing refers to this fifth object; it only makes the file bigger.
    if (!spec.filler.empty())
        objects.push_back("<< /Length " + std::to_string(spec.filler.size()) + " >>\nstream\n" + spec.filler +
                          "\nendstream");
    return build_pdf(objects);
}

// Paints four quadrants from 0xRRGGBB colours. With an odd size the middle row or column belongs
// to the bottom or right half: for height 3, height / 2 is 1, so row 0 alone is top.
std::string bmp(int width, int height, uint32_t top_left, uint32_t top_right, uint32_t bottom_left,
                uint32_t bottom_right) {
    // BMP rows are padded to a multiple of 4 bytes: width 5 needs 15 bytes and gets 16.
    const int row = (width * 3 + 3) / 4 * 4;
    const uint32_t data_size = static_cast<uint32_t>(row * height);
    std::string out;
    auto u16 = [&](uint32_t v) {
        out.push_back(static_cast<char>(v & 0xFF));
        out.push_back(static_cast<char>((v >> 8) & 0xFF));
    };
    auto u32 = [&](uint32_t v) {
        u16(v & 0xFFFF);
        u16(v >> 16);
    };
    out += "BM";
    // The pixels start after a 14-byte file header and a 40-byte info header, hence 54 here and as
    // the data offset below. A 4 by 4 picture has rows of 12 bytes, 48 bytes of data and a file
    // size of 102.
    u32(54 + data_size);
    u32(0);
    u32(54);
    u32(40);
    u32(static_cast<uint32_t>(width));
    u32(static_cast<uint32_t>(height));  // positive: rows bottom-up
    u16(1);
    u16(24);
    u32(0);
    u32(data_size);
    u32(2835);  // 72 dpi in pixels per metre
    u32(2835);
    u32(0);
    u32(0);
    for (int y = height - 1; y >= 0; --y) {  // the bottom row first
        std::string line;
        for (int x = 0; x < width; ++x) {
            const bool top = y < height / 2, left = x < width / 2;
            const uint32_t c = top ? (left ? top_left : top_right) : (left ? bottom_left : bottom_right);
            line.push_back(static_cast<char>(c & 0xFF));          // blue
            line.push_back(static_cast<char>((c >> 8) & 0xFF));   // green
            line.push_back(static_cast<char>((c >> 16) & 0xFF));  // red
        }
        line.resize(static_cast<size_t>(row), '\0');
        out += line;
    }
    return out;
}

// Outside the picture the answer is 0xFFFFFFFF, which no real pixel can equal since its top byte
// is 0. near() relies on this to refuse such a point whatever the colour.
uint32_t raster::at(int x, int y) const {
    if (x < 0 || y < 0 || x >= width || y >= height) return 0xFFFFFFFF;
    const size_t i = (static_cast<size_t>(y) * width + x) * 3;
    return (uint32_t(rgb[i]) << 16) | (uint32_t(rgb[i + 1]) << 8) | rgb[i + 2];
}

// At 72 dpi one pixel is one PDF point, so page coordinates can be used as pixel coordinates, with
// y counted from the top. A failed run or an unexpected format gives an empty raster. The picture
// is always render.ppm in work_dir, so a later call overwrites it.
raster render_page(const std::string& pdf_path, int page, const std::string& work_dir) {
    raster r;
    const std::string prefix = work_dir + "/render";
    const std::string cmd = "pdftoppm -r 72 -f " + std::to_string(page) + " -l " + std::to_string(page) +
                            " -singlefile " + quenz::test::quote(pdf_path) + " " + quenz::test::quote(prefix);
    if (quenz::test::run(cmd + " 2>/dev/null").status != 0) return r;
    const std::string ppm = quenz::test::read_file(prefix + ".ppm");
    // P6, width, height, maxval, one white-space byte, then the pixels.
    int fields = 0;
    size_t pos = 0;
    long values[4] = {0, 0, 0, 0};
    while (fields < 4 && pos < ppm.size()) {
        while (pos < ppm.size() && std::isspace(static_cast<unsigned char>(ppm[pos]))) ++pos;
        if (pos < ppm.size() && ppm[pos] == '#') {
            while (pos < ppm.size() && ppm[pos] != '\n') ++pos;
            continue;
        }
        const size_t start = pos;
        while (pos < ppm.size() && !std::isspace(static_cast<unsigned char>(ppm[pos]))) ++pos;
        const std::string word = ppm.substr(start, pos - start);
        if (fields == 0 && word != "P6") return r;
        if (fields > 0) values[fields] = std::strtol(word.c_str(), nullptr, 10);
        ++fields;
    }
    // Exactly one byte is skipped: the first pixel bytes may themselves look like white space.
    ++pos;
    r.width = static_cast<int>(values[1]);
    r.height = static_cast<int>(values[2]);
    const size_t bytes = static_cast<size_t>(r.width) * r.height * 3;
    // A header cut short leaves the maxval at 0 and ends here too. A fresh raster is returned
    // because r already carries the width and height.
    if (values[3] != 255 || ppm.size() < pos + bytes) return raster();
    r.rgb.assign(ppm.begin() + static_cast<long>(pos), ppm.begin() + static_cast<long>(pos + bytes));
    return r;
}

bool near(uint32_t pixel, uint32_t colour) {
    if (pixel == 0xFFFFFFFF) return false;
    for (int shift : {16, 8, 0}) {
        const int a = (pixel >> shift) & 0xFF, b = (colour >> shift) & 0xFF;
        // A channel may differ by up to 48: 0xCF still matches 0xFF, 0xCE does not.
        if (std::abs(a - b) > 48) return false;
    }
    return true;
}

// Fills the result in stages: the range once four numbers are read, the signed bytes once they fit
// the file, the DER last. A caller can therefore get a range with an empty der.
signature_parts last_signature(const std::string& pdf) {
    signature_parts parts;
    const size_t at = pdf.rfind("/ByteRange");
    if (at == std::string::npos) return parts;
    const size_t open = pdf.find('[', at), close = pdf.find(']', at);
    if (open == std::string::npos || close == std::string::npos || close < open) return parts;
    unsigned long long v[4];
    if (std::sscanf(pdf.substr(open + 1, close - open - 1).c_str(), "%llu %llu %llu %llu", &v[0], &v[1],
                    &v[2], &v[3]) != 4)
        return parts;
    for (int i = 0; i < 4; ++i) parts.range[i] = v[i];
    // The value's "<" is at v[1] and v[2] is just past its ">". For 0 100 110 50 the 8 hex digits
    // start at offset 101. A gap below 2 would make the length of the digits wrap.
    if (v[1] >= pdf.size() || v[2] + v[3] > pdf.size() || v[2] < v[1] + 2) return parts;
    parts.signed_bytes = pdf.substr(0, v[1]) + pdf.substr(v[2], v[3]);
    const std::string hex = pdf.substr(v[1] + 1, v[2] - v[1] - 2);
    std::string bytes;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        bytes.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    // The DER's own length ends the value; zeros pad the rest.
    if (bytes.size() < 4 || static_cast<unsigned char>(bytes[0]) != 0x30) return parts;
    const unsigned char l = static_cast<unsigned char>(bytes[1]);
    size_t length = 0, header = 2;
    if (l < 0x80) {
        length = l;
    } else {
        // In the long form the low 7 bits count the length bytes: 30 82 01 0A gives n = 2, header
        // = 4 and length = 266, so the DER takes 270 bytes.
        const int n = l & 0x7F;
        header += n;
        for (int i = 0; i < n; ++i) length = (length << 8) | static_cast<unsigned char>(bytes[2 + i]);
    }
    if (header + length <= bytes.size()) parts.der = bytes.substr(0, header + length);
    return parts;
}

// Names come in file order, and a field written again in a later revision appears again. Keys such
// as /Type do not match, as only white space may stand between /T and the parenthesis.
std::vector<std::string> field_names(const std::string& pdf) {
    std::vector<std::string> names;
    static const std::regex t(R"(/T\s*\(([^)]*)\))");
    for (auto it = std::sregex_iterator(pdf.begin(), pdf.end(), t); it != std::sregex_iterator(); ++it)
        names.push_back((*it)[1].str());
    return names;
}

// The 32 spaces are room for the three numbers still unknown, and each byte of the value takes two
// hex digits, so 16384 bytes need 32768 zeros.
std::string signature_dictionary_placeholder(const std::string& sub_filter, const std::string& extra) {
    constexpr size_t kCapacity = 16384;
    return "<< /Type /Sig /Filter /Adobe.PPKLite /SubFilter /" + sub_filter + " " + extra +
           " /ByteRange [0 " + std::string(32, ' ') + "] /Contents <" + std::string(2 * kCapacity, '0') +
           "> >>";
}

// Object 5 is both the form field and the page's widget, and its /V points to the signature
// dictionary, which must stay sixth in the list.
std::string signature_placeholder_pdf(const std::string& sub_filter, const std::string& extra) {
    return framed_placeholder(build_pdf({
        "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [5 0 R] /SigFlags 3 >> >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R /Resources << >> /Annots [5 0 "
        "R] >>",
        "<< /Length 0 >>\nstream\n\nendstream",
        "<< /Type /Annot /Subtype /Widget /FT /Sig /T (Outside) /Rect [100 442 250 592] /F 4 /P 3 0 R /V 6 0 "
        "R >>",
        signature_dictionary_placeholder(sub_filter, extra),
    }));
}

// Ends inside the /Annots array, so that more annotations can be appended before the user closes
// it with "] >>".
const char* const pay_document::kPage =
    "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R /Resources << /Font << /F1 9 0 R "
    ">> "
    ">> /Annots [5 0 R 7 0 R 8 0 R";
const char* const pay_document::kFieldT =
    "/Type /Annot /Subtype /Widget /FT /Sig /T (T) /Rect [300 100 400 150] /F 4 /P 3 0 R";

// The arguments are spliced inside the open array and dictionaries, so they need a leading space,
// as in " 10 0 R". With permissions set, /Perms names object 6, the signature dictionary to which
// placeholder() then adds the matching DocMDP reference.
std::string pay_document::catalog(const std::string& fields, const std::string& fonts,
                                  const std::string& more) const {
    return "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [5 0 R 7 0 R 8 0 R" + fields +
           "] /SigFlags 3" + (need_appearances ? " /NeedAppearances true" : "") +
           " /DR << /Font << /Helv 9 0 R" + fonts + " >> >> >>" +
           (permissions.empty() ? "" : " /Perms << /DocMDP 6 0 R >>") + more + " >>";
}

std::string pay_document::docmdp(const std::string& permissions) {
    return "/Reference [<< /Type /SigRef /TransformMethod /DocMDP /TransformParams << /Type /TransformParams "
           "/P " +
           permissions + " /V /1.2 >> >>]";
}

// Field S holds the signature in object 6 and has an empty rectangle, while field T has no /V and
// so is still unsigned.
std::string pay_document::placeholder() const {
    quenz_test::pdf_writer w;
    w.object(1, catalog(""));
    w.object(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    w.object(3, std::string(kPage) + "] >>");
    w.object(4, quenz_test::stream_object("", "BT /F1 24 Tf 72 700 Td (Pay 100 EUR) Tj ET"));
    w.object(5, "<< /Type /Annot /Subtype /Widget /FT /Sig /T (S) /Rect [0 0 0 0] /F 4 /P 3 0 R /V 6 0 R >>");
    w.object(7, "<< " + std::string(kFieldT) + " >>");
    w.object(
        8,
        "<< /Type /Annot /Subtype /Widget /FT /Tx /T (Amount) /Rect [72 600 300 630] /F 4 /P 3 0 R /V (100 "
        "EUR) /DA (/F9 12 Tf 0 g) >>");
    w.object(9, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
    // Written last: the signature value's room ends the document.
    w.object(6, signature_dictionary_placeholder("adbe.pkcs7.detached",
                                                 permissions.empty() ? "" : docmdp(permissions)));
    return framed_placeholder(w.finish(w.classic("/Root 1 0 R")));
}

// Writes the DER as hex over the last signature's value and pads with zeros to the full room, so
// no offset moves. The result is empty when the digits do not fit.
std::string with_last_signature_value(const std::string& pdf, const std::string& der) {
    const signature_parts parts = last_signature(pdf);
    const size_t room = parts.range[2] - parts.range[1] - 2;
    std::string digits;
    for (unsigned char c : der) {
        char pair[3];
        std::snprintf(pair, sizeof pair, "%02X", c);
        digits += pair;
    }
    if (parts.range[1] == 0 || digits.size() > room) return "";
    digits.resize(room, '0');
    std::string out = pdf;
    out.replace(parts.range[1] + 1, room, digits);
    return out;
}

// Ends the file right after its last %%EOF plus eol, then recomputes the last range number so that
// the new ending is covered. With 0 100 110 50, one more byte at the end turns 50 into 51. The
// signed bytes change, so a signature value has to be made after this call.
std::string with_revision_end(const std::string& pdf, const std::string& eol) {
    std::string out = pdf.substr(0, pdf.rfind("%%EOF") + 5) + eol;
    const size_t at = out.rfind("/ByteRange");
    const size_t open = out.find('[', at), close = out.find(']', at);
    const signature_parts parts = last_signature(pdf);
    std::string numbers = "0 " + std::to_string(parts.range[1]) + " " + std::to_string(parts.range[2]) + " " +
                          std::to_string(out.size() - parts.range[2]);
    // Padding to the old width keeps the value and everything else behind the array at its offset.
    numbers.resize(close - open - 1, ' ');
    out.replace(open + 1, numbers.size(), numbers);
    return out;
}

}  // namespace seal_test
