// The document's bytes as verification handlers are handed them: one
// stream per parsed document, the same at every call, that reads through
// the document's input while the document has it and reads nothing once
// the document is cleared. A handler may keep a reference to recognise the
// document at a later call (and reuse what it computed over the same
// bytes) without keeping the document's file or memory alive.
#pragma once

#include "io/streams.h"

namespace quenz::pdf {

// A new view reading through input (a reference to it is kept until the
// view is detached); nullptr without memory.
input_stream* new_input_view(input_stream* input) noexcept;

// The view reads nothing from now on, and the caller's reference to it is
// released (null accepted).
void detach_input_view(input_stream* view) noexcept;

}  // namespace quenz::pdf
