// Locks and atomic counters.
#pragma once

#include <cstddef>
#include <cstdint>

#include "quenz_pdf.h"
#include "quenz_pdf_handler.h"

namespace quenz::pdf {

// Recursive locks answering result codes, and 32-bit counters whose atomic_add and atomic_dec
// return the value held before the change.
QuenzPdfMutex_st* new_mutex();
int mutex_lock(QuenzPdfMutex_st* mutex);
int mutex_unlock(QuenzPdfMutex_st* mutex);
int free_mutex(QuenzPdfMutex_st* mutex);
uint32_t atomic_add(uint32_t* word);
uint32_t atomic_dec(uint32_t* word);
void atomic_set(uint32_t* word, uint32_t value);

}  // namespace quenz::pdf
