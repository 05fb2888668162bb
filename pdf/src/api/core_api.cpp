// The exported core functions: argument checks, then one call inside.
#include "core/allocator.h"
#include "core/buffer.h"
#include "core/edge.h"
#include "core/sync.h"
#include "core/utf8.h"

using namespace quenz::pdf;

extern "C" {

int QuenzPdfSetMemoryAllocator(void* userData, QuenzPdfAllocateFunc allocate,
                               QuenzPdfDeallocateFunc deallocate) {
    return pdf_c_edge([&] { return set_memory_allocator(userData, allocate, deallocate); });
}

// Blocks from here go back through QuenzPdfFreeMemory, not free(), because
// QuenzPdfSetMemoryAllocator can replace the allocator behind them.
void* QuenzPdfMalloc(uint64_t size) {
    return pdf_c_edge_ptr([&] { return lib_malloc(size); });
}

int QuenzPdfFreeMemory(void* pointer) {
    return pdf_c_edge([&] { return free_memory(pointer); });
}

char* QuenzPdfDupString(const void* source, int length) {
    // The return type is spelled out because the lambda returns both nullptr and a char pointer,
    // which deduction would reject.
    return pdf_c_edge_ptr([&]() -> char* {
        if (!source) return nullptr;
        return dup_string(source, length);
    });
}

int QuenzPdfInitBufferSize(QuenzPdfBuffer* buffer, uint64_t capacity) {
    return pdf_c_edge([&] { return init_buffer_size(buffer, capacity); });
}

int QuenzPdfInitBuffer(QuenzPdfBuffer* buffer) {
    return pdf_c_edge([&] { return init_buffer(buffer); });
}

int QuenzPdfClearBuffer(QuenzPdfBuffer* buffer) {
    return pdf_c_edge([&] { return clear_buffer(buffer); });
}

// count is 32-bit while capacity and the detached length are 64-bit, so 4 GiB or more must be
// added in several calls.
int QuenzPdfBufferAddData(QuenzPdfBuffer* buffer, const void* bytes, uint32_t count) {
    return pdf_c_edge([&] { return buffer_add_data(buffer, bytes, count); });
}

int QuenzPdfBufferDetach(QuenzPdfBuffer* buffer, uint8_t** data, uint64_t* length) {
    return pdf_c_edge([&]() -> int {
        // All three pointers are checked before detaching, so a refused call leaves the buffer
        // still holding its data.
        if (!buffer || !data || !length) return QUENZ_PDF_E_ARGUMENT;
        return buffer_detach(buffer, data, length);
    });
}

int QuenzPdfIsUtf8String(const uint8_t* bytes, int length) {
    return pdf_c_edge([&] { return is_utf8_string(bytes, length); });
}

QuenzPdfMutex_st* QuenzPdfNewMutex() {
    return pdf_c_edge_ptr([&] { return new_mutex(); });
}

// The mutex is recursive: a thread that locks it twice must also unlock it twice before another
// thread can enter.
int QuenzPdfMutexLock(QuenzPdfMutex_st* mutex) {
    return pdf_c_edge([&] { return mutex_lock(mutex); });
}

int QuenzPdfMutexUnlock(QuenzPdfMutex_st* mutex) {
    return pdf_c_edge([&] { return mutex_unlock(mutex); });
}

int QuenzPdfFreeMutex(QuenzPdfMutex_st* mutex) {
    return pdf_c_edge([&] { return free_mutex(mutex); });
}

uint32_t QuenzPdfAtomicAdd(uint32_t* word) {
    return pdf_c_edge_value<uint32_t>(0xFFFFFFFFu, [&] { return atomic_add(word); });
}

// The result is the value before the step: a count going from 1 to 0 returns 1, which marks the
// last release.
uint32_t QuenzPdfAtomicDec(uint32_t* word) {
    return pdf_c_edge_value<uint32_t>(0xFFFFFFFFu, [&] { return atomic_dec(word); });
}

void QuenzPdfAtomicSet(uint32_t* word, uint32_t value) {
    pdf_c_edge_void([&] { atomic_set(word, value); });
}

}  // extern "C"
