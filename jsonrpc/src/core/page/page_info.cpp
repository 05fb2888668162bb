// The page information method: the page count of a document and, per page,
// its size and rotation as displayed and the whole page rendered at one
// pixel per point into a 32-bit BMP, opaque on white, in base64.
//
// Pages are rendered one at a time, and each page's bitmap and buffers are
// released before the next, so besides the response memory holds one page
// image. The encoded images stay out of the response tree (detached_text.h)
// and are copied once, into the host's buffer. A document whose images
// alone pass the longest response a host can be given stops at the page
// that passes it: no response is made (the entry answers -2).
#include <string>

#include "JSON_RPC_Protocol.h"
#include "QUENZ_APP_DOCRENDER_ptr.h"
#include "document/document_file.h"
#include "document/seal_records.h"
#include "json_text.h"
#include "log.h"

using namespace quenz::jsonrpc;
namespace render = quenz_app_docrender_ptr;

namespace {

constexpr int kRendererOk = QUENZ_APP_DOCRENDER_OK;
constexpr int kOpaque = 0;
constexpr unsigned long kWhite = 0xFFFFFFFFul;

// One integer of a page through a renderer getter into the record; its
// ERROR line when the getter fails.
template <class Getter>
bool page_value(Getter getter, const char* call, const char* name, QUENZ_APP_DOCRENDER_PAGE_st* page,
                Json::Value& record, int& value) {
    const int rc = getter(page, &value);
    if (rc != kRendererOk) {
        JSONRPC_LOG_AS("get_page", QVLOG_LEVEL_ERROR, "%s fail, error code=%d", call, rc);
        return false;
    }
    JSONRPC_LOG_AS("get_page", QVLOG_LEVEL_VERBOSE, "%s : %d", name, value);
    record[name] = value;
    return true;
}

}  // namespace

QuenzPKIResult JsonRPCProtocol::GetPdfPageInfo(Json::Value& param) {
    call_stack_tracer tracer("GetPdfPageInfo");
    QUENZ_APP_SEAL_IO_st document{};
    seal_io_guard document_guard(&document);
    QuenzPKIResult result = parse_src_params(param, document);
    if (!result.ok()) return result;

    // An integer outside the int range names no document type the renderer
    // knows; anything that is not an integer counts as 0 (PDF).
    int document_type = QUENZ_APP_DOCRENDER_DOC_PDF;
    const Json::Value* type = find_member(param, "document_type");
    if (type != nullptr && type->isIntegral() && !type->isInt()) {
        JSONRPC_ERROR("document_type out of range");
        return ThrowReturn(status::page_failure);
    }
    member_int(param, "document_type", document_type);

    auto images = std::make_shared<detached_texts>(response_limit());
    Json::Value entity(Json::objectValue);
    result = get_document(document, document_type, entity, *images);
    if (!result.ok()) return result;
    result = SuccessReturn(std::move(entity));
    result.detached = std::move(images);
    return result;
}

QuenzPKIResult JsonRPCProtocol::get_document(QUENZ_APP_SEAL_IO_st& document, int document_type,
                                             Json::Value& entity, detached_texts& images) {
    call_stack_tracer tracer("get_document");
    render::doc_ptr doc(QuenzAppDocRenderNewDoc(document_type));
    if (!doc) {
        JSONRPC_ERROR("QuenzAppDocRenderNewDoc fail, error code=%d", QuenzAppDocRenderGetLastError());
        return ThrowReturn(status::page_failure);
    }

    // The renderer keeps its own copy of the bytes: a file's are dropped
    // once loaded.
    int rc = 0;
    if (document.type == QUENZ_APP_SEAL_IO_FILE) {
        std::string bytes;
        const std::string path = io_path(document);
        if (!read_regular_file(path, bytes)) JSONRPC_ERROR("cannot read %s", valid_utf8(path).c_str());
        rc = QuenzAppDocRenderLoadDoc(doc.get(), reinterpret_cast<const unsigned char*>(bytes.data()),
                                      bytes.size(), nullptr);
    } else {
        rc = QuenzAppDocRenderLoadDoc(doc.get(), static_cast<const unsigned char*>(document.data),
                                      document.data != nullptr ? document.size : 0, nullptr);
    }
    if (rc != kRendererOk) {
        JSONRPC_ERROR("QuenzAppDocRenderLoadDoc fail, error code=%d", rc);
        return ThrowReturn(status::page_document);
    }

    int count = 0;
    rc = QuenzAppDocRenderGetPageCount(doc.get(), &count);
    if (rc != kRendererOk) {
        JSONRPC_ERROR("QuenzAppDocRenderGetPageCount fail, error code=%d", rc);
        return ThrowReturn(status::page_count);
    }
    JSONRPC_VERBOSE("page_count : %d", count);

    Json::Value pages;  // null when there is no page
    for (unsigned int i = 0; i < static_cast<unsigned int>(count); ++i) {
        render::page_ptr page(QuenzAppDocRenderGetPage(doc.get(), static_cast<int>(i)));
        if (!page) {
            JSONRPC_ERROR("QuenzAppDocRenderGetPage fail, error code=%d", QuenzAppDocRenderGetLastError());
            return ThrowReturn(status::page_failure);
        }
        JSONRPC_VERBOSE("QuenzAppDocRenderGetPage [%d] success", static_cast<int>(i + 1));
        Json::Value record;
        record["pageNum"] = Json::UInt(i + 1);
        QuenzPKIResult result = get_page(page.get(), record, images);
        if (!result.ok()) return result;
        pages.append(std::move(record));
    }
    entity["pageInfos"] = std::move(pages);
    entity["pageCount"] = count;
    return SuccessReturn();
}

QuenzPKIResult JsonRPCProtocol::get_page(QUENZ_APP_DOCRENDER_PAGE_st* page, Json::Value& record,
                                         detached_texts& images) {
    call_stack_tracer tracer("get_page");
    int width = 0;
    int height = 0;
    int rotation = 0;
    if (!page_value(QuenzAppDocRenderPageGetWidth, "QuenzAppDocRenderPageGetWidth", "width", page, record,
                    width) ||
        !page_value(QuenzAppDocRenderPageGetHeight, "QuenzAppDocRenderPageGetHeight", "height", page, record,
                    height) ||
        !page_value(QuenzAppDocRenderPageGetRotation, "QuenzAppDocRenderPageGetRotation", "rotation", page,
                    record, rotation))
        return ThrowReturn(status::page_failure);

    render::buffer_ptr bytes;
    unsigned long size = 0;
    {
        render::bitmap_ptr image(QuenzAppDocRenderGetBitMap(page, 0, 0, width, height, kOpaque, kWhite));
        if (!image) {
            JSONRPC_ERROR("QuenzAppDocRenderGetBitMap fail, error code=%d", QuenzAppDocRenderGetLastError());
            return ThrowReturn(status::page_failure);
        }
        unsigned char* buffer = nullptr;
        const int rc =
            QuenzAppDocRenderBitMapGetBuffer(image.get(), QUENZ_APP_DOCRENDER_FORMAT_BMP, &buffer, &size);
        bytes.reset(buffer);
        if (rc != kRendererOk) {
            JSONRPC_ERROR("QuenzAppDocRenderBitMapGetBuffer fail, error code=%d", rc);
            return ThrowReturn(status::page_failure);
        }
    }  // the pixels go before the text is made
    // Encoded straight into the text's own memory.
    const std::size_t before = images.bytes();
    record["image"] = images.add_base64(bytes.get(), size);
    bytes.reset();
    JSONRPC_DEBUG("image : %zu characters", images.bytes() - before);
    return SuccessReturn();
}
