// The response reader and the charset guess, white-box over the library's
// objects: responses cut into segments at every place give what they give
// in one piece.
#include "http_response_reader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "QUENZ_Uri.h"
#include "quenz_url.h"

using quenz::url::byte_source;
using quenz::url::http_response_reader;

namespace {

// Hands out its segments, one read never crossing a segment's end; then
// the close, or `failure` as the read's code.
class segment_source final : public byte_source {
public:
    explicit segment_source(std::vector<std::string> segments, int failure = 1)
        : segments_(std::move(segments)), failure_(failure) {}

    int read(char* buffer, int size, int* got) override {
        while (index_ < segments_.size() && offset_ == segments_[index_].size()) {
            ++index_;
            offset_ = 0;
        }
        if (index_ == segments_.size()) {
            if (failure_ != 1) return failure_;
            *got = 0;
            return 1;
        }
        const std::string& segment = segments_[index_];
        const std::size_t n = std::min(static_cast<std::size_t>(size), segment.size() - offset_);
        segment.copy(buffer, n, offset_);
        offset_ += n;
        *got = static_cast<int>(n);
        return 1;
    }

private:
    std::vector<std::string> segments_;
    int failure_;
    std::size_t index_ = 0;
    std::size_t offset_ = 0;
};

// What reading a response gives, as one text: the codes, the status, the
// headers and the body.
std::string outcome(byte_source& source, int piece) {
    http_response_reader reader;
    reader.reset();
    std::string out = "head " + std::to_string(reader.read_head(source));
    out += " status " + std::to_string(reader.status());
    if (!reader.complete()) return out;
    for (const auto& field : reader.headers()) {
        out += " [" + std::string(field.name.data(), field.name.size()) + "=" +
               std::string(field.value.data(), field.value.size()) + "]";
    }
    out += " framing " + std::to_string(reader.begin_body()) + " body ";
    std::vector<char> buffer(static_cast<std::size_t>(piece));
    for (int i = 0; i < 10000; ++i) {
        int got = -1;
        const int result = reader.read_body(source, buffer.data(), piece, &got);
        if (result != 1) return out + "<error " + std::to_string(result) + ">";
        if (got == 0) return out + "<end>";
        out.append(buffer.data(), static_cast<std::size_t>(got));
    }
    return out + "<endless>";
}

const char* const kResponses[] = {
    "HTTP/1.1 200 OK\r\nX: a\r\n \t b\r\nContent-Length: 5\r\n\r\nhello",
    "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5;x=y\r\nhello\r\n1\r\n!\r\n0\r\nT: 1\r\n\r\n",
    "HTTP/1.0 404 Not Found\nServer: x\n\nup to the close",
    "HTTP/1.1 204 No Content\r\nA: 1\r\nB:2\r\n\r\n",
    // Failures: a close inside a chunk, a malformed status line.
    "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n9\r\nabc",
    "HTTP/1.1 2000 OK\r\n\r\n",
};

}  // namespace

TEST(ResponseReader, SegmentsAnywhereGiveTheSameResponse) {
    for (const char* response : kResponses) {
        const std::string whole = response;
        segment_source one({whole});
        const std::string expected = outcome(one, 64);
        for (std::size_t cut = 1; cut < whole.size(); ++cut) {
            segment_source two({whole.substr(0, cut), whole.substr(cut)});
            EXPECT_EQ(outcome(two, 3), expected) << "cut at " << cut << " of " << whole;
        }
        std::vector<std::string> bytes;
        for (const char c : whole) bytes.emplace_back(1, c);
        segment_source byte_by_byte(bytes);
        EXPECT_EQ(outcome(byte_by_byte, 1), expected) << whole;
    }
    // What the rows are.
    segment_source folded({kResponses[0]});
    EXPECT_EQ(outcome(folded, 2), "head 1 status 200 [X=a b] [Content-Length=5] framing 1 body hello<end>");
    segment_source chunked({kResponses[1]});
    EXPECT_EQ(outcome(chunked, 4),
              "head 1 status 200 [Transfer-Encoding=chunked] framing 1 body hello!<end>");
    segment_source bad_status({kResponses[5]});
    EXPECT_EQ(outcome(bad_status, 4), "head 0 status -1");
}

// A byte after the last chunk is seen when it came with it; one that comes
// later belongs to nothing this reader reads.
TEST(ResponseReader, ByteAfterTheLastChunk) {
    const std::string body = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n2\r\nab\r\n0\r\n\r\n";
    segment_source together({body + "Z"});
    EXPECT_EQ(outcome(together, 4),
              "head 1 status 200 [Transfer-Encoding=chunked] framing 1 body ab<error 0>");
    segment_source apart({body, "Z"});
    EXPECT_EQ(outcome(apart, 4), "head 1 status 200 [Transfer-Encoding=chunked] framing 1 body ab<end>");
}

TEST(ResponseReader, SourceCodesPassThrough) {
    segment_source in_head({"HTTP/1.1 200 OK\r\nX:"}, QUENZ_ERR_TIMEOUT);
    EXPECT_EQ(outcome(in_head, 4), "head 65541 status 200");
    segment_source in_body({"HTTP/1.1 200 OK\r\nContent-Length: 9\r\n\r\nabc"}, QUENZ_ERR_TIMEOUT);
    EXPECT_EQ(outcome(in_body, 4), "head 1 status 200 [Content-Length=9] framing 1 body abc<error 65541>");
}

// The longest line the buffer takes is 2048 bytes with its CR LF; a
// folded line must also leave room to see the next line's first byte.
TEST(ResponseReader, LineBufferLimit) {
    const std::string status = "HTTP/1.1 200 OK\r\n";
    const std::string fits = "X: " + std::string(2042, 'a');      // 2045 + CR LF + next byte
    const std::string too_long = "X: " + std::string(2046, 'a');  // 2049 + CR LF
    segment_source ok({status + fits + "\r\n\r\n"});
    EXPECT_EQ(outcome(ok, 4096).substr(0, 20), "head 1 status 200 [X");
    segment_source refused({status + too_long + "\r\n\r\n"});
    EXPECT_EQ(outcome(refused, 64), "head 0 status 200");
    std::string many = status;
    for (int i = 0; i <= http_response_reader::kMaxFields; ++i) many += "H: 1\r\n";
    segment_source endless({many + "\r\n"});
    EXPECT_EQ(outcome(endless, 64), "head 0 status 200");
}

TEST(CharsetGuess, Table) {
    const struct {
        std::string bytes;
        std::string decoded;  // empty: the bytes themselves
        const char* want;
    } cases[] = {
        {"http://h/p", "", "UTF-8"},
        // A name inside the text.
        {"http://h/?cs=gbk&x", "", "GBK"},
        {"http://h/?cs=big5&x", "", "BIG5"},
        {"x?ascii=1", "", "ASCII"},
        {"xgb18030x", "", "GB18030"},
        // ... first in the list's order.
        {"xbig5 gbkx", "", "GBK"},
        // ... not at the first or last character, not next to a "+".
        {"gbk.example", "", "UTF-8"},
        {"x?cs=gbk", "", "UTF-8"},
        {"x+gbk&", "", "UTF-8"},
        {"xgbk+x", "", "UTF-8"},
        // A name in ASCII letters is no UTF-16 text, even when its bytes pair
        // up.
        {"autf-16b", "", "UTF-8"},
        // The decoded bytes must read in the named charset.
        {"q=%C4%E3&cs=gbk&", "q=\xC4\xE3&cs=gbk&", "GBK"},
        {"q=%E4%BD%A0&cs=gbk&", "q=\xE4\xBD\xA0&cs=gbk&", "UTF-8"},
        {"q=%FF&cs=ascii&", "q=\xFF&cs=ascii&", "UTF-8"},
        // GBK pairs, and UTF-8 that looks like them.
        {"\xC4\xE3\xBA\xC3", "", "GBK"},
        {"\xE4\xBD\xA0\xE5\xA5\xBD", "", "UTF-8"},
        {"caf\xC3\xA9", "", "UTF-8"},
    };
    for (const auto& c : cases) {
        const std::string& decoded = c.decoded.empty() ? c.bytes : c.decoded;
        EXPECT_STREQ(quenz::url::uri_guess_charset(c.bytes, decoded), c.want) << c.bytes;
    }
}
