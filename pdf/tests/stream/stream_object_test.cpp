// Stream objects: raw reading, decoding in one go and in pieces, new
// streams, encoding with one more filter, and new indirect streams.
#include <zlib.h>

#include "document/document.h"
#include "test_support.h"

namespace quenz::pdf::test {
namespace {

// Members are destroyed in reverse order, so the stream is released before the file it was created
// with. Keep file declared first.
struct stream_fixture {
    file_ptr file{QuenzPdfNewPdfFile()};
    object_ptr stream;

    // The parsed dictionary and the input stream are local to this constructor, while the tests go
    // on using the stream after it returns.
    stream_fixture(const std::string& dict_text, const bytes& data) {
        parsed d = parse(dict_text);
        // data() of an empty vector may be null, so an empty input passes the address of a literal
        // with length 0 instead.
        input_stream_ptr in(QuenzPdfNewMemoryInputStream(
            data.empty() ? reinterpret_cast<const uint8_t*>("") : data.data(), 0, data.size(), 1));
        stream.reset(QuenzPdfNewStream(file.get(), d.object.get(), in.get()));
    }

    // On failure *out keeps its old content and the error code is returned. The decoded buffer is
    // the caller's to release, which happens here on both paths after the copy.
    int decode_all(bytes* out) {
        uint8_t* o = nullptr;
        uint64_t n = 0;
        int rc = QuenzPdfObjectStreamDecodeAll(file.get(), stream.get(), &o, &n);
        if (rc == 0) out->assign(o, o + n);
        QuenzPdfFreeMemory(o);
        return rc;
    }
};

// compress2 uses size both ways: it goes in as the capacity, which compressBound makes large
// enough for any result, and comes back as the length written. Without the resize, unused bytes
// would trail the compressed data.
bytes deflated(const bytes& data) {
    uLongf size = compressBound(data.size());
    bytes out(size);
    compress2(out.data(), &size, data.data(), data.size(), Z_DEFAULT_COMPRESSION);
    out.resize(size);
    return out;
}

// The i / 7 term breaks the 256-byte cycle that i * 31 alone would have; for example b[10] is 310
// + 1 = 311, stored as 55. The sequence repeats only after 1792 bytes, which does not divide one
// MiB, so swapped or repeated blocks of that size would show up in a comparison.
bytes pattern(size_t n) {
    bytes b(n);
    for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(i * 31 + i / 7);
    return b;
}

TEST(StreamObject, NewStreamSetsLengthAndReadsRaw) {
    // The dictionary claims 99 bytes but the data has 11; creating the stream must replace the
    // wrong Length with the real one.
    stream_fixture f("<< /Length 99 >>", to_bytes("hello world"));
    ASSERT_TRUE(f.stream);
    QuenzPdfObject_st* dict = nullptr;
    ASSERT_EQ(QuenzPdfObjectGetStreamDictionary(f.stream.get(), &dict), 0);
    object_ptr dict_held(dict);
    int64_t length = 0;
    ASSERT_EQ(QuenzPdfDictionaryGetIntValue(f.file.get(), dict, "Length", &length), 0);
    EXPECT_EQ(length, 11);

    uint64_t raw = 0;
    ASSERT_EQ(QuenzPdfObjectGetStreamLength(f.stream.get(), &raw), 0);
    EXPECT_EQ(raw, 11u);
    // A seek target must be below the length: 11 is refused for 11 bytes, 10 is the last valid
    // position.
    EXPECT_EQ(QuenzPdfObjectStreamSeek(f.file.get(), f.stream.get(), 11), QUENZ_PDF_E_PAST_END);
    ASSERT_EQ(QuenzPdfObjectStreamSeek(f.file.get(), f.stream.get(), 10), 0);
    uint8_t buf[16];
    uint32_t got = 0;
    // Read returns what is left, here one byte of the 16 asked for. At the end it still succeeds
    // and reports 0 bytes, so callers must look at the count and not wait for an error.
    ASSERT_EQ(QuenzPdfObjectStreamRead(f.file.get(), f.stream.get(), buf, 16, &got), 0);
    EXPECT_EQ(to_string(buf, got), "d");
    ASSERT_EQ(QuenzPdfObjectStreamRead(f.file.get(), f.stream.get(), buf, 16, &got), 0);
    EXPECT_EQ(got, 0u);
    ASSERT_EQ(QuenzPdfObjectStreamSeek(f.file.get(), f.stream.get(), 6), 0);
    // ReadN is all or nothing. From position 6 five bytes remain, so asking for six fails and
    // leaves the position at 6 for the next call.
    EXPECT_EQ(QuenzPdfObjectStreamReadN(f.file.get(), f.stream.get(), buf, 6), QUENZ_PDF_E_PAST_END);
    ASSERT_EQ(QuenzPdfObjectStreamReadN(f.file.get(), f.stream.get(), buf, 5), 0);  // nothing was read before
    EXPECT_EQ(to_string(buf, 5), "world");
    EXPECT_EQ(QuenzPdfObjectStreamRead(nullptr, f.stream.get(), buf, 1, &got), QUENZ_PDF_E_ARGUMENT);
    object_ptr not_stream(QuenzPdfNewInteger(1));
    EXPECT_EQ(QuenzPdfObjectGetStreamLength(not_stream.get(), &raw), QUENZ_PDF_E_NOT_STREAM);
    EXPECT_EQ(QuenzPdfNewStream(nullptr, dict, nullptr), nullptr);
}

TEST(StreamObject, EmptyStreamsDecodeToNothing) {
    for (const char* dict : {"<< >>", "<< /Filter /FlateDecode >>"}) {
        // Deflating nothing still gives a few bytes of zlib framing, so the Flate case has raw
        // data and an empty result, while the other case has no raw data at all.
        bytes data = std::string(dict).find("Flate") != std::string::npos ? deflated({}) : bytes{};
        stream_fixture f(dict, data);
        // Starts with one element so that an empty result proves decode_all replaced the content.
        bytes out = {1};
        ASSERT_EQ(f.decode_all(&out), 0) << dict;
        EXPECT_TRUE(out.empty()) << dict;
    }
    // Position 0 is not below a length of 0, so even a seek to the start is refused.
    stream_fixture empty("<< >>", {});
    EXPECT_EQ(QuenzPdfObjectStreamSeek(empty.file.get(), empty.stream.get(), 0), QUENZ_PDF_E_PAST_END);
}

TEST(StreamObject, DecodesThroughIndirectObjectsAndReferences) {
    file_ptr file(QuenzPdfNewPdfFile());
    bytes plain = pattern(5000);
    bytes packed = deflated(plain);
    parsed d = parse("<< /Filter /FlateDecode >>");
    object_ptr indirect(QuenzPdfNewMemoryStreamIndirectObject(
        file.get(), 12, 0, d.object.get(), reinterpret_cast<const char*>(packed.data()), packed.size()));
    ASSERT_TRUE(indirect);
    // The type of an indirect object combines the indirect bit with the type of what it holds, so
    // comparing it with QUENZ_PDF_STREAM alone would not match.
    EXPECT_EQ(QuenzPdfObjectGetType(indirect.get()), QUENZ_PDF_INDIRECT_BIT | QUENZ_PDF_STREAM);
    uint8_t* o = nullptr;
    uint64_t n = 0;
    // The indirect object is passed as it is; the call finds the stream inside it.
    ASSERT_EQ(QuenzPdfObjectStreamDecodeAll(file.get(), indirect.get(), &o, &n), 0);
    EXPECT_EQ(bytes(o, o + n), plain);
    QuenzPdfFreeMemory(o);
    // The stream's dictionary belongs to the indirect object.
    object_ptr holder(QuenzPdfGetParentObjectForEncrypt(file.get(), d.object.get()));
    EXPECT_EQ(holder.get(), indirect.get());
}

TEST(StreamObject, PieceByPieceDecodingOfThreeMebibytes) {
    bytes raw = pattern(3 << 20);
    for (bool filtered : {false, true}) {
        stream_fixture f(filtered ? "<< /Filter /FlateDecode >>" : "<< >>", filtered ? deflated(raw) : raw);
        uint8_t* o = nullptr;
        uint32_t n = 0, finished = 0;
        // An update without an init is refused. It must also leave finished at 0, or the loop
        // below would not run.
        EXPECT_EQ(QuenzPdfObjectStreamDecodeUpdate(f.file.get(), f.stream.get(), &o, &n, &finished),
                  QUENZ_PDF_E_DECODE_NOT_STARTED);
        ASSERT_EQ(QuenzPdfObjectStreamDecodeInit(f.file.get(), f.stream.get()), 0);
        bytes out;
        int calls = 0;
        while (!finished) {
            ASSERT_EQ(QuenzPdfObjectStreamDecodeUpdate(f.file.get(), f.stream.get(), &o, &n, &finished), 0);
            // The piece is added before finished is tested again, because the call that sets
            // finished may still deliver data. Each call hands out a buffer that has to be freed.
            out.insert(out.end(), o, o + n);
            QuenzPdfFreeMemory(o);
            ++calls;
        }
        EXPECT_EQ(out, raw);
        if (!filtered) {
            EXPECT_EQ(calls, 3);
            // Without a filter the decode stays open and keeps reporting the end.
            ASSERT_EQ(QuenzPdfObjectStreamDecodeUpdate(f.file.get(), f.stream.get(), &o, &n, &finished), 0);
            EXPECT_EQ(n, 0u);
            EXPECT_EQ(finished, 1u);
            QuenzPdfFreeMemory(o);
        } else {
            // With a filter, reaching the end closes the decode by itself, so one more update
            // fails as it did before the init.
            EXPECT_EQ(QuenzPdfObjectStreamDecodeUpdate(f.file.get(), f.stream.get(), &o, &n, &finished),
                      QUENZ_PDF_E_DECODE_NOT_STARTED);
        }
    }
}

// The new filter is applied over data that is already encoded, so a reader has to undo it first,
// and PDF lists filters in decoding order. DecodeParms runs parallel to Filter, so a null holds
// the place of a filter that has no parameters.
TEST(StreamObject, EncodingPutsTheNewFilterInFront) {
    struct row {
        const char* dict;
        const char* parms;
        // Compared character for character, so the spaces, tabs and line ends of the writer are
        // part of the expectation.
        std::string filter_written;
        std::string parms_written;  // empty: no DecodeParms
    } rows[] = {
        {"<< >>", nullptr, "/FlateDecode", ""},
        {"<< /Filter /ASCIIHexDecode >>", nullptr, "[/FlateDecode     /ASCIIHexDecode]\n",
         "[null     null]\n"},
        {"<< /Filter [/ASCIIHexDecode] /DecodeParms [<< /A 1 >>] >>", nullptr,
         "[/FlateDecode     /ASCIIHexDecode]\n", "[null     <<\n\t/A 1\n>>\n]\n"},
        {"<< /Filter /ASCIIHexDecode >>", "<< /Predictor 12 /Columns 1 >>",
         "[/FlateDecode     /ASCIIHexDecode]\n", "[<<\n\t/Predictor 12\n\t/Columns 1\n>>\n     null]\n"},
    };
    bytes plain = to_bytes("ABCDEFGH");
    for (const row& r : rows) {
        // The hex rows store the digits of "ABCDEFGH", so all rows decode to the same plain bytes.
        bool hex = std::string(r.dict).find("ASCIIHex") != std::string::npos;
        stream_fixture f(r.dict, hex ? to_bytes("4142434445464748>") : plain);
        object_ptr parms;
        if (r.parms) parms = std::move(parse(r.parms).object);
        QuenzPdfObject_st* encoded = nullptr;
        ASSERT_EQ(
            QuenzPdfStreamEncodeByFilter(f.file.get(), f.stream.get(), "FlateDecode", parms.get(), &encoded),
            0)
            << r.dict;
        object_ptr held(encoded);
        QuenzPdfObject_st* dict = nullptr;
        QuenzPdfObjectGetStreamDictionary(encoded, &dict);
        object_ptr dict_held(dict);
        QuenzPdfObject_st* filter = nullptr;
        ASSERT_EQ(QuenzPdfDictionaryGetValue(f.file.get(), dict, "Filter", &filter), 0);
        EXPECT_EQ(written(filter), r.filter_written) << r.dict;
        QuenzPdfFreeObject(filter);
        QuenzPdfObject_st* p = nullptr;
        int rc = QuenzPdfDictionaryGetValue(f.file.get(), dict, "DecodeParms", &p);
        // Only the row with neither an earlier filter nor parameters gets no DecodeParms key. The
        // row with an earlier filter and no parameters gets an array of two nulls.
        if (r.parms_written.empty()) {
            EXPECT_EQ(rc, QUENZ_PDF_E_NOT_FOUND) << r.dict;
        } else {
            ASSERT_EQ(rc, 0) << r.dict;
            EXPECT_EQ(written(p), r.parms_written) << r.dict;
            QuenzPdfFreeObject(p);
        }
        int64_t length = 0;
        uint64_t raw = 0;
        QuenzPdfDictionaryGetIntValue(f.file.get(), dict, "Length", &length);
        QuenzPdfObjectGetStreamLength(encoded, &raw);
        // Length must describe the newly encoded bytes, not the size of the source stream.
        EXPECT_EQ(static_cast<uint64_t>(length), raw);
        // The new stream decodes back through both filters.
        {
            uint8_t* o = nullptr;
            uint64_t n = 0;
            ASSERT_EQ(QuenzPdfObjectStreamDecodeAll(f.file.get(), encoded, &o, &n), 0) << r.dict;
            EXPECT_EQ(bytes(o, o + n), plain) << r.dict;
            QuenzPdfFreeMemory(o);
        }
    }
    // A number is neither a filter name nor an array of names. The second call uses the same
    // broken dictionary but reports the unknown filter, so the requested name is judged before the
    // existing Filter entry.
    stream_fixture bad("<< /Filter 5 >>", plain);
    QuenzPdfObject_st* encoded = nullptr;
    EXPECT_EQ(
        QuenzPdfStreamEncodeByFilter(bad.file.get(), bad.stream.get(), "FlateDecode", nullptr, &encoded),
        QUENZ_PDF_E_BAD_FILTER);
    EXPECT_EQ(
        QuenzPdfStreamEncodeByFilter(bad.file.get(), bad.stream.get(), "NoSuchFilter", nullptr, &encoded),
        QUENZ_PDF_E_NO_FILTER_HANDLER);
}

TEST(StreamObject, NewIndirectReferencesTakeTheNextFreeNumber) {
    stream_fixture f("<< >>", to_bytes("data"));
    // Sets a known start, so the numbers 40 and 41 below can be checked exactly.
    f.file->source.set_next_free_number(40);
    QuenzPdfObject_st* ref = nullptr;
    ASSERT_EQ(QuenzPdfStreamNewIndirectReference(f.file.get(), f.stream.get(), &ref), 0);
    object_ptr held(ref);
    uint64_t number;
    uint32_t generation;
    QuenzPdfGetObjectNumber(ref, &number, &generation);
    EXPECT_EQ(number, 40u);
    EXPECT_EQ(generation, 0u);
    EXPECT_EQ(ref->ref.target, f.stream.get());  // the data is not copied
    EXPECT_EQ(f.file->source.next_free_number(), 41u);
    // The fixture's dictionary was empty, so the Length of 4 comes from creating the stream.
    EXPECT_EQ(indirect_written(ref, f.file.get()),
              "40 0 obj\n<<\n\t/Length 4\n>>\nstream\ndata\nendstream\nendobj\n");

    // Only a direct stream becomes a new indirect object.
    QuenzPdfObject_st* again = nullptr;
    // The refused call must not use up a number: the next successful one below still gets 41.
    EXPECT_EQ(QuenzPdfStreamNewIndirectReference(f.file.get(), ref, &again), QUENZ_PDF_E_NOT_DIRECT_STREAM);
    parsed d = parse("<< >>");
    input_stream_ptr in = memory_stream("xyz");
    // Builds the stream and its indirect object in one call, from a dictionary and an input
    // stream.
    ASSERT_EQ(QuenzPdfNewStreamIndirectReference(f.file.get(), d.object.get(), in.get(), &again), 0);
    QuenzPdfGetObjectNumber(again, &number, &generation);
    EXPECT_EQ(number, 41u);
    QuenzPdfFreeObject(again);
}

TEST(StreamObject, ADecompressionBombStopsWithTheFlateCode) {
    bytes packed = zero_bomb(1024);
    stream_fixture f("<< /Filter /FlateDecode >>", packed);
    bytes decoded;
    // The decoder has to give up with an error instead of returning the expanded data, and the
    // caller sees the Flate decode code, not one of its own.
    EXPECT_EQ(f.decode_all(&decoded), QUENZ_PDF_E_FLATE_DECODE);
}

}  // namespace
}  // namespace quenz::pdf::test
