// Pictures into image XObjects: the BMP layout and its refusals, GIF
// structure (two images, trailer, reserved bits, transparency, interlace,
// disposal), LZW decoding (the clear code first, KwKwK, codes above the
// next free one, a full table, stray bits, more or fewer pixels), and
// hostile sizes refused without the memory they claim.
#include "image/picture_builder.h"
#include "resident_memory.h"

namespace quenz::pdf::test {
namespace {

// Outcome of one conversion, as filled in by convert. After a negative rc both strings are empty,
// so tests assert rc before they look at dict or rgb.
struct converted {
    int rc;
    std::string dict;
    std::string rgb;
};

// Loads the picture into a fresh file object, then reads the image back through the public calls:
// the dictionary as text and the stream with its filters undone. Tests therefore compare pixels
// and not compressed bytes, which may vary.
converted convert(const std::string& picture) {
    file_ptr file(QuenzPdfNewPdfFile());
    input_stream_ptr in = memory_stream(picture);
    QuenzPdfObject_st* image = nullptr;
    converted c{QuenzPdfLoadImage(file.get(), in.get(), &image), "", ""};
    // Takes ownership at once, so the image is released on the early return as well as at the end.
    object_ptr held(image);
    if (c.rc < 0) return c;
    QuenzPdfObject_st* dict = nullptr;
    EXPECT_EQ(QuenzPdfObjectGetStreamDictionary(image, &dict), 0);
    object_ptr dict_held(dict);
    std::string w = written(dict);
    // Line breaks and tabs each become one space, so entries can be searched for on one line. Runs
    // are not merged, which is why the mask test below expects several spaces between numbers.
    for (char& ch : w)
        if (ch == '\n' || ch == '\t') ch = ' ';
    c.dict = w;
    uint8_t* data = nullptr;
    uint64_t length = 0;
    EXPECT_EQ(QuenzPdfObjectStreamDecodeAll(file.get(), image, &data, &length), 0);
    // The bytes are copied into the string before the buffer is freed.
    c.rgb = to_string(data, length);
    QuenzPdfFreeMemory(data);
    return c;
}

// Plain substring search, so entry must be spelled with the spacing that convert leaves.
bool has(const std::string& dict, const std::string& entry) {
    return dict.find(entry) != std::string::npos;
}

// ---- BMP ---------------------------------------------------------------------

TEST(Bmp, ThreeByTwoWithPaddedRows) {
    // File rows bottom-up: "b" row then "t" row, 9 bytes of BGR and 3 of padding.
    std::string bottom = std::string("\x01\x02\x03\x04\x05\x06\x07\x08\x09", 9) + "pad";
    std::string top = std::string("\x11\x12\x13\x14\x15\x16\x17\x18\x19", 9) + "pad";
    // Fields not set here keep their defaults, and the tests change just what they are about.
    bmp_fields f;
    f.width = 3;
    f.height = 2;
    std::string picture = bmp(f, bottom + top);
    // 54 bytes of headers and two rows of 12: 3 pixels of 3 bytes are 9, padded to a multiple of
    // 4.
    ASSERT_EQ(picture.size(), 78u);
    converted c = convert(picture);
    ASSERT_EQ(c.rc, 0);
    // Two changes of order at once: the last row in the file comes out first, and each BGR triple
    // is reversed, so 11 12 13 becomes 13 12 11. The padding must not show up.
    EXPECT_EQ(c.rgb,
              std::string("\x13\x12\x11\x16\x15\x14\x19\x18\x17\x03\x02\x01\x06\x05\x04\x09\x08\x07", 18));
    for (const char* entry : {"/Type /XObject", "/Subtype /Image", "/Width 3", "/Height 2",
                              "/ColorSpace /DeviceRGB", "/BitsPerComponent 8", "/Filter /FlateDecode"})
        EXPECT_TRUE(has(c.dict, entry)) << entry << " in " << c.dict;
    // Without decode parameters a reader applies no predictor, so the inflated data is the pixels
    // themselves.
    EXPECT_FALSE(has(c.dict, "/DecodeParms")) << c.dict;
    // The image size field may also say the pixel bytes exactly.
    f.image_size = 24;
    // 24 is two rows of 12, padding included.
    EXPECT_EQ(convert(bmp(f, bottom + top)).rc, 0);
}

// Starts from a picture that would be accepted and alters one property per row, so a refusal can
// be put down to that property. The expected code means that no handler claimed the picture, as
// opposed to QUENZ_PDF_E_BAD_BMP for one that was claimed and then found broken.
TEST(Bmp, LayoutsThatAreDeclined) {
    const std::string pixels(4, '\0');  // one pixel and its padding
    struct row {
        const char* what;
        bmp_fields f;
    };
    // Builds a field set from the defaults with one change applied, which keeps the table below to
    // the differences.
    auto with = [](auto change) {
        bmp_fields f;
        change(f);
        return f;
    };
    const row rows[] = {
        {"top-down rows", with([](bmp_fields& f) { f.height = -1; })},
        {"32 bits", with([](bmp_fields& f) { f.bits = 32; })},
        {"a palette", with([](bmp_fields& f) {
             // 1024 is 256 palette entries of 4 bytes, so the offset agrees with the colour count
             // and the palette itself is what gets declined.
             f.offset = 54 + 1024;
             f.bits = 8;
             f.colours = 256;
         })},
        {"colours used", with([](bmp_fields& f) { f.colours = 1; })},
        {"important colours", with([](bmp_fields& f) { f.important = 1; })},
        {"zero horizontal resolution", with([](bmp_fields& f) { f.x_resolution = 0; })},
        {"zero vertical resolution", with([](bmp_fields& f) { f.y_resolution = 0; })},
        {"negative resolution", with([](bmp_fields& f) { f.y_resolution = -72; })},
        {"compressed", with([](bmp_fields& f) { f.compression = 1; })},
        {"a larger information header", with([](bmp_fields& f) { f.info_size = 108; })},
        {"two planes", with([](bmp_fields& f) { f.planes = 2; })},
        {"reserved words", with([](bmp_fields& f) { f.reserved = 1; })},
        {"file size not the length", with([](bmp_fields& f) { f.file_size = 59; })},
        {"image size wrong", with([](bmp_fields& f) { f.image_size = 3; })},
        {"zero width", with([](bmp_fields& f) { f.width = 0; })},
        {"signature BA", with([](bmp_fields& f) { f.signature = "BA"; })},
    };
    // The pixel data is the same 4 bytes each time. With 54 bytes of headers the file is 58 long,
    // so a file size of 59 is off by one, and an image size of 3 leaves out the padding byte.
    for (const row& r : rows) EXPECT_EQ(convert(bmp(r.f, pixels)).rc, QUENZ_PDF_E_NO_IMAGE_HANDLER) << r.what;
    // The right signature with no header behind it, and then no bytes at all, are declined like
    // any unknown format.
    EXPECT_EQ(convert("BM").rc, QUENZ_PDF_E_NO_IMAGE_HANDLER);
    EXPECT_EQ(convert("").rc, QUENZ_PDF_E_NO_IMAGE_HANDLER);
}

// Here the header is acceptable and the amount of pixel data is not, so the BMP handler claims the
// picture and reports it as bad.
TEST(Bmp, RowsThatDoNotFillTheFileAndHostileWidths) {
    bmp_fields f;
    f.width = 2;  // 6 bytes of pixels, 8 with padding
    EXPECT_EQ(convert(bmp(f, std::string(8, '\0'))).rc, 0);
    // Surplus bytes are refused too: 12 where 8 are due. The next case has the 6 pixel bytes but
    // not the 2 of padding.
    EXPECT_EQ(convert(bmp(f, std::string(12, '\0'))).rc, QUENZ_PDF_E_BAD_BMP);
    EXPECT_EQ(convert(bmp(f, std::string(6, '\0'))).rc, QUENZ_PDF_E_BAD_BMP);
    // Width x 3 wraps to 2 in 32 bits: the 4 bytes of this file would pass
    // for the stride of a 6 GiB image.
    const quenz::test::resident_growth growth;
    f.width = 0x55555556;
    f.height = 1;
    EXPECT_EQ(convert(bmp(f, std::string(4, '\0'))).rc, QUENZ_PDF_E_BAD_BMP);
    // A row is 6,442,450,944 bytes with padding. Times the height that is about 1.38e19, more than
    // a signed 64-bit integer holds though still within an unsigned one.
    f.width = 0x7FFFFFFF;
    f.height = 0x7FFFFFFF;
    EXPECT_EQ(convert(bmp(f, std::string(4, '\0'))).rc, QUENZ_PDF_E_BAD_BMP);
    // The bound is 100 MiB of growth since the counter was made, far below what either width
    // claims.
    EXPECT_LT(growth.peak_kib(), 100 * 1024);
}

// Checks the three required pointers one at a time, then the order in which handlers are asked.
TEST(Image, ArgumentsAndDispatch) {
    file_ptr file(QuenzPdfNewPdfFile());
    input_stream_ptr in = memory_stream("GIF89a");
    QuenzPdfObject_st* image = nullptr;
    EXPECT_EQ(QuenzPdfLoadImage(nullptr, in.get(), &image), QUENZ_PDF_E_ARGUMENT);
    EXPECT_EQ(QuenzPdfLoadImage(file.get(), nullptr, &image), QUENZ_PDF_E_ARGUMENT);
    EXPECT_EQ(QuenzPdfLoadImage(file.get(), in.get(), nullptr), QUENZ_PDF_E_ARGUMENT);
    // Six bytes carry a GIF signature but no screen descriptor, so the picture is declined and not
    // reported as a bad GIF.
    EXPECT_EQ(QuenzPdfLoadImage(file.get(), in.get(), &image), QUENZ_PDF_E_NO_IMAGE_HANDLER);
    // A handler put in front is asked first, whatever the stream position.
    auto support = [](void*, QuenzPdfInputStream_st* s) -> int {
        // Seeks to the start itself, because earlier attempts on the same stream have moved its
        // position.
        char head[2];
        return QuenzPdfInputStreamSeek(s, 0) == 0 && QuenzPdfInputStreamReadN(s, head, 2) == 0 &&
               head[0] == 'G';
    };
    // Returns a value unlike the library codes used here, so seeing it again proves that this
    // handler ran and that its result is passed on unchanged.
    auto convert_it = [](void*, QuenzPdfFile_st*, QuenzPdfInputStream_st*, QuenzPdfObject_st**) {
        return -4242;
    };
    uint32_t id = 0;
    ASSERT_EQ(QuenzPdfRegisterImageHandler(1, nullptr, support, convert_it, &id), 0);
    EXPECT_EQ(QuenzPdfLoadImage(file.get(), in.get(), &image), -4242);
    // The registration names no file object, so it has to be undone here or it could answer for
    // pictures in later tests.
    EXPECT_EQ(QuenzPdfUnregisterImageHandler(id), 0);
}

// ---- GIF -----------------------------------------------------------------------

const std::string k_four = std::string(
    "\xFF\0\0"
    "\0\xFF\0"
    "\0\0\xFF"
    "\xFF\xFF\0",
    12);  // red green blue yellow

// Expected pixels for a list of colour indices: index 2 takes bytes 6 to 8 of the table. Indices
// must lie inside the table.
std::string rgb_of(const std::string& table, const std::vector<uint8_t>& indices) {
    std::string s;
    for (uint8_t i : indices) s += table.substr(3u * i, 3);
    return s;
}

// A complete one-image file over the four-colour table. It needs w times h indices, each below 4,
// to suit the minimum code size of 2.
std::string gif87(uint32_t w, uint32_t h, const std::vector<uint8_t>& indices) {
    return gif_header("GIF87a", w, h, k_four) + gif_image(w, h, 2, literal_codes(2, indices)) + ";";
}

TEST(Gif, Gif87aAndGif89aImages) {
    std::vector<uint8_t> indices = {0, 1, 2, 3, 3, 2};
    converted c = convert(gif87(3, 2, indices));
    ASSERT_EQ(c.rc, 0);
    EXPECT_EQ(c.rgb, rgb_of(k_four, indices));
    EXPECT_TRUE(has(c.dict, "/Width 3") && has(c.dict, "/Height 2") && has(c.dict, "/Filter /FlateDecode"))
        << c.dict;
    // No mask entry may appear unless a control block asks for transparency.
    EXPECT_FALSE(has(c.dict, "/Mask"));
    // GIF89a with extensions around and a control block without transparency.
    std::string g89 = gif_header("GIF89a", 3, 2, k_four) + std::string("!\xFE", 2) + sub_blocks("comment") +
                      gif_control(0, 0) + gif_image(3, 2, 2, literal_codes(2, indices)) +
                      std::string("!\x01", 2) + sub_blocks("plain text after") + ";";
    // The comment, the control block and the plain text extension must leave the pixels as they
    // were in the GIF87a version.
    c = convert(g89);
    ASSERT_EQ(c.rc, 0);
    EXPECT_EQ(c.rgb, rgb_of(k_four, indices));
    // A local colour table wins over the global one.
    const std::string local = std::string("\x01\x02\x03\x04\x05\x06", 6);
    c = convert(gif_header("GIF87a", 2, 1, k_four) + gif_image(2, 1, 2, literal_codes(2, {1, 0}), 0, local) +
                ";");
    ASSERT_EQ(c.rc, 0);
    // Index 1 comes first, so the second local colour leads. Taken from the global table these
    // pixels would be green and red.
    EXPECT_EQ(c.rgb, std::string("\x04\x05\x06\x01\x02\x03", 6));
}

// The screen is 9 by 9 while the first image is 2 by 1, so this also shows that the result takes
// its size from the image and not from the screen.
TEST(Gif, OnlyTheFirstImageAndNothingAfterTheTrailer) {
    std::string two = gif_header("GIF87a", 9, 9, k_four) + gif_image(2, 1, 2, literal_codes(2, {3, 0})) +
                      gif_image(3, 3, 2, literal_codes(2, std::vector<uint8_t>(9, 1)), 0, "\x09\x09\x09") +
                      ";";
    converted c = convert(two);
    ASSERT_EQ(c.rc, 0);
    EXPECT_TRUE(has(c.dict, "/Width 2") && has(c.dict, "/Height 1")) << c.dict;
    EXPECT_EQ(c.rgb, rgb_of(k_four, {3, 0}));
    // The trailer must be the last byte; a single byte after it makes the file bad.
    EXPECT_EQ(convert(gif87(2, 1, {3, 0}) + "x").rc, QUENZ_PDF_E_BAD_GIF);
}

// Pins down which code each defect gives. Unsupported screen fields, and unsupported flags or size
// in the first control block, leave the picture unclaimed. Defects found later make it a bad GIF,
// and a missing trailer shows as the end of the stream.
TEST(Gif, StructureRefusals) {
    const std::vector<uint8_t> two = {1, 2};
    // A valid image shared by many rows, so that the refusal comes from the bytes around it.
    const std::string codes = gif_image(2, 1, 2, literal_codes(2, two));
    struct row {
        const char* what;
        std::string picture;
        int rc;
    };
    // Some values sit just past a limit: a 6-byte table has two colours, so index 2 is the first
    // one outside. A control block of 5 gives different codes as the first block and as the
    // second, since by then the picture has been claimed.
    const row rows[] = {
        {"sort flag of the screen (87a)", gif_header("GIF87a", 2, 1, k_four, 0x08) + codes + ";",
         QUENZ_PDF_E_NO_IMAGE_HANDLER},
        {"aspect ratio (87a)", gif_header("GIF87a", 2, 1, k_four, 0, 49) + codes + ";",
         QUENZ_PDF_E_NO_IMAGE_HANDLER},
        {"reserved image bits (87a)",
         gif_header("GIF87a", 2, 1, k_four) + gif_image(2, 1, 2, literal_codes(2, two), 0x20) + ";",
         QUENZ_PDF_E_BAD_GIF},
        {"reserved bits in a later image (87a)",
         gif_header("GIF87a", 2, 1, k_four) + codes + gif_image(2, 1, 2, literal_codes(2, two), 0x10) + ";",
         QUENZ_PDF_E_BAD_GIF},
        {"a bad block introducer", gif_header("GIF87a", 2, 1, k_four) + "?" + codes + ";",
         QUENZ_PDF_E_BAD_GIF},
        {"no image", gif_header("GIF87a", 2, 1, k_four) + ";", QUENZ_PDF_E_BAD_GIF},
        {"no trailer", gif_header("GIF87a", 2, 1, k_four) + codes, QUENZ_PDF_E_END_OF_STREAM},
        {"no colour table", gif_header("GIF87a", 2, 1, "") + codes + ";", QUENZ_PDF_E_BAD_GIF},
        {"an index outside the table",
         gif_header("GIF87a", 2, 1, std::string("\1\2\3\4\5\6", 6)) +
             gif_image(2, 1, 2, literal_codes(2, {0, 2})) + ";",
         QUENZ_PDF_E_BAD_GIF},
        {"zero width", gif_header("GIF87a", 2, 1, k_four) + gif_image(0, 1, 2, literal_codes(2, {})) + ";",
         QUENZ_PDF_E_BAD_GIF},
        {"disposal method 2 (89a)", gif_header("GIF89a", 2, 1, k_four) + gif_control(2 << 2, 0) + codes + ";",
         QUENZ_PDF_E_NO_IMAGE_HANDLER},
        {"reserved control bit (89a)",
         gif_header("GIF89a", 2, 1, k_four) + gif_control(0x20, 0) + codes + ";",
         QUENZ_PDF_E_NO_IMAGE_HANDLER},
        {"a control block of 5 (89a)",
         gif_header("GIF89a", 2, 1, k_four) + gif_control(0, 0, 5) + codes + ";",
         QUENZ_PDF_E_NO_IMAGE_HANDLER},
        {"a second control block of 5 (89a)",
         gif_header("GIF89a", 2, 1, k_four) + gif_control(0, 0) + gif_control(0, 0, 5) + codes + ";",
         QUENZ_PDF_E_BAD_GIF},
        {"a control block not terminated (89a)",
         gif_header("GIF89a", 2, 1, k_four) + gif_control(0, 0).substr(0, 7) + "\x01x" + codes + ";",
         QUENZ_PDF_E_BAD_GIF},
        {"transparent index outside the table (89a)",
         gif_header("GIF89a", 2, 1, k_four) + gif_control(1, 5) + codes + ";", QUENZ_PDF_E_BAD_GIF},
    };
    for (const row& r : rows) EXPECT_EQ(convert(r.picture).rc, r.rc) << r.what;
}

// Transparency has no alpha channel here: the transparent index is looked up in the colour table
// and its colour becomes the range to be masked.
TEST(Gif, TransparencyBecomesAColourKeyMask) {
    // A later control block replaces an earlier one; one after the image
    // changes nothing.
    std::string picture = gif_header("GIF89a", 2, 1, k_four) + gif_control(0, 3) + gif_control(1, 1) +
                          gif_image(2, 1, 2, literal_codes(2, {1, 2})) + gif_control(1, 3) + ";";
    converted c = convert(picture);
    ASSERT_EQ(c.rc, 0);
    // Index 1 is green, 0 255 0, and the mask lists a lowest and highest value per component: 0 0,
    // 255 255, 0 0. Had the first control block or the one after the image counted, this would
    // show yellow or nothing.
    EXPECT_TRUE(has(c.dict, "/Mask [0     0     255     255     0     0]")) << c.dict;
    // The transparent pixel keeps its own colour in the data; hiding it is left to the mask.
    EXPECT_EQ(c.rgb, rgb_of(k_four, {1, 2}));
    // GIF87a has no control blocks: an extension 0xF9 is skipped.
    c = convert(gif_header("GIF87a", 2, 1, k_four) + gif_control(1, 1) +
                gif_image(2, 1, 2, literal_codes(2, {1, 2})) + ";");
    ASSERT_EQ(c.rc, 0);
    EXPECT_FALSE(has(c.dict, "/Mask"));
}

// Gives each stored row a colour of its own, so that the output tells where every row ended up.
TEST(Gif, InterlacedRowsFindTheirPlace) {
    // Ten rows of one pixel; decoded row i has colour i.
    std::string table;
    // Red is ten times the index, which can be read back from a pixel by dividing by 10. The table
    // has 16 entries to go with the minimum code size of 4, though just ten are used.
    for (int i = 0; i < 16; ++i) table += std::string{static_cast<char>(i * 10), 0, 0};
    std::vector<uint8_t> indices;
    for (uint8_t i = 0; i < 10; ++i) indices.push_back(i);
    std::string picture =
        gif_header("GIF87a", 1, 10, table) + gif_image(1, 10, 4, literal_codes(4, indices), 0x40) + ";";
    converted c = convert(picture);
    ASSERT_EQ(c.rc, 0);
    std::vector<int> rows_of_decoded(10);
    // Output row y shows which stored row landed there, and the vector keeps the reverse: stored
    // row to output row.
    for (int y = 0; y < 10; ++y) rows_of_decoded[static_cast<uint8_t>(c.rgb[3 * y]) / 10] = y;
    // The four interlace passes for ten rows: every eighth from 0 gives 0 and 8, every eighth from
    // 4 gives 4, every fourth from 2 gives 2 and 6, every second from 1 gives the rest.
    EXPECT_EQ(rows_of_decoded, (std::vector<int>{0, 8, 4, 2, 6, 1, 3, 5, 7, 9}));
}

// Writes code sequences by hand, including ones that a proper encoder would not produce. With a
// minimum code size of 2 the clear code is 4, the end code 5 and the first free code 6.
TEST(Gif, LzwCodeStreams) {
    const uint32_t clear = clear_code(2), end = end_code(2);
    // Wraps raw codes in a file whose other parts are valid. The pixel count is up to the caller,
    // so a test can make it match the codes or not.
    auto picture = [&](uint32_t w, uint32_t h, const std::vector<uint32_t>& codes, uint32_t m = 2) {
        return gif_header("GIF87a", w, h, k_four) + gif_image(w, h, m, codes) + ";";
    };
    // KwKwK: 1, then the code being defined (6 = "1 1"): "1 1 1".
    converted c = convert(picture(3, 1, {clear, 1, 6, end}));
    ASSERT_EQ(c.rc, 0);
    EXPECT_EQ(c.rgb, rgb_of(k_four, {1, 1, 1}));
    // Strings of earlier codes, and a clear code in the middle.
    c = convert(picture(6, 1, {clear, 0, 1, 6, clear, 3, 2, end}));
    ASSERT_EQ(c.rc, 0);
    // Codes 0 and 1 define 6 as "0 1", which the third code then repeats. After the second clear,
    // 3 and 2 are plain colours again.
    EXPECT_EQ(c.rgb, rgb_of(k_four, {0, 1, 0, 1, 3, 2}));

    struct row {
        const char* what;
        std::string picture;
        int rc;
    };
    // The image descriptor is spelled out here because the data after it must differ from what
    // gif_image would write: a whole extra byte follows the packed codes.
    std::string stray = gif_header("GIF87a", 1, 1, k_four) + "," + le(0, 4) + le(1, 2) + le(1, 2) + '\0' +
                        '\2' + sub_blocks(pack_codes(2, {clear, 1, end}) + "\xFF");
    std::string padded_codes = pack_codes(2, {clear, 1, end});
    // Three codes of 3 bits fill 9 bits, so the last byte has 7 bits of padding. Setting its top
    // bit spoils the padding without touching a code.
    padded_codes.back() = static_cast<char>(padded_codes.back() | 0x80);
    std::string padding = gif_header("GIF87a", 1, 1, k_four) + "," + le(0, 4) + le(1, 2) + le(1, 2) + '\0' +
                          '\2' + sub_blocks(padded_codes) + ";";
    // The code data is left open and a further block holding one byte follows before the
    // terminator.
    std::string unterminated = gif_header("GIF87a", 1, 1, k_four) + "," + le(0, 4) + le(1, 2) + le(1, 2) +
                               '\0' + '\2' + sub_blocks(pack_codes(2, {clear, 1, end}), false) + "\x01x" +
                               '\0' + ";";
    // Both pixels are present, so the missing end code is the one thing wrong.
    std::string early_end = gif_header("GIF87a", 2, 1, k_four) + "," + le(0, 4) + le(2, 2) + le(1, 2) + '\0' +
                            '\2' + sub_blocks(pack_codes(2, {clear, 1, 2})) + ";";
    // 4096 entries and then one code more without a clear code.
    std::vector<uint32_t> overfull = {clear_code(8)};
    // Entries 258 to 4095 are free, 3838 in all, and the first code after a clear defines none.
    // The table is full after 3839 codes, and this loop goes past that. The image is declared 3843
    // wide, more than the pixels sent, so the refusal cannot be for too many pixels.
    for (int i = 0; i < 3840 + 1; ++i) overfull.push_back(static_cast<uint32_t>(i % 4));
    overfull.push_back(1);
    overfull.push_back(end_code(8));
    const row rows[] = {
        {"first code not clear", picture(2, 1, {1, 2, end}), QUENZ_PDF_E_BAD_LZW},
        {"a code above the next free one", picture(3, 1, {clear, 1, 7, end}), QUENZ_PDF_E_BAD_LZW},
        {"an unused code first after a clear", picture(1, 1, {clear, 6, end}), QUENZ_PDF_E_BAD_LZW},
        {"more pixels than the image", picture(2, 1, {clear, 1, 2, 3, end}), QUENZ_PDF_E_BAD_GIF},
        {"fewer pixels than the image", picture(3, 1, {clear, 1, 2, end}), QUENZ_PDF_E_BAD_GIF},
        {"minimum code size 1", picture(1, 1, {2, 1, 3}, 1), QUENZ_PDF_E_BAD_GIF},
        {"minimum code size 13",
         gif_header("GIF87a", 1, 1, k_four) + "," + le(0, 4) + le(1, 2) + le(1, 2) + '\0' + '\x0D' +
             sub_blocks("\0") + ";",
         QUENZ_PDF_E_BAD_GIF},
        {"eight stray bits after the end code", stray, QUENZ_PDF_E_BAD_LZW},
        {"padding bits that are not zero", padding, QUENZ_PDF_E_BAD_LZW},
        {"a block after the end code", unterminated, QUENZ_PDF_E_BAD_GIF},
        {"the data ends before the end code", early_end, QUENZ_PDF_E_BAD_GIF},
        {"a full table and no clear code",
         gif_header("GIF87a", 3843, 1, k_four) + gif_image(3843, 1, 8, overfull) + ";", QUENZ_PDF_E_BAD_LZW},
    };
    // Broken code streams give the LZW error, while sound codes that do not fit the image or its
    // blocks give the GIF error.
    for (const row& r : rows) EXPECT_EQ(convert(r.picture).rc, r.rc) << r.what;
}

// Counterpart of the full table refused above: with a clear code sent in time, the same fill level
// must decode.
TEST(Gif, AFullTableClearedByTheEncoderDecodes) {
    // Common encoders fill the table to 4096 entries, then send a clear
    // code: the next free code reaches 4096 several times here.
    std::vector<uint8_t> indices;
    // 20000 indices for 200 by 100 pixels, in a pattern that shifts every 13 pixels so that
    // misplaced output would not match by chance.
    for (int i = 0; i < 20000; ++i) indices.push_back(static_cast<uint8_t>((i * 7 + i / 13) % 4));
    std::vector<uint32_t> codes = literal_codes(8, indices);
    // Guards the test itself: with the opening clear code counted, four of them mean at least
    // three restarts within the data.
    EXPECT_GE(std::count(codes.begin(), codes.end(), clear_code(8)), 4);
    converted c = convert(gif_header("GIF87a", 200, 100, k_four) + gif_image(200, 100, 8, codes) + ";");
    ASSERT_EQ(c.rc, 0);
    EXPECT_EQ(c.rgb, rgb_of(k_four, indices));
}

TEST(Gif, HostileSizesAreRefusedBeforeTheirMemory) {
    // 65535 x 65535 pixels claimed by a few bytes of codes that would
    // repeat one string for ever.
    const quenz::test::resident_growth growth;
    std::vector<uint32_t> codes = {clear_code(2), 1};
    // Each code is the one just being defined, so each string is one pixel longer than the last.
    // The 4090 codes after the clear expand to 1 + 2 + ... + 4091, or about 8.4 million pixels.
    for (uint32_t next = 6; next < 4096; ++next) codes.push_back(next);
    codes.push_back(end_code(2));
    std::string bomb = gif_header("GIF87a", 65535, 65535, k_four) + gif_image(65535, 65535, 2, codes) + ";";
    // The claimed size is about 4.3 billion pixels, or some 12.9 GB of RGB.
    EXPECT_EQ(convert(bomb).rc, QUENZ_PDF_E_BAD_GIF);
    // Within the pixel limit, decoding stops once the output passes the
    // image's size: 8 million pixels promised by 8 million pixels of codes
    // that go on for ever.
    std::vector<uint32_t> endless = {clear_code(2), 1};
    // Tracks the next free code of the decoder. It must stay in step, or the stream would fail as
    // bad LZW before the size check is reached.
    uint32_t next = 6;
    for (int i = 0; i < 200000; ++i) {
        // The table is full, so a clear code and a plain colour start the growth again. That keeps
        // the codes valid however long the run gets.
        if (next == 4096) {
            endless.push_back(clear_code(2));
            endless.push_back(1);
            next = 6;
            continue;
        }
        endless.push_back(next++);
    }
    endless.push_back(end_code(2));
    std::string long_run = gif_header("GIF87a", 1000, 1000, k_four) + gif_image(1000, 1000, 2, endless) + ";";
    // Strings grow by one pixel per code, so one million pixels are passed at the 1414th code
    // after the first clear. Decoding everything would give about 400 million.
    EXPECT_EQ(convert(long_run).rc, QUENZ_PDF_E_BAD_GIF);
    // One bound covers both pictures, since the counter was started before the first.
    EXPECT_LT(growth.peak_kib(), 100 * 1024);
}

}  // namespace
}  // namespace quenz::pdf::test
