/*
 * Reads a page's MediaBox and the part of it that viewers show. Both go through one lookup that
 * climbs from the page along Parent until a node has the wanted key, because page boxes can be
 * inherited. The two callers differ on failure: a missing or malformed MediaBox raises kErrPage,
 * whereas a missing or malformed CropBox falls back to the MediaBox the caller passes in.
 */
#include "fields/page_size.h"

#include "app_seal_exception.h"
#include "edge.h"
#include "log.h"

namespace quenz::app::seal {

namespace {

// Page-tree levels searched for an inherited box.
constexpr int kMaxPageTreeDepth = 64;

// One number of a box array.
double box_number(QuenzPdfFile_st* file, QuenzPdfObject_st* array, uint32_t index) {
    QuenzPdfObject_st* element = nullptr;
    int rc = QuenzPdfObjectGetArrayElement(file, array, index, &element);
    // Takes ownership before the check, so the element is released when either error below raises.
    object_ptr owner(element);
    if (rc != 0) {
        SEAL_LOG_AS("_quenz_pdf_get_pdf_size", QVLOG_LEVEL_ERROR,
                    "QuenzPdfObjectGetArrayElement fail, error : %d", rc);
        THROW_APP_SEAL("get pdf dictionary value fail", kErrPage);
    }
    double value = 0;
    rc = QuenzPdfObjectGetReal(element, &value);
    if (rc != 0) {
        SEAL_LOG_AS("_quenz_pdf_get_pdf_size", QVLOG_LEVEL_ERROR, "QuenzPdfObjectGetInteger fail, error : %d",
                    rc);
        THROW_APP_SEAL("get pdf dictionary value fail", kErrPage);
    }
    return value;
}

// The box under `key` on the page or its nearest ancestor: false when none
// of them has one. Raises as _quenz_pdf_get_pdf_size does for a box that is
// not an array of four numbers.
bool inherited_box(QuenzPdfFile_st* file, QuenzPdfObject_st* page, const char* key, page_box& result) {
    // Works on a duplicate because the walk releases each node as it moves up; the caller's page
    // must survive it.
    object_ptr node(QuenzPdfObjectDup(page));
    // The depth limit also ends the walk when Parent links form a loop. A null duplicate skips it,
    // which reads as no box found.
    for (int depth = 0; depth < kMaxPageTreeDepth && node; ++depth) {
        QuenzPdfObject_st* value = nullptr;
        int rc = QuenzPdfDictionaryGetValue(file, node.get(), key, &value);
        object_ptr box(value);
        if (rc == 0) {
            if ((QuenzPdfObjectGetType(box.get()) & QUENZ_PDF_KIND_MASK) != QUENZ_PDF_ARRAY) {
                SEAL_LOG_AS("_quenz_pdf_get_pdf_size", QVLOG_LEVEL_ERROR, "object type is not array");
                THROW_APP_SEAL("get pdf dictionary value fail", kErrPage);
            }
            uint32_t size = 0;
            rc = QuenzPdfObjectGetArraySize(box.get(), &size);
            if (rc != 0) {
                SEAL_LOG_AS("_quenz_pdf_get_pdf_size", QVLOG_LEVEL_ERROR,
                            "QuenzPdfObjectGetArraySize fail, error : %d", rc);
                THROW_APP_SEAL("get pdf dictionary value fail", kErrPage);
            }
            if (size != 4) {
                SEAL_LOG_AS("_quenz_pdf_get_pdf_size", QVLOG_LEVEL_ERROR, "element size is not 4");
                THROW_APP_SEAL("get pdf dictionary value fail", kErrPage);
            }
            // Corners are kept in stored order, so x1 may exceed x2. If a later number raises,
            // result is left partly filled; neither caller uses it then.
            result.x1 = box_number(file, box.get(), 0);
            result.y1 = box_number(file, box.get(), 1);
            result.x2 = box_number(file, box.get(), 2);
            result.y2 = box_number(file, box.get(), 3);
            return true;
        }
        // Only a missing key sends the search to the parent; other errors raise here, so a damaged
        // box is not hidden by an ancestor's.
        if (rc != QUENZ_PDF_E_NOT_FOUND) {
            SEAL_LOG_AS("_quenz_pdf_get_pdf_size", QVLOG_LEVEL_ERROR,
                        "QuenzPdfDictionaryGetValue fail, error : %d", rc);
            THROW_APP_SEAL("get pdf dictionary value fail", kErrPage);
        }
        QuenzPdfObject_st* parent = nullptr;
        rc = QuenzPdfDictionaryGetValue(file, node.get(), "Parent", &parent);
        // A Parent that cannot be read ends the walk without raising, the same as reaching the
        // root.
        node.reset(rc == 0 ? parent : nullptr);
        if (rc != 0) QuenzPdfFreeObject(parent);
    }
    return false;
}

}  // namespace

page_box _quenz_pdf_get_pdf_size(QuenzPdfFile_st* file, QuenzPdfObject_st* page) {
    page_box result;
    if (inherited_box(file, page, "MediaBox", result)) return result;
    SEAL_LOG_AS("_quenz_pdf_get_pdf_size", QVLOG_LEVEL_ERROR, "no MediaBox on the page or its ancestors");
    THROW_APP_SEAL("get page size fail", kErrPage);
}

page_box visible_page_box(QuenzPdfFile_st* file, QuenzPdfObject_st* page, const page_box& media) {
    page_box crop;
    try {
        // The lookup logs its errors under _quenz_pdf_get_pdf_size for a CropBox too, so such an
        // ERROR line followed by the warning below does not mean the MediaBox failed.
        if (!inherited_box(file, page, "CropBox", crop)) return media;
    } catch (const app_seal_exception&) {
        // Viewers ignore a CropBox they cannot read and show the MediaBox.
        SEAL_LOG_AS("visible_page_box", QVLOG_LEVEL_WARN, "unreadable CropBox: the MediaBox is shown");
        return media;
    }
    // A CropBox reaching past the MediaBox is cut back to it: 0 to 700 within 0 to 595 gives 0 to
    // 595. One lying wholly outside gives an empty box, not the MediaBox.
    return clipped_box(crop, media);
}

}  // namespace quenz::app::seal
