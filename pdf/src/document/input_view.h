// The document's bytes as verification handlers are handed them: one
// stream per parsed document, the same at every call, that reads through
// the document's input while the document has it and reads nothing once
// the document is cleared. A handler may keep a reference to recognise the
// document at a later call (and reuse what it computed over the same
// bytes) without keeping the document's file or memory alive.
#pragma once

#include "document/document.h"

namespace quenz::pdf {

// A new reference to the view, made at the first call; nullptr without an
// input or memory.
input_stream* document_input_view(document* doc) noexcept;

// The view reads nothing from now on, and the document lets it go.
void document_detach_input_view(document* doc) noexcept;

}  // namespace quenz::pdf
