// The exported io functions: argument checks, then one call inside.
#include "core/edge.h"
#include "io/file_streams.h"
#include "io/input_stream.h"
#include "io/memory_streams.h"
#include "io/output_stream.h"

using namespace quenz::pdf;

extern "C" {

// Wraps input and output streams as handles that C callers create from callbacks, a file path or
// memory. QuenzPdfFileParse takes such an input stream, and the document save calls work with such
// an output stream. Custom streams consist of a context pointer plus functions, and the file and
// memory creators return the same handle types, so one set of read, seek and write calls covers
// them. Creators return a pointer, with null for failure, while operations return an int and put
// further results in out parameters. Both handle types have a dup and a free call.
QuenzPdfInputStream_st* QuenzPdfNewInputStream(void* context, QuenzPdfStreamReadFunc read,
                                               QuenzPdfStreamSeekFunc seek, QuenzPdfStreamTellFunc tell,
                                               QuenzPdfStreamLengthFunc length,
                                               QuenzPdfStreamCloseFunc close) {
    return pdf_c_edge_ptr([&] { return new_input_stream(context, read, seek, tell, length, close); });
}

int QuenzPdfInputStreamRead(QuenzPdfInputStream_st* stream, void* buffer, uint32_t count, uint32_t* got) {
    return pdf_c_edge([&]() -> int {
        // buffer must be set even when count is 0, unlike in QuenzPdfInputStreamReadN. got is
        // required because it is where a read of fewer than count bytes shows.
        if (!stream || !buffer || !got) return QUENZ_PDF_E_ARGUMENT;
        return input_stream_read(stream, buffer, count, got);
    });
}

int QuenzPdfInputStreamReadN(QuenzPdfInputStream_st* stream, void* buffer, uint32_t count) {
    return pdf_c_edge([&]() -> int {
        // There is no got here, so a short read has to show in the status. A null buffer passes
        // with count 0 and is refused with count 1.
        if (!stream || (!buffer && count)) return QUENZ_PDF_E_ARGUMENT;
        return input_stream_read_n(stream, buffer, count);
    });
}

int QuenzPdfInputStreamSeek(QuenzPdfInputStream_st* stream, uint64_t offset) {
    return pdf_c_edge([&]() -> int {
        if (!stream) return QUENZ_PDF_E_ARGUMENT;
        return input_stream_seek(stream, offset);
    });
}

int QuenzPdfInputStreamTell(QuenzPdfInputStream_st* stream, uint64_t* offset) {
    return pdf_c_edge([&]() -> int {
        if (!stream || !offset) return QUENZ_PDF_E_ARGUMENT;
        return input_stream_tell(stream, offset);
    });
}

int QuenzPdfInputStreamGetLength(QuenzPdfInputStream_st* stream, uint64_t* length) {
    return pdf_c_edge([&]() -> int {
        if (!stream || !length) return QUENZ_PDF_E_ARGUMENT;
        return input_stream_get_length(stream, length);
    });
}

int QuenzPdfInputStreamPeek(QuenzPdfInputStream_st* stream, void* buffer, uint32_t count) {
    return pdf_c_edge([&]() -> int {
        if (!stream || (!buffer && count)) return QUENZ_PDF_E_ARGUMENT;
        return input_stream_peek(stream, buffer, count);
    });
}

// count is an unsigned distance to go back, 32 bits against the 64-bit offset of
// QuenzPdfInputStreamSeek, so a longer move needs Seek.
int QuenzPdfInputStreamSeekBack(QuenzPdfInputStream_st* stream, uint32_t count) {
    return pdf_c_edge([&]() -> int {
        if (!stream) return QUENZ_PDF_E_ARGUMENT;
        return input_stream_seek_back(stream, count);
    });
}

int QuenzPdfInputStreamSkip(QuenzPdfInputStream_st* stream, uint32_t count) {
    return pdf_c_edge([&]() -> int {
        if (!stream) return QUENZ_PDF_E_ARGUMENT;
        return input_stream_skip(stream, count);
    });
}

int QuenzPdfInputStreamSkipEOL(QuenzPdfInputStream_st* stream) {
    return pdf_c_edge([&]() -> int {
        if (!stream) return QUENZ_PDF_E_ARGUMENT;
        // The outcome of the skip is not looked at, so QUENZ_PDF_OK tells the caller that a stream
        // was given, not that an end of line was found.
        input_stream_skip_eol(stream);
        return QUENZ_PDF_OK;
    });
}

int QuenzPdfInputStreamSkipNextLine(QuenzPdfInputStream_st* stream) {
    return pdf_c_edge([&]() -> int {
        if (!stream) return QUENZ_PDF_E_ARGUMENT;
        return input_stream_skip_next_line(stream);
    });
}

// The answer is the int itself, with no out parameter, so rule out an error code before reading
// the result as yes or no.
int QuenzPdfInputStreamIsEOS(QuenzPdfInputStream_st* stream) {
    return pdf_c_edge([&] { return input_stream_is_eos(stream); });
}

QuenzPdfInputStream_st* QuenzPdfInputStreamDup(QuenzPdfInputStream_st* stream) {
    return pdf_c_edge_ptr([&] { return input_stream_dup(stream); });
}

int QuenzPdfFreeInputStream(QuenzPdfInputStream_st* stream) {
    return pdf_c_edge([&] { return free_input_stream(stream); });
}

// The pointer is untyped, so cast it only for streams whose context the caller supplied through
// QuenzPdfNewInputStream.
void* QuenzPdfInputStreamGetContext(QuenzPdfInputStream_st* stream) {
    return pdf_c_edge_ptr([&] { return input_stream_get_context(stream); });
}

QuenzPdfInputStream_st* QuenzPdfNewFileInputStream(const char* path) {
    return pdf_c_edge_ptr([&]() -> QuenzPdfInputStream_st* {
        // path is tested for null before *path is read, so the order of the two tests matters. An
        // empty path gives null with no attempt to open it.
        if (!path || !*path) return nullptr;
        return new_file_input_stream(path);
    });
}

QuenzPdfInputStream_st* QuenzPdfNewFileMappingInputStream(const char* path) {
    return pdf_c_edge_ptr([&] { return new_file_mapping_input_stream(path); });
}

QuenzPdfInputStream_st* QuenzPdfNewFileMappingOrMemoryInputStream(const char* path, uint64_t mapAbove) {
    return pdf_c_edge_ptr([&]() -> QuenzPdfInputStream_st* {
        // Just path is tested; any mapAbove, 0 included, is passed on.
        if (!path || !*path) return nullptr;
        return new_file_mapping_or_memory_input_stream(path, mapAbove);
    });
}

QuenzPdfInputStream_st* QuenzPdfNewMemoryInputStream(const void* data, uint32_t offset, uint64_t length,
                                                     int copy) {
    return pdf_c_edge_ptr([&] { return new_memory_input_stream(data, offset, length, copy); });
}

// Unlike QuenzPdfNewMemoryInputStream, it has no copy flag and takes a non-const block, so
// read-only memory, or memory the caller wants copied, belongs with the other call.
QuenzPdfInputStream_st* QuenzPdfNewMemoryInputStreamAttach(uint8_t* block, uint32_t offset, uint64_t length) {
    return pdf_c_edge_ptr([&] { return new_memory_input_stream_attach(block, offset, length); });
}

// The callback order differs from QuenzPdfNewInputStream: there tell comes before length and close
// is last, here length comes before tell and close is third. Keep the order in step with the
// new_output_stream call.
QuenzPdfOutputStream_st* QuenzPdfNewOutputStream(void* context, QuenzPdfStreamOpenFunc open,
                                                 QuenzPdfStreamWriteFunc write, QuenzPdfStreamCloseFunc close,
                                                 QuenzPdfStreamCopyAllFunc copyAll,
                                                 QuenzPdfStreamReadFunc read, QuenzPdfStreamSeekFunc seek,
                                                 QuenzPdfStreamLengthFunc length,
                                                 QuenzPdfStreamTellFunc tell) {
    return pdf_c_edge_ptr(
        [&] { return new_output_stream(context, open, write, close, copyAll, read, seek, length, tell); });
}

int QuenzPdfOpenOutputStream(QuenzPdfOutputStream_st* stream) {
    return pdf_c_edge([&]() -> int {
        if (!stream) return QUENZ_PDF_E_ARGUMENT;
        return open_output_stream(stream);
    });
}

int QuenzPdfOutputStreamWrite(QuenzPdfOutputStream_st* stream, const void* bytes, uint32_t count) {
    return pdf_c_edge([&] { return output_stream_write(stream, bytes, count); });
}

int QuenzPdfOutputStreamSeek(QuenzPdfOutputStream_st* stream, uint64_t offset) {
    return pdf_c_edge([&] { return output_stream_seek(stream, offset); });
}

int QuenzPdfOutputStreamRead(QuenzPdfOutputStream_st* stream, void* buffer, uint32_t count, uint32_t* got) {
    return pdf_c_edge([&]() -> int {
        if (!stream || !buffer || !got) return QUENZ_PDF_E_ARGUMENT;
        return output_stream_read(stream, buffer, count, got);
    });
}

int QuenzPdfOutputStreamReadN(QuenzPdfOutputStream_st* stream, void* buffer, uint32_t count) {
    return pdf_c_edge([&] { return output_stream_read_n(stream, buffer, count); });
}

int QuenzPdfOutputStreamGetLength(QuenzPdfOutputStream_st* stream, uint64_t* length) {
    return pdf_c_edge([&] { return output_stream_get_length(stream, length); });
}

int QuenzPdfOutputStreamSetFileDescriptor(QuenzPdfOutputStream_st* stream, int fd) {
    return pdf_c_edge([&] { return output_stream_set_file_descriptor(stream, fd); });
}

QuenzPdfOutputStream_st* QuenzPdfOutputStreamDup(QuenzPdfOutputStream_st* stream) {
    return pdf_c_edge_ptr([&] { return output_stream_dup(stream); });
}

int QuenzPdfFreeOutputStream(QuenzPdfOutputStream_st* stream) {
    return pdf_c_edge([&] { return free_output_stream(stream); });
}

QuenzPdfInputStream_st* QuenzPdfGetInputStreamFromOutputStream(QuenzPdfOutputStream_st* stream) {
    return pdf_c_edge_ptr([&] { return get_input_stream_from_output_stream(stream); });
}

QuenzPdfOutputStream_st* QuenzPdfNewFileOutputStream(const char* path) {
    return pdf_c_edge_ptr([&]() -> QuenzPdfOutputStream_st* {
        // A null or empty path gives null before new_file_output_stream is reached.
        if (!path || !*path) return nullptr;
        return new_file_output_stream(path);
    });
}

QuenzPdfOutputStream_st* QuenzPdfNewMemoryOutputStream(uint32_t initialCapacity) {
    return pdf_c_edge_ptr([&] { return new_memory_output_stream(initialCapacity); });
}

// No caller buffer is filled: a const pointer and a 64-bit length come back. Finish with the bytes
// before writing to the stream again or freeing it, since the pointer may not outlive either.
int QuenzPdfMemoryOutputStreamPeek(QuenzPdfOutputStream_st* stream, const uint8_t** data, uint64_t* length) {
    return pdf_c_edge([&]() -> int {
        if (!stream || !data || !length) return QUENZ_PDF_E_ARGUMENT;
        return memory_output_stream_peek(stream, data, length);
    });
}

}  // extern "C"
