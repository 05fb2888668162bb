// Filter chains and the built-in FlateDecode and ASCIIHexDecode filters.
#include <zlib.h>

#include <cstring>

#include "test_support.h"

namespace quenz::pdf::test {
namespace {

// compressBound gives the largest size the result can have, so the buffer cannot be too small. The
// size variable goes in as the capacity and comes back as the length used.
bytes deflated(const bytes& data) {
    uLongf size = compressBound(data.size());
    bytes out(size);
    EXPECT_EQ(compress2(out.data(), &size, data.data(), data.size(), Z_DEFAULT_COMPRESSION), Z_OK);
    out.resize(size);
    return out;
}

// Uses zlib directly, so what the library's encoder wrote is judged without its own decoder. The
// result must fit in 1 MiB; the largest use here is 12,000 rows of 38 bytes, 456,000 bytes.
bytes inflated(const bytes& data) {
    bytes out(1 << 20);
    uLongf size = out.size();
    EXPECT_EQ(uncompress(out.data(), &size, data.data(), data.size()), Z_OK);
    out.resize(size);
    return out;
}

// Repeatable data that is not a plain repeat of 256 values: the i / 13 term shifts the sequence by
// one every 13 bytes. For i = 13 the value is 91 + 1 = 92.
bytes pattern(size_t n) {
    bytes b(n);
    for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>((i * 7 + i / 13) & 0xFF);
    return b;
}

// A stream over `data` with the dictionary given as text, and its chain.
struct chain_fixture {
    // Members are destroyed in reverse order, so the chain goes before the stream and the stream
    // before the file it was made with.
    file_ptr file{QuenzPdfNewPdfFile()};
    object_ptr stream;
    filter_chain_ptr chain;
    // The result of making the chain is kept rather than checked in the constructor, so a test can
    // expect a refusal.
    int rc = 0;

    chain_fixture(const std::string& dict_text, uint32_t mode, const bytes& data = {}) {
        parsed d = parse(dict_text);
        EXPECT_EQ(d.rc, 0) << dict_text;
        // An empty vector may have a null data pointer, so empty data is passed as the address of
        // an empty string with length 0.
        input_stream_ptr in(QuenzPdfNewMemoryInputStream(
            data.empty() ? reinterpret_cast<const uint8_t*>("") : data.data(), 0, data.size(), 1));
        stream.reset(QuenzPdfNewStream(file.get(), d.object.get(), in.get()));
        QuenzPdfStreamFilter_st* c = nullptr;
        rc = QuenzPdfNewStreamFilter(mode, 1, file.get(), stream.get(), &c);
        chain.reset(c);
    }

    int decode(const bytes& in, bytes* out) { return in_one_go(QuenzPdfStreamFilterDecode, in, out); }
    int encode(const bytes& in, bytes* out) { return in_one_go(QuenzPdfStreamFilterEncode, in, out); }
    // The whole input through the chain by `call` (decode or encode).
    template <class F>
    int in_one_go(F call, const bytes& in, bytes* out) {
        uint8_t* o = nullptr;
        uint64_t n = 0;
        int r = call(chain.get(), in.data(), in.size(), &o, &n);
        // On failure the caller's vector keeps its old content, so tests compare it only after a
        // zero code.
        if (r == 0) out->assign(o, o + n);
        QuenzPdfFreeMemory(o);
        return r;
    }
    // Streaming decode in pieces of `piece` bytes, then the final call.
    int decode_in_pieces(const bytes& in, size_t piece, bytes* out) {
        out->clear();
        // The last piece may be shorter than the rest. The piece size must be above zero, or the
        // position would not move. An update takes a 32-bit length, while the one-go calls take 64
        // bits.
        for (size_t at = 0; at < in.size(); at += piece) {
            uint32_t n = static_cast<uint32_t>(std::min(piece, in.size() - at));
            uint8_t* o = nullptr;
            uint32_t got = 0;
            // The first error ends the run and is returned as it is, so a test sees the code of
            // the step that failed; the final call is then not made.
            int r = QuenzPdfStreamFilterDecodeUpdate(chain.get(), in.data() + at, n, &o, &got);
            if (r < 0) return r;
            out->insert(out->end(), o, o + got);
            QuenzPdfFreeMemory(o);
        }
        uint8_t* o = nullptr;
        uint32_t got = 0;
        // Data that stops too early shows up here: an update cannot tell whether more is coming,
        // but the final call can.
        int r = QuenzPdfStreamFilterDecodeFinal(chain.get(), &o, &got);
        if (r < 0) return r;
        out->insert(out->end(), o, o + got);
        QuenzPdfFreeMemory(o);
        return 0;
    }
};

const char* k_flate = "<< /Filter /FlateDecode >>";
const char* k_flate_up4 = "<< /Filter /FlateDecode /DecodeParms << /Predictor 12 /Columns 4 >> >>";

// Pieces of one byte and of seven make the decoder carry its state across calls at awkward places.
// A fresh chain is made for each decode, so no state passes between sizes.
TEST(Flate, OneShotAndStreamingAgreeForEveryPieceSize) {
    bytes plain = pattern(300000);
    bytes packed = deflated(plain);
    for (size_t piece : {size_t{1}, size_t{7}, size_t{40000}}) {
        chain_fixture one(k_flate, QUENZ_PDF_FILTER_DECODE), streamed(k_flate, QUENZ_PDF_FILTER_DECODE);
        bytes a, b;
        ASSERT_EQ(one.decode(packed, &a), 0);
        ASSERT_EQ(streamed.decode_in_pieces(packed, piece, &b), 0) << "pieces of " << piece;
        EXPECT_EQ(a, plain);
        EXPECT_EQ(b, plain) << "pieces of " << piece;
    }
}

TEST(Flate, PredictorRowsDecodeAndEncode) {
    // A stored row is a filter type byte and four column bytes. Type 2 adds the row above: the
    // first row has zeros above it and stays 1 2 3 4, and the second becomes 2 3 4 5.
    bytes stored = {2, 1, 2, 3, 4, 2, 1, 1, 1, 1};
    bytes rows = {1, 2, 3, 4, 2, 3, 4, 5};
    chain_fixture dec(k_flate_up4, QUENZ_PDF_FILTER_DECODE);
    bytes out;
    ASSERT_EQ(dec.decode(deflated(stored), &out), 0);
    EXPECT_EQ(out, rows);

    chain_fixture enc(k_flate_up4, QUENZ_PDF_FILTER_ENCODE);
    bytes packed;
    ASSERT_EQ(enc.encode(rows, &packed), 0);
    EXPECT_EQ(inflated(packed), stored);  // two rows of 5 bytes before deflating
    chain_fixture enc7(k_flate_up4, QUENZ_PDF_FILTER_ENCODE);
    // Seven bytes are one row of four and three left over. The encoder refuses them rather than
    // padding the row.
    EXPECT_EQ(enc7.encode(bytes(7, 1), &packed), QUENZ_PDF_E_FLATE_COLUMNS);

    // PNG row types run from 0 to 4, so 5 is unknown. The nine bytes are all 2, which makes both
    // type bytes valid, so only the length is wrong: a row takes five bytes and the second has
    // four.
    struct bad {
        const char* what;
        bytes stored;
    } bads[] = {{"row type 5", {5, 1, 2, 3, 4}}, {"9 bytes with Columns 4", bytes(9, 2)}};
    for (const bad& b : bads) {
        chain_fixture d(k_flate_up4, QUENZ_PDF_FILTER_DECODE);
        EXPECT_EQ(d.decode(deflated(b.stored), &out), QUENZ_PDF_E_BAD_PREDICTOR) << b.what;
    }
    chain_fixture s(k_flate_up4, QUENZ_PDF_FILTER_DECODE);
    // A bad row type gives the same code when the data arrives in pieces as it does in one go.
    EXPECT_EQ(s.decode_in_pieces(deflated({5, 1, 2, 3, 4}), 3, &out), QUENZ_PDF_E_BAD_PREDICTOR);
    // Bytes of an unfinished row are an error at the end of a streaming decode.
    chain_fixture partial(k_flate_up4, QUENZ_PDF_FILTER_DECODE);
    // Seven bytes inflate to one full row and two bytes of the next. In pieces this is a decode
    // error from the final call, while a short row in one go is a bad predictor.
    EXPECT_EQ(partial.decode_in_pieces(deflated({2, 1, 1, 1, 1, 2, 1}), 2, &out), QUENZ_PDF_E_FLATE_DECODE);
}

// Rows as the standard's predictors store them, decoded: TIFF predictor 2
// per colour component at each sample size (each row on its own), and
// PNG rows of every filter type in one stream (each on the row above). The
// values tell a component taken for a byte, a pixel for a byte, a row taken
// for its neighbour and a sum that does not wrap apart.
TEST(Flate, PredictorsOfTheStandardDecode) {
    // Some rows traced. In the first, 13 + 253 wraps to 10, and the second row starts afresh at 5.
    // With 16 bits, 0x01FF + 0x0002 is 0x0201, and adding 0xFFFF wraps to 0x0200. With four bits,
    // 0x12 0xF3 holds 1, 2, 15, 3, which sum to 1, 3, 2, 5. In the one-bit row the two padding
    // bits pass through unchanged. In the Average row, the fourth byte is 1 + (10 + 5) / 2,
    // rounded down, which is 8.
    struct row {
        const char* parms;
        bytes stored, decoded;
    } rows[] = {
        {"/Predictor 2 /Columns 4", {10, 1, 2, 253, 5, 5, 5, 5}, {10, 11, 13, 10, 5, 10, 15, 20}},
        {"/Predictor 2 /Colors 3 /Columns 2", {1, 2, 3, 10, 20, 30}, {1, 2, 3, 11, 22, 33}},
        {"/Predictor 2 /BitsPerComponent 16 /Columns 3",
         {0x01, 0xFF, 0x00, 0x02, 0xFF, 0xFF},
         {0x01, 0xFF, 0x02, 0x01, 0x02, 0x00}},
        {"/Predictor 2 /BitsPerComponent 4 /Columns 4", {0x12, 0xF3}, {0x13, 0x25}},
        // Six one-bit samples of two components and two bits of padding.
        {"/Predictor 2 /Colors 2 /BitsPerComponent 1 /Columns 3", {0xB7}, {0x93}},
        {"/Predictor 15 /Colors 3 /Columns 2",
         {1, 1,  2,  3,  4, 5, 6,   // Sub
          3, 10, 10, 10, 1, 1, 1,   // Average
          4, 1,  1,  1,  2, 2, 2,   // Paeth
          0, 7,  7,  7,  7, 7, 7,   // None
          2, 1,  1,  1,  1, 1, 1},  // Up
         {1,  2,  3,  5, 7, 9, 10, 11, 11, 8, 10, 11, 11, 12, 12,
          10, 13, 14, 7, 7, 7, 7,  7,  7,  8, 8,  8,  8,  8,  8}},
        // Four-bit samples: a pixel is less than a byte, Sub looks one
        // byte back.
        {"/Predictor 12 /BitsPerComponent 4 /Columns 3", {1, 0x12, 0x30}, {0x12, 0x42}},
    };
    for (const row& r : rows) {
        const std::string dict = std::string("<< /Filter /FlateDecode /DecodeParms << ") + r.parms + " >> >>";
        // Both decoders get the same dictionary, and the streamed one is fed single bytes, so type
        // bytes, samples and rows are put together across calls.
        chain_fixture one(dict, QUENZ_PDF_FILTER_DECODE), streamed(dict, QUENZ_PDF_FILTER_DECODE);
        ASSERT_EQ(one.rc, 0) << r.parms;
        bytes a, b;
        ASSERT_EQ(one.decode(deflated(r.stored), &a), 0) << r.parms;
        EXPECT_EQ(a, r.decoded) << r.parms;
        ASSERT_EQ(streamed.decode_in_pieces(deflated(r.stored), 1, &b), 0) << r.parms;
        EXPECT_EQ(b, r.decoded) << r.parms;
    }
    // TIFF rows are written back as they were stored; a row cut short is
    // refused both ways.
    const std::string tiff =
        "<< /Filter /FlateDecode /DecodeParms << /Predictor 2 /Colors 3 /Columns 2 >> >>";
    chain_fixture enc(tiff, QUENZ_PDF_FILTER_ENCODE);
    bytes packed;
    // Encoding takes differences per colour: the second pixel 11 22 33 less the first 1 2 3 is
    // stored as 10 20 30, with no type byte in front of a TIFF row.
    ASSERT_EQ(enc.encode({1, 2, 3, 11, 22, 33}, &packed), 0);
    EXPECT_EQ(inflated(packed), (bytes{1, 2, 3, 10, 20, 30}));
    chain_fixture enc5(tiff, QUENZ_PDF_FILTER_ENCODE);
    EXPECT_EQ(enc5.encode(bytes(5, 1), &packed), QUENZ_PDF_E_FLATE_COLUMNS);
    chain_fixture short_row(tiff, QUENZ_PDF_FILTER_DECODE);
    bytes out;
    // A row is six bytes, so seven leave one over. TIFF rows have no type byte, and the length is
    // what gives the fault away.
    EXPECT_EQ(short_row.decode(deflated(bytes(7, 1)), &out), QUENZ_PDF_E_BAD_PREDICTOR);
}

TEST(Flate, PredictorStreamingMatchesOneShot) {
    // Rows of 37 columns, as a cross-reference stream might have, under
    // each kind of predictor: 12,000 rows of one byte per column, 2,000 of
    // three 16-bit samples.
    const uint32_t columns = 37;
    for (const char* parms : {"/Predictor 12 /Columns 37", "/Predictor 2 /Columns 37",
                              "/Predictor 2 /Colors 3 /BitsPerComponent 16 /Columns 37"}) {
        const std::string dict = std::string("<< /Filter /FlateDecode /DecodeParms << ") + parms + " >> >>";
        // 444,000 bytes suit the three settings: 12,000 rows of 37 bytes, or 2,000 rows of 37
        // pixels of six bytes, 222 bytes each.
        bytes rows = pattern(12000 * columns);
        chain_fixture enc(dict, QUENZ_PDF_FILTER_ENCODE);
        bytes packed;
        ASSERT_EQ(enc.encode(rows, &packed), 0) << parms;
        // If the predictor were skipped in both directions the round trip would still succeed, so
        // the stored rows must differ from the plain ones.
        EXPECT_NE(inflated(packed), rows) << parms;
        for (size_t piece : {size_t{1}, size_t{7}, size_t{40000}}) {
            chain_fixture one(dict, QUENZ_PDF_FILTER_DECODE), streamed(dict, QUENZ_PDF_FILTER_DECODE);
            bytes a, b;
            ASSERT_EQ(one.decode(packed, &a), 0);
            ASSERT_EQ(streamed.decode_in_pieces(packed, piece, &b), 0) << parms << ", pieces of " << piece;
            EXPECT_EQ(a, rows) << parms;
            EXPECT_EQ(b, rows) << parms << ", pieces of " << piece;
        }
    }
}

TEST(Flate, TruncatedOrCorruptDataIsRefused) {
    bytes packed = deflated(pattern(5000));
    // Half of the packed data has no end of stream, so neither way of decoding may pass off what
    // it has inflated as the whole.
    bytes cut(packed.begin(), packed.begin() + packed.size() / 2);
    chain_fixture one(k_flate, QUENZ_PDF_FILTER_DECODE);
    bytes out;
    EXPECT_EQ(one.decode(cut, &out), QUENZ_PDF_E_FLATE_DECODE);
    chain_fixture streamed(k_flate, QUENZ_PDF_FILTER_DECODE);
    EXPECT_EQ(streamed.decode_in_pieces(cut, 100, &out), QUENZ_PDF_E_FLATE_DECODE);
    // The first two bytes are a valid zlib header. The next byte has its low three bits set, which
    // asks for the reserved block type, so inflating fails at the first block.
    bytes garbage = {0x78, 0x9C, 0xFF, 0xFF, 0xFF, 0xFF};
    chain_fixture g(k_flate, QUENZ_PDF_FILTER_DECODE);
    EXPECT_EQ(g.decode(garbage, &out), QUENZ_PDF_E_FLATE_DECODE);
    chain_fixture gs(k_flate, QUENZ_PDF_FILTER_DECODE);
    // Corrupt data in pieces gives the general error, unlike the one-go call above and unlike
    // truncated data. The two codes are part of what this test fixes.
    EXPECT_EQ(gs.decode_in_pieces(garbage, 3, &out), QUENZ_PDF_E_GENERAL);
    // Trailing bytes after the stream's end are ignored in one go...
    bytes tail = packed;
    // A line end after the data must not make a good stream fail.
    tail.push_back('\n');
    chain_fixture t(k_flate, QUENZ_PDF_FILTER_DECODE);
    EXPECT_EQ(t.decode(tail, &out), 0);
    // ...but a piece that starts after the end is refused.
    chain_fixture after(k_flate, QUENZ_PDF_FILTER_DECODE);
    bytes two_pieces = packed;
    two_pieces.insert(two_pieces.end(), 40000, 'x');
    // The first piece is exactly the packed stream, so the next begins with bytes that cannot
    // belong to it.
    EXPECT_EQ(after.decode_in_pieces(two_pieces, packed.size(), &out), QUENZ_PDF_E_FLATE_DECODE);
}

TEST(Flate, EmptyDataAndModes) {
    chain_fixture enc(k_flate, QUENZ_PDF_FILTER_ENCODE);
    bytes packed;
    ASSERT_EQ(enc.encode({}, &packed), 0);
    EXPECT_TRUE(inflated(packed).empty());  // a valid empty zlib stream
    chain_fixture dec(k_flate, QUENZ_PDF_FILTER_DECODE);
    // Starts with one byte in it, so the check below shows that decoding empty input clears the
    // result. No input at all is accepted, although a stream cut short is not.
    bytes out = {1};
    ASSERT_EQ(dec.decode({}, &out), 0);
    EXPECT_TRUE(out.empty());
    // No streaming encoding: the chain reports it cannot encode that way.
    uint8_t* o = nullptr;
    uint32_t n = 0;
    // A chain made for encoding refuses the streaming decode call, even with the start of a valid
    // stream.
    EXPECT_EQ(QuenzPdfStreamFilterDecodeUpdate(enc.chain.get(), packed.data(), 3, &o, &n),
              QUENZ_PDF_E_FLATE_DECODE);
}

TEST(Flate, UnsupportedParametersFindNoHandler) {
    // Values just outside what the format defines: predictors are 1, 2 and 10 to 15, and samples
    // have 1, 2, 4, 8 or 16 bits. Zero colours or columns and a name in place of a number are
    // refused too. The last two entries are short filter names, which are not matched.
    const char* dicts[] = {
        "<< /Filter /FlateDecode /DecodeParms << /Predictor 3 /Columns 4 >> >>",
        "<< /Filter /FlateDecode /DecodeParms << /Predictor 9 /Columns 4 >> >>",
        "<< /Filter /FlateDecode /DecodeParms << /Predictor 16 /Columns 4 >> >>",
        "<< /Filter /FlateDecode /DecodeParms << /Predictor 2 /BitsPerComponent 3 >> >>",
        "<< /Filter /FlateDecode /DecodeParms << /Predictor 12 /BitsPerComponent 32 >> >>",
        "<< /Filter /FlateDecode /DecodeParms << /Predictor 2 /Colors 0 >> >>",
        "<< /Filter /FlateDecode /DecodeParms << /Predictor 12 /Colors 33 >> >>",
        "<< /Filter /FlateDecode /DecodeParms << /Predictor 12 /Columns 0 >> >>",
        "<< /Filter /FlateDecode /DecodeParms << /Predictor /Up >> >>",
        "<< /Filter /Fl >>",
        "<< /Filter /AHx >>",
    };
    for (const char* d : dicts) {
        chain_fixture f(d, QUENZ_PDF_FILTER_DECODE);
        // Parameters count when a handler is looked for, so a bad value looks the same as an
        // unknown filter and the chain is not made.
        EXPECT_EQ(f.rc, QUENZ_PDF_E_NO_FILTER_HANDLER) << d;
    }
    // An absurd row length cannot make an instance.
    for (const char* parms : {"/Predictor 12 /Columns 9000000000000",
                              "/Predictor 2 /Colors 32 /BitsPerComponent 16 /Columns 9000000000000"}) {
        // These values are of the right kind, so a handler is found, and the refusal comes when
        // its instance is made; hence the different code. The second row would take
        // 9,000,000,000,000 x 32 x 16 bits, about 576 terabytes.
        chain_fixture huge(std::string("<< /Filter /FlateDecode /DecodeParms << ") + parms + " >> >>",
                           QUENZ_PDF_FILTER_DECODE);
        EXPECT_EQ(huge.rc, QUENZ_PDF_E_FILTER_REFUSED) << parms;
    }
}

TEST(AsciiHex, DecodingTable) {
    // An odd last digit counts as if a zero followed, so "616" gives 0x61 and 0x60. The end marker
    // is required even for empty data, while blanks between digits are skipped.
    struct row {
        const char* what;
        std::string input;
        int rc;
        bytes expected;
    } rows[] = {
        {"odd digit", "616>", 0, {0x61, 0x60}},
        {"blanks", "61 62\n63>", 0, {0x61, 0x62, 0x63}},
        {"lone end marker", ">", 0, {}},
        {"lower case", "6a6B>", 0, {0x6A, 0x6B}},
        {"bad digit", "6G>", QUENZ_PDF_E_HEX_DATA, {}},
        {"no end marker", "6162", QUENZ_PDF_E_HEX_NO_END, {}},
        // What follows the end marker is not data: readers ignore it.
        {"a line end after the end marker", "48656C6C6F>\n", 0, {'H', 'e', 'l', 'l', 'o'}},
        {"blanks after the end marker", "61> \r\n\t\f", 0, {0x61}},
        {"other bytes after the end marker", "61>zz>62", 0, {0x61}},
        {"empty input", "", QUENZ_PDF_E_HEX_NO_END, {}},
    };
    for (const row& r : rows) {
        chain_fixture f("<< /Filter /ASCIIHexDecode >>", QUENZ_PDF_FILTER_DECODE);
        bytes out;
        EXPECT_EQ(f.decode(to_bytes(r.input), &out), r.rc) << r.what;
        // A failed decode leaves the vector alone, so the expected bytes mean something only for
        // the rows that succeed.
        if (r.rc == 0) {
            EXPECT_EQ(out, r.expected) << r.what;
        }
    }
}

TEST(AsciiHex, EncodingBreaksLinesAndStreamingCarriesDigits) {
    chain_fixture enc("<< /Filter /ASCIIHexDecode >>", QUENZ_PDF_FILTER_ENCODE);
    bytes out;
    // One byte more than a line holds: 32 bytes make 64 digits, then CRLF, then the last pair and
    // the end marker.
    ASSERT_EQ(enc.encode(bytes(33, 0xAB), &out), 0);
    std::string expected;
    for (int i = 0; i < 32; ++i) expected += "AB";
    expected += "\r\nAB>";
    EXPECT_EQ(std::string(out.begin(), out.end()), expected);

    chain_fixture dec("<< /Filter /ASCIIHexDecode >>", QUENZ_PDF_FILTER_DECODE);
    uint8_t* o = nullptr;
    // Starts at 9 so that the zero checked below must have been written by the call.
    uint32_t n = 9;
    ASSERT_EQ(
        QuenzPdfStreamFilterDecodeUpdate(dec.chain.get(), reinterpret_cast<const uint8_t*>("6"), 1, &o, &n),
        0);
    // One digit is half a byte, so nothing comes out yet; the digit has to wait in the chain for
    // the next piece.
    EXPECT_EQ(n, 0u);
    QuenzPdfFreeMemory(o);
    ASSERT_EQ(
        QuenzPdfStreamFilterDecodeUpdate(dec.chain.get(), reinterpret_cast<const uint8_t*>("16>"), 3, &o, &n),
        0);
    // The held 6 joins the 1 to make 0x61. The second 6 is left alone before the end marker and is
    // filled up to 0x60.
    EXPECT_EQ(to_string(o, n), "\x61\x60");
    QuenzPdfFreeMemory(o);
    ASSERT_EQ(QuenzPdfStreamFilterDecodeFinal(dec.chain.get(), &o, &n), 0);
    QuenzPdfFreeMemory(o);
    // After the end marker, more data decodes to nothing.
    ASSERT_EQ(QuenzPdfStreamFilterDecodeUpdate(dec.chain.get(), reinterpret_cast<const uint8_t*>("61\n"), 3,
                                               &o, &n),
              0);
    // The chain remembers the end marker even after the final call. Had it started over, the two
    // digits would have given one byte.
    EXPECT_EQ(n, 0u);
    QuenzPdfFreeMemory(o);
    ASSERT_EQ(QuenzPdfStreamFilterDecodeFinal(dec.chain.get(), &o, &n), 0);
    EXPECT_EQ(n, 0u);
    QuenzPdfFreeMemory(o);

    // The end marker and a line end in one piece.
    chain_fixture piece("<< /Filter /ASCIIHexDecode >>", QUENZ_PDF_FILTER_DECODE);
    ASSERT_EQ(QuenzPdfStreamFilterDecodeUpdate(piece.chain.get(),
                                               reinterpret_cast<const uint8_t*>("4869>\r\n"), 7, &o, &n),
              0);
    // Seven bytes go in: four digits, the marker and a line end. The bytes after the marker must
    // not hold back or spoil the two decoded ones.
    EXPECT_EQ(to_string(o, n), "Hi");
    QuenzPdfFreeMemory(o);
    ASSERT_EQ(QuenzPdfStreamFilterDecodeFinal(piece.chain.get(), &o, &n), 0);
    QuenzPdfFreeMemory(o);
}

// The array lists the filters in decoding order, so encoding has to start with the last entry.
TEST(Chains, FiltersRunInArrayOrderAndEncodeInReverse) {
    bytes plain = pattern(1000);
    const char* dict = "<< /Filter [/ASCIIHexDecode /FlateDecode] >>";
    chain_fixture enc(dict, QUENZ_PDF_FILTER_ENCODE);
    bytes encoded;
    ASSERT_EQ(enc.encode(plain, &encoded), 0);
    EXPECT_EQ(encoded.back(), '>');  // deflated first, then written as hex
    chain_fixture dec(dict, QUENZ_PDF_FILTER_DECODE);
    bytes decoded;
    ASSERT_EQ(dec.decode(encoded, &decoded), 0);
    EXPECT_EQ(decoded, plain);
    chain_fixture streamed(dict, QUENZ_PDF_FILTER_DECODE);
    // An encoded line is 64 digits and CRLF, so 333 bytes are five lines and three digits. A piece
    // can therefore end inside a pair, and the hex filter must carry the digit over before Flate
    // sees it.
    ASSERT_EQ(streamed.decode_in_pieces(encoded, 333, &decoded), 0);
    EXPECT_EQ(decoded, plain);
}

TEST(Chains, FilterAndDecodeParmsTable) {
    // A null filter counts as none, but an empty array is an error. With several filters the
    // parameters must be an array too, and one with too few entries is an index error, while null
    // entries stand for no parameters. The reference in the last row points at an object this
    // empty file does not have.
    struct row {
        const char* dict;
        int rc;
    } rows[] = {
        {"<< >>", QUENZ_PDF_E_NO_FILTER},
        {"<< /Filter null >>", QUENZ_PDF_E_NO_FILTER},
        {"<< /Filter [] >>", QUENZ_PDF_E_BAD_FILTER},
        {"<< /Filter 5 >>", QUENZ_PDF_E_BAD_FILTER},
        {"<< /Filter [5] >>", QUENZ_PDF_E_BAD_FILTER},
        {"<< /Filter /AHx >>", QUENZ_PDF_E_NO_FILTER_HANDLER},
        {"<< /Filter [/FlateDecode /ASCIIHexDecode] /DecodeParms << /Predictor 1 >> >>",
         QUENZ_PDF_E_BAD_DECODE_PARMS},
        {"<< /Filter [/FlateDecode /ASCIIHexDecode] /DecodeParms [null null] >>", 0},
        {"<< /Filter [/FlateDecode /ASCIIHexDecode] /DecodeParms [null] >>", QUENZ_PDF_E_INDEX},
        {"<< /Filter [/FlateDecode] /DecodeParms [<< /Predictor 12 /Columns 3 >>] >>", 0},
        {"<< /Filter /FlateDecode /DecodeParms 3 0 R >>", QUENZ_PDF_E_UNRESOLVED},
    };
    for (const row& r : rows) {
        chain_fixture f(r.dict, QUENZ_PDF_FILTER_DECODE);
        EXPECT_EQ(f.rc, r.rc) << r.dict;
    }
}

// A handler offering only the piece-by-piece callbacks.
struct piecewise {
    int updates = 0;
    int finals = 0;
};
// One shared instance, whose address is handed to whoever asks for one. The counts therefore add
// up over chains until a test resets them.
piecewise g_piecewise;
int piecewise_support(void*, uint32_t, const char* name, QuenzPdfFile_st*, QuenzPdfObject_st*) {
    return std::strcmp(name, "PieceCopy") == 0;
}
void* piecewise_new(void*, uint32_t, const char*, QuenzPdfFile_st*, QuenzPdfObject_st*) {
    return &g_piecewise;
}
// There is nothing to release, since the instance is a global.
int piecewise_free(void*) {
    return 0;
}
int piecewise_update(void* instance, const uint8_t* data, uint32_t length, uint8_t** out,
                     uint32_t* out_length) {
    // Copies the piece unchanged and counts the call. The output is allocated with the library's
    // own function, because the receiver frees it with the library's.
    static_cast<piecewise*>(instance)->updates++;
    *out = static_cast<uint8_t*>(QuenzPdfMalloc(length));
    std::memcpy(*out, data, length);
    *out_length = length;
    return 0;
}
int piecewise_final(void* instance, uint8_t** out, uint32_t* out_length) {
    // Hands over a buffer with length 0: there is nothing left to deliver, but the call is
    // counted.
    static_cast<piecewise*>(instance)->finals++;
    *out = static_cast<uint8_t*>(QuenzPdfMalloc(1));
    *out_length = 0;
    return 0;
}

TEST(Chains, UpdateOnlyHandlersGetPiecesOfOneMebibyte) {
    uint32_t id = 0;
    // The last three callback slots are one-go decoding, update and final. Here the first of them
    // is empty, so a one-go decode has to be built from updates.
    ASSERT_EQ(QuenzPdfRegisterStreamFilterHandler(0, nullptr, &piecewise_support, &piecewise_new,
                                                  &piecewise_free, nullptr, nullptr, nullptr, nullptr,
                                                  &piecewise_update, &piecewise_final, &id),
              0);
    bytes data = pattern(3 << 20);
    {
        chain_fixture f("<< /Filter /PieceCopy >>", QUENZ_PDF_FILTER_DECODE);
        // Reset after the chain is made and before it decodes, so the counts below belong to this
        // decode alone.
        g_piecewise = {};
        bytes out;
        ASSERT_EQ(f.decode(data, &out), 0);
        EXPECT_EQ(out, data);
        // 3 MiB make three updates of 1 MiB and then one final call, and the pieces must join up
        // to the original data.
        EXPECT_EQ(g_piecewise.updates, 3);
        EXPECT_EQ(g_piecewise.finals, 1);
        // No encoding callbacks at all.
        chain_fixture e("<< /Filter /PieceCopy >>", QUENZ_PDF_FILTER_ENCODE);
        EXPECT_EQ(e.encode(data, &out), QUENZ_PDF_E_CANNOT_ENCODE);
    }
    // Unregistered after the block has ended, when the chains that use the handler are gone.
    EXPECT_EQ(QuenzPdfUnregisterStreamFilterHandler(id), 0);

    // Only one-shot decoding: streaming fails, one-shot works.
    auto one_shot = [](void*, const uint8_t* d, uint64_t n, uint8_t** o, uint64_t* on) {
        *o = static_cast<uint8_t*>(QuenzPdfMalloc(n ? n : 1));
        // An empty input still gets a buffer of one byte but skips the copy, since its source
        // pointer may be null.
        if (n) std::memcpy(*o, d, n);
        *on = n;
        return 0;
    };
    ASSERT_EQ(
        QuenzPdfRegisterStreamFilterHandler(1, nullptr, &piecewise_support, &piecewise_new, &piecewise_free,
                                            nullptr, nullptr, nullptr, one_shot, nullptr, nullptr, &id),
        0);
    {
        chain_fixture f("<< /Filter /PieceCopy >>", QUENZ_PDF_FILTER_DECODE);
        bytes out;
        EXPECT_EQ(f.decode(data, &out), 0);
        // The chain does not gather the pieces to make a one-go call of them; a handler without an
        // update callback cannot stream.
        EXPECT_EQ(f.decode_in_pieces(data, 1000, &out), QUENZ_PDF_E_CANNOT_DECODE);
    }
    EXPECT_EQ(QuenzPdfUnregisterStreamFilterHandler(id), 0);
}

// Checks the helper's stitched data at a small size first: 8 MiB of zeros, exactly that long.
// Otherwise the refusal in the next test could come from a malformed stream rather than from its
// size.
TEST(Flate, TheStitchedZeroStreamIsValid) {
    bytes small = zero_bomb(8);
    chain_fixture f(k_flate, QUENZ_PDF_FILTER_DECODE);
    bytes out;
    ASSERT_EQ(f.decode(small, &out), 0);
    EXPECT_EQ(out.size(), 8u << 20);
    EXPECT_EQ(std::count(out.begin(), out.end(), 0), static_cast<long>(out.size()));
}

TEST(Flate, AZipBombStopsAtTheCeilingWithoutExhaustingMemory) {
    bytes bomb = zero_bomb(2048);  // inflates to 2 GiB
    // The packed data stays under 4 MiB for 2 GiB of output, so a limit on the input size could
    // not catch it.
    EXPECT_LT(bomb.size(), 4u << 20);
    chain_fixture one(k_flate, QUENZ_PDF_FILTER_DECODE);
    bytes out;
    // Passing the ceiling gives the same code as truncated data, so a caller cannot tell the two
    // apart by the code.
    EXPECT_EQ(one.decode(bomb, &out), QUENZ_PDF_E_FLATE_DECODE);
    // Piece by piece, each call stops at the ceiling too.
    chain_fixture streamed(k_flate, QUENZ_PDF_FILTER_DECODE);
    EXPECT_EQ(streamed.decode_in_pieces(bomb, 1 << 20, &out), QUENZ_PDF_E_FLATE_DECODE);
    // Sanitizers keep freed memory in quarantine; the bound is for real builds.
    if (!running_under_sanitizer()) {
        // The limit is 400 MiB counted in KiB, far below the 2 GiB the data stands for, so a
        // decoder that inflated it all before refusing would fail here.
        EXPECT_LT(peak_rss_kib(), 400 * 1024);
    }
}

}  // namespace
}  // namespace quenz::pdf::test
