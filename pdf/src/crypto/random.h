// Random bytes through the registered random handler.
#pragma once

#include <cstddef>
#include <cstdint>

#include "quenz_pdf.h"
#include "quenz_pdf_handler.h"

namespace quenz::pdf {

int generate_random(uint32_t count, void* buffer);

}  // namespace quenz::pdf
