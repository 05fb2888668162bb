#include "verifiers/quenz_pdf_verifier.h"

#include "app_seal_exception.h"
#include "edge.h"
#include "fields/quenz_pdf_field.h"
#include "io/file_io.h"
#include "io/memory_io.h"
#include "log.h"
#include "verifiers/verify_handler.h"

namespace quenz::app::seal {

namespace {

// The fields the AcroForm lists, in its order.
basic_verifier::field_list _get_signature_fields_from_acro_form(
    const std::shared_ptr<pdf_document>& document) {
    call_stack_tracer tracer("_get_signature_fields_from_acro_form");
    basic_verifier::field_list fields;
    QuenzPdfFile_st* file = document->get();
    QuenzPdfAcroForm_st* form_handle = nullptr;
    const int rc = QuenzPdfFileGetAcroForm(file, &form_handle);
    acro_form_ptr form(form_handle);
    if (rc == kPdfNoAcroForm) {
        SEAL_WARN("no AcroForm");
        return fields;
    }
    if (rc != 0) {
        SEAL_ERROR("QuenzPdfFileGetAcroForm fail,return %d", rc);
        return fields;
    }
    const int count = QuenzPdfAcroFormGetSignatureFieldCount(file, form.get());
    if (count <= 0) {
        SEAL_WARN("no SignatureField");
        return fields;
    }
    for (int i = 0; i < count; ++i) {
        QuenzPdfSignatureField_st* field = nullptr;
        const int got = QuenzPdfAcroFormGetSignatureField(file, form.get(), static_cast<uint32_t>(i), &field);
        signature_field_ptr owner(field);
        if (got != 0 || !owner) {
            SEAL_WARN("QuenzPdfAcroFormGetSignatureField fail, error : %d", got);
            continue;
        }
        fields.push_back(std::make_shared<quenz_pdf_field>(std::move(owner), document));
    }
    return fields;
}

// The signature widgets of every page, page by page, for a document whose
// AcroForm lists none (or that has none).
basic_verifier::field_list _get_signature_fields_from_page(const std::shared_ptr<pdf_document>& document) {
    basic_verifier::field_list fields;
    for_each_page_widget(document->get(), [&](int page, int got, signature_field_ptr owner) {
        if (got != 0 || !owner) {
            SEAL_LOG_AS("_get_signature_fields_from_page", QVLOG_LEVEL_WARN,
                        "QuenzPdfPageGetSignatureField fail, error : %d", got);
        } else {
            fields.push_back(std::make_shared<quenz_pdf_field>(std::move(owner), document, page));
        }
        return true;
    });
    return fields;
}

}  // namespace

// The fields hold their own shares of the document.
quenz_pdf_verifier::~quenz_pdf_verifier() = default;

void quenz_pdf_verifier::document_parse() {
    call_stack_tracer tracer("document_parse");
    input_stream_ptr stream;
    if (!input_) {
        SEAL_ERROR("no input document");
        THROW_APP_SEAL("file parse fail", kErrFileData);
    }
    if (input_->get_type() == basic_io::type_file) {
        const std::string& path = static_cast<const file_io&>(*input_).get_path_text();
        // Read in pieces, never mapped: a file shortened while it is verified
        // gives a failed read, not SIGBUS.
        stream.reset(QuenzPdfNewFileInputStream(path.c_str()));
        if (!stream) {
            SEAL_ERROR("QuenzPdfNewFileInputStream fail");
            THROW_APP_SEAL("QuenzPdfNewFileInputStream fail", kErrFileData);
        }
    } else {
        // The stream keeps its own copy: the caller's bytes are not needed
        // once the document is parsed.
        const auto& memory = static_cast<const memory_io&>(*input_);
        if (memory.get_data() != nullptr)
            stream.reset(QuenzPdfNewMemoryInputStream(memory.get_data(), 0, memory.get_size(), 1));
    }

    // The earlier document stays alive as long as fields handed out use it.
    fields_.clear();
    document_.reset();

    file_ptr file(QuenzPdfNewPdfFile());
    if (!file) {
        SEAL_ERROR("QuenzPdfNewPdfFile fail");
        THROW_APP_SEAL("QuenzPdfNewPdfFile fail", kFail);
    }
    auto document = std::make_shared<pdf_document>(std::move(file));
    document_lock doc(document->mutex());
    const int rc = QuenzPdfFileParse(document->get(), stream.get());
    if (rc != 0) {
        SEAL_ERROR("QuenzPdfFileParse fail, error : %d", rc);
        THROW_APP_SEAL("file parse fail", kErrFileData);
    }

    uint32_t id = 0;
    bool newly = false;
    const int registered = register_verify_handler(&id, &newly);
    if (registered != 0) {
        SEAL_ERROR("QuenzPdfRegisterVerifySignatureHandlerByDll fail, error : %d", registered);
        THROW_APP_SEAL("pdf register verify handler fail", kErrVerify);
    }
    if (newly) SEAL_VERBOSE("verifySignatureId : %d", static_cast<int>(id));

    field_list found = _get_signature_fields_from_acro_form(document);
    if (found.empty()) found = _get_signature_fields_from_page(document);
    stream.reset();  // the document keeps its own reference

    fields_ = std::move(found);
    document_ = std::move(document);
}

bool quenz_pdf_verifier::verify(int level) {
    call_stack_tracer tracer("verify");
    const field_list fields = get_fields();
    if (fields.empty()) {
        SEAL_ERROR("signature field empty");
        THROW_APP_SEAL("signature field empty", kErrNoField);
    }
    bool result = true;
    for (const auto& field : fields) {
        result = field->verify(level);
        if (!result) break;
    }
    return result;
}

}  // namespace quenz::app::seal
