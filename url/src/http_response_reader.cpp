/*
 * Reads an HTTP response from a byte_source: first the status line and header fields, then the
 * body in pieces. Lines are assembled in the fixed buffer_, of which the first fill_ bytes are
 * waiting to be used, and what follows the head there is served as body before the source is asked
 * again. The order of calls is reset() or start_head(), read_head(), begin_body(), then
 * read_body() until it gives 0 bytes. begin_body() picks how the body is delimited, and
 * read_body() follows that mode. Results other than kOk from the source are passed up unchanged.
 */
#include "http_response_reader.h"

#include <climits>
#include <cstring>

#include "ascii.h"
#include "edge.h"

namespace quenz::url {

namespace {

constexpr std::size_t npos = std::string_view::npos;

bool is_blank(char c) noexcept {
    return c == ' ' || c == '\t';
}

// The returned view points into the same text as s, so it lives only as long as that text does. A
// text of blanks only becomes empty.
std::string_view trim(std::string_view s) noexcept {
    while (!s.empty() && is_blank(s.front())) s.remove_prefix(1);
    while (!s.empty() && is_blank(s.back())) s.remove_suffix(1);
    return s;
}

// Calls f with each element of a comma-separated field value, without its
// surrounding blanks; empty elements are skipped, as RFC 9110 asks.
template <class F>
void for_each_element(std::string_view value, F&& f) {
    while (true) {
        const std::size_t comma = value.find(',');
        // Without a comma, find() gives npos and substr() takes the whole rest. "a, ,b" calls f
        // with "a" and "b".
        const std::string_view element = trim(value.substr(0, comma));
        if (!element.empty()) f(element);
        // Must come before the removal below: npos + 1 wraps to 0, nothing would be removed and
        // the loop would never end.
        if (comma == npos) break;
        value.remove_prefix(comma + 1);
    }
}

// A decimal length; false for anything but digits, or a value beyond what
// a signed 64-bit count holds.
bool parse_length(std::string_view digits, std::uint64_t& out) {
    if (digits.empty()) return false;
    std::uint64_t value = 0;
    for (char c : digits) {
        if (!is_digit(c)) return false;
        const auto d = static_cast<std::uint64_t>(c - '0');
        // Tests before multiplying, so value cannot overflow. With value 922337203685477580, a
        // digit 7 gives exactly INT64_MAX and passes; a digit 8 lowers the limit to
        // 922337203685477579 and is refused.
        if (value > (static_cast<std::uint64_t>(INT64_MAX) - d) / 10) return false;
        value = value * 10 + d;
    }
    out = value;
    return true;
}

// A chunk-size line: 1 to 8 hexadecimal digits up to INT_MAX, then only
// blanks and chunk extensions after ";".
bool parse_chunk_size(std::string_view line, int& size) {
    std::size_t i = 0;
    unsigned long value = 0;
    while (i < line.size() && hex_value(line[i]) >= 0) {
        // A ninth hexadecimal digit is refused even if the leading ones are zeros. Eight digits
        // fit in 32 bits, so value cannot overflow an unsigned long.
        if (i == 8) return false;
        value = value * 16 + static_cast<unsigned long>(hex_value(line[i]));
        ++i;
    }
    // "7FFFFFFF" is the largest size accepted; "80000000" no longer fits an int. A line that
    // starts without a hexadecimal digit fails too.
    if (i == 0 || value > static_cast<unsigned long>(INT_MAX)) return false;
    while (i < line.size() && is_blank(line[i])) ++i;
    // "1A ;x=1" gives 26 with the extension ignored, while "1A x" is refused.
    if (i < line.size() && line[i] != ';') return false;
    size = static_cast<int>(value);
    return true;
}

}  // namespace

void http_response_reader::reset() noexcept {
    // Drops bytes already read from the source. start_head() alone keeps them, which lets another
    // head be read from what is still buffered.
    fill_ = 0;
    start_head();
}

void http_response_reader::start_head() noexcept {
    complete_ = false;
    // -1 means that no status line has been parsed.
    status_ = -1;
    fields_ = 0;
    headers_.clear();
    mode_ = body_mode::none;
    length_left_ = 0;
    chunk_ = chunk_state::size_line;
    chunk_left_ = 0;
    body_failed_ = false;
}

// Gives the index of the first LF, -1 when more bytes are needed, or -2 when the line is malformed
// by a NUL or a stray CR. A CR that is the last buffered byte is left undecided until the next
// byte arrives.
int http_response_reader::line_end() const noexcept {
    for (int i = 0; i < fill_; ++i) {
        const char c = buffer_[i];
        if (c == '\n') return i;
        if (c == '\0') return -2;
        // A CR ends a line only right before its LF.
        if (c == '\r' && i + 1 < fill_ && buffer_[i + 1] != '\n') return -2;
    }
    return -1;
}

std::string_view http_response_reader::line_at(int lf) const noexcept {
    int end = lf;
    // Drops one CR before the LF, so a line ending in a bare LF is accepted as well. The view
    // points into buffer_ and is stale after consume().
    if (end > 0 && buffer_[end - 1] == '\r') --end;
    return std::string_view(buffer_, static_cast<std::size_t>(end));
}

void http_response_reader::consume(int count) noexcept {
    // memmove, because the kept bytes overlap their new place. Everything waiting shifts to the
    // start of buffer_, where line_end() begins its search.
    std::memmove(buffer_, buffer_ + count, static_cast<std::size_t>(fill_ - count));
    fill_ -= count;
}

int http_response_reader::fill_more(byte_source& source) {
    // A full buffer that still needs more bytes means a line too long for it, which is a failure.
    if (fill_ >= kLineBufferSize) return kFail;
    int got = 0;
    const int result = source.read(buffer_ + fill_, kLineBufferSize - fill_, &got);
    if (result != kOk) return result;
    // A successful read of 0 bytes means the source ended while a line was still expected, so it
    // fails here. read_raw() lets the same case through.
    if (got <= 0 || got > kLineBufferSize - fill_) return kFail;
    fill_ += got;
    return kOk;
}

// Finds a line but leaves it in the buffer; the caller has to consume lf + 1 bytes when done.
// Without this the same line would be found again.
int http_response_reader::next_line(byte_source& source, int& lf) {
    for (;;) {
        lf = line_end();
        if (lf == -2) return kFail;
        if (lf >= 0) return kOk;
        const int result = fill_more(source);
        if (result != kOk) return result;
    }
}

// "HTTP/" digits "." digits, a blank, three digits, then a blank (and a
// reason phrase) or the end.
bool http_response_reader::parse_status(std::string_view line) {
    // The shortest line accepted is 12 characters, such as "HTTP/1.1 200".
    if (line.size() <= 11 || line.substr(0, 5) != "HTTP/") return false;
    std::size_t i = 5;
    const std::size_t major = i;
    while (i < line.size() && is_digit(line[i])) ++i;
    if (i == major || i >= line.size() || line[i] != '.') return false;
    const std::size_t minor = ++i;
    while (i < line.size() && is_digit(line[i])) ++i;
    if (i == minor || i >= line.size() || line[i] != ' ') return false;
    ++i;
    if (line.size() - i < 3) return false;
    for (std::size_t k = i; k < i + 3; ++k) {
        if (!is_digit(line[k])) return false;
    }
    // Keeps a fourth digit from being ignored: "HTTP/1.1 2000" is refused rather than read as 200.
    if (line.size() > i + 3 && line[i + 3] != ' ') return false;
    status_ = (line[i] - '0') * 100 + (line[i + 1] - '0') * 10 + (line[i + 2] - '0');
    return true;
}

bool http_response_reader::add_header(std::string_view line) {
    // Continuation lines are joined in read_head() before they get here, so a leading blank can
    // only be on the first line after the status line, where there is no field to continue.
    if (line.empty() || line.front() == ':' || is_blank(line.front())) return false;
    // The count goes on in read_chunked(), so header fields and chunk trailers share one limit.
    if (++fields_ > kMaxFields) return false;
    const std::size_t colon = line.find(':');
    if (colon == npos) {
        // A line without a colon is kept as a name without a value.
        headers_.add(line, std::string_view(), false);
        return true;
    }
    // Splits at the first colon only, so later ones stay in the value. Blanks before the colon are
    // dropped: "Name : a:b" gives "Name" and "a:b".
    std::string_view name = line.substr(0, colon);
    while (!name.empty() && is_blank(name.back())) name.remove_suffix(1);
    headers_.add(name, trim(line.substr(colon + 1)), false);
    return true;
}

// Adds to headers_ and fields_ without clearing them, so start_head() or reset() has to come
// before each new head.
int http_response_reader::read_head(byte_source& source) {
    bool expect_status = true;
    for (;;) {
        int lf = 0;
        const int found = next_line(source, lf);
        if (found != kOk) return found;
        const std::string_view line = line_at(lf);
        if (expect_status) {
            if (!parse_status(line)) {
                status_ = -1;
                return kFail;
            }
            consume(lf + 1);
            expect_status = false;
            continue;
        }
        if (line.empty()) {
            // Only the empty line is removed; whatever follows it in the buffer is the start of
            // the body.
            consume(lf + 1);
            complete_ = true;
            return kOk;
        }
        // A following line that begins with a blank or tab continues this
        // one (obsolete folding): the break becomes one blank.
        int next = lf + 1;
        while (next < fill_ && is_blank(buffer_[next])) ++next;
        // The first byte after this line decides whether the field goes on, so the field is not
        // stored until that byte has arrived. The line is still in the buffer and is found again
        // on the next pass.
        if (next >= fill_) {
            const int result = fill_more(source);
            if (result != kOk) return result;
            continue;
        }
        if (next > lf + 1) {
            // For "A: x", CR LF, two blanks and "y", end is 4 and next is 8: a blank goes to index
            // 4, "y" moves to 5 and fill_ shrinks by 3, leaving "A: x y". Blanks at the end of the
            // first line are dropped beforehand. The loop then looks at the joined line again, so
            // several continuations are joined one after another.
            int end = static_cast<int>(line.size());
            while (end > 0 && is_blank(buffer_[end - 1])) --end;
            buffer_[end] = ' ';
            std::memmove(buffer_ + end + 1, buffer_ + next, static_cast<std::size_t>(fill_ - next));
            fill_ -= next - (end + 1);
            continue;
        }
        if (!add_header(line)) return kFail;
        // Has to follow add_header(), since it moves the bytes that line points to.
        consume(lf + 1);
    }
}

int http_response_reader::begin_body() {
    chunk_ = chunk_state::size_line;
    chunk_left_ = 0;
    length_left_ = 0;
    body_failed_ = false;
    // These statuses have no body whatever their fields say, so this is tested first. The
    // request's method plays no part here.
    if ((status_ >= 100 && status_ < 200) || status_ == 204 || status_ == 304) {
        mode_ = body_mode::none;
        return kOk;
    }
    // The codings of every Transfer-Encoding field, in order: the last one
    // decides.
    std::string_view last;
    bool coded = false;
    for (const name_value& field : headers_) {
        if (!iequals(view(field.name), "Transfer-Encoding")) continue;
        for_each_element(view(field.value), [&](std::string_view element) {
            // Cuts off parameters, so "chunked;a=b" counts as "chunked".
            const std::string_view coding = trim(element.substr(0, element.find(';')));
            if (coding.empty()) return;
            last = coding;
            coded = true;
        });
    }
    // Transfer-Encoding wins and Content-Length is then not even checked. "gzip, chunked" is read
    // as chunks; "chunked, gzip" runs until the connection closes.
    if (coded) {
        mode_ = iequals(last, "chunked") ? body_mode::chunked : body_mode::close;
        return kOk;
    }
    // Every Content-Length value must be the same number.
    bool have_length = false;
    bool valid = true;
    for (const name_value& field : headers_) {
        if (!iequals(view(field.name), "Content-Length")) continue;
        bool any = false;
        for_each_element(view(field.value), [&](std::string_view element) {
            std::uint64_t value = 0;
            any = true;
            // The first value sets the length and later ones must equal it: "5, 5" is valid, "5,
            // 6" is not, whether in one field or in two.
            if (!parse_length(element, value) || (have_length && value != length_left_)) {
                valid = false;
                return;
            }
            length_left_ = value;
            have_length = true;
        });
        // A Content-Length field with no value, or with nothing but commas, makes the response
        // invalid instead of counting as absent.
        if (!any) valid = false;
    }
    if (!valid) return kFail;
    mode_ = have_length ? body_mode::length : body_mode::close;
    return kOk;
}

// Serves buffered bytes first and does not touch the source in that call, so *got may be less than
// size: with 4 bytes waiting and size 10 it gives 4.
int http_response_reader::read_raw(byte_source& source, char* buffer, int size, int* got) {
    if (fill_ > 0) {
        const int n = size < fill_ ? size : fill_;
        std::memcpy(buffer, buffer_, static_cast<std::size_t>(n));
        consume(n);
        *got = n;
        return kOk;
    }
    int read = 0;
    const int result = source.read(buffer, size, &read);
    if (result != kOk) return result;
    // 0 bytes is accepted and means the source has ended; the callers decide whether that is
    // allowed at their point in the body.
    if (read < 0 || read > size) return kFail;
    *got = read;
    return kOk;
}

int http_response_reader::read_body(byte_source& source, char* buffer, int size, int* got) {
    // A body that has failed stays failed. Only kFail sets the flag, at the end of this method, so
    // after a timeout the read can be tried again.
    if (!complete_ || body_failed_) return kFail;
    int result = kOk;
    switch (mode_) {
        case body_mode::none:
            *got = 0;
            return kOk;
        case body_mode::close:
            // Here the end of the connection is the end of the body, so 0 bytes is a normal
            // result.
            return read_raw(source, buffer, size, got);
        case body_mode::length: {
            if (length_left_ == 0) {
                *got = 0;
                return kOk;
            }
            // Never asks for more than the body still holds: with 5 bytes left and size 4096 it
            // wants 5. The comparison is made in 64 bits, before the cast to int. size must be
            // above 0, since a read of 0 bytes counts as an early close.
            const int want =
                length_left_ < static_cast<std::uint64_t>(size) ? static_cast<int>(length_left_) : size;
            int read = 0;
            result = read_raw(source, buffer, want, &read);
            if (result == kOk && read == 0) result = kFail;  // closed before the length
            if (result != kOk) break;
            length_left_ -= static_cast<std::uint64_t>(read);
            *got = read;
            return kOk;
        }
        case body_mode::chunked:
            result = read_chunked(source, buffer, size, got);
            break;
    }
    if (result == kFail) body_failed_ = true;
    return result;
}

// Works through size line, data, line end and so on, and returns as soon as it has some data. The
// state is in members and a line is consumed only when complete, so a call after a timeout goes on
// where the last one stopped.
int http_response_reader::read_chunked(byte_source& source, char* buffer, int size, int* got) {
    for (;;) {
        if (chunk_ == chunk_state::done) {
            *got = 0;
            return kOk;
        }
        if (chunk_ == chunk_state::data) {
            // Stops at the end of the chunk even when size has room, so the CR LF after it is not
            // handed out as data.
            const int want = chunk_left_ < size ? chunk_left_ : size;
            int read = 0;
            const int result = read_raw(source, buffer, want, &read);
            if (result != kOk) return result;
            if (read == 0) return kFail;  // closed inside the chunk
            chunk_left_ -= read;
            if (chunk_left_ == 0) chunk_ = chunk_state::data_end;
            *got = read;
            return kOk;
        }
        int lf = 0;
        const int found = next_line(source, lf);
        if (found != kOk) return found;
        const std::string_view line = line_at(lf);
        switch (chunk_) {
            case chunk_state::size_line: {
                int chunk_size = 0;
                if (!parse_chunk_size(line, chunk_size)) return kFail;
                chunk_left_ = chunk_size;
                // Size 0 marks the last chunk, after which come trailers and no more data.
                chunk_ = chunk_size == 0 ? chunk_state::trailers : chunk_state::data;
                break;
            }
            case chunk_state::data_end:
                // A chunk's data ends with CR LF, nothing else.
                if (!line.empty()) return kFail;
                chunk_ = chunk_state::size_line;
                break;
            case chunk_state::trailers:
                if (line.empty()) {
                    consume(lf + 1);
                    chunk_ = chunk_state::done;
                    // One request at a time: nothing may follow the last chunk.
                    if (fill_ > 0) return kFail;
                    *got = 0;
                    return kOk;
                }
                // Trailer fields are counted and dropped, not added to the headers.
                if (++fields_ > kMaxFields) return kFail;
                break;
            default:
                return kFail;
        }
        // Runs after the new state is set, so when that state is data the buffer starts exactly at
        // the chunk's first byte.
        consume(lf + 1);
    }
}

}  // namespace quenz::url
