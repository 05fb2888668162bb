// The PDFium calls a document's trial makes, in the trial program: those
// the renderer makes in its own process from loading the document up to
// the first page's form loading (doc/pdfium_doc.cpp and the page it
// makes), in the same order and with the same form callbacks. These are
// the calls whose work the bytes do not bound: loading counts the pages by
// walking the page tree where its root's Count cannot be used, the form
// environment walks the field tree from the AcroForm's Fields, and a
// page's form loading walks it again from every widget the page lists.
// PDFium walks a tree once per path through it, and a few KB of document
// whose every level lists the next twice hold it for hours.
#ifndef QUENZ_APP_DOCRENDER_PDFIUM_TRIAL_H
#define QUENZ_APP_DOCRENDER_PDFIUM_TRIAL_H

#include <cstdint>

#include "trial_protocol.h"

namespace quenz_app_docrender {

// Called as each stage is reached (trial_protocol::loaded, then formed).
using stage_reporter = void (*)(trial_protocol::stage reached);

// Makes the calls on the document in `bytes` (opened with `password`,
// which may be null) in an initialised PDFium, reporting each stage; every
// object made is closed again.
void run_pdfium_trial(const unsigned char* bytes, std::uint64_t size, const char* password,
                      stage_reporter report);

}  // namespace quenz_app_docrender

#endif
