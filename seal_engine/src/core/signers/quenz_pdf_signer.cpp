#include "signers/quenz_pdf_signer.h"

#include <errno.h>
#include <sys/stat.h>
#include <time.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <set>

#include "app_seal_exception.h"
#include "edge.h"
#include "fields/certification.h"
#include "fields/field_rect.h"
#include "fields/page_size.h"
#include "fields/seal_field.h"
#include "io/file_io.h"
#include "io/memory_io.h"
#include "log.h"
#include "pdf_api.h"
#include "quenz/crypto/certificate.h"
#include "quenz/crypto/seal_size.h"
#include "quenz_util.h"
#include "signers/output_file.h"
#include "signers/pin_check.h"

namespace quenz::app::seal {

namespace {

using lock_t = qv::base::thread_safe_object::scoped_lock;

// A widget field registered in the AcroForm.
constexpr int kWidgetField = QUENZ_PDF_FIELD_WIDGET;

// Everything one seal holds. Members go in reverse order: the form before
// the document, and the document (which holds the stream over the output
// file's descriptor) before the output file is committed or removed.
struct seal_session {
    std::unique_ptr<output_file> output;
    file_ptr file;
    acro_form_ptr form;

    // Releases the document and with it the output stream, then moves the
    // written file over the destination.
    void commit() {
        form.reset();
        file.reset();
        output->commit();
    }
};

// Why a file cannot be opened, for the log.
std::string open_failure(const std::string& path) {
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) return std::strerror(errno);
    if (S_ISDIR(st.st_mode)) return "is a directory";
    return "cannot be read";
}

// Refuses, before anything is written, a document whose certification the
// seal would break: P 1 allows no change at all, P 2 and 3 no new signature
// field that shows (a seal into an empty field of the document is signing
// it, which they allow).
void refuse_certified(QuenzPdfFile_st* file, bool adds_visible_field) {
    QuenzPdfAcroForm_st* form_handle = nullptr;
    const int rc = QuenzPdfFileGetAcroForm(file, &form_handle);
    acro_form_ptr form(form_handle);
    // Without a form there is no signature; an unreadable one fails later.
    if (rc != 0) return;
    const int permissions = document_certification(file, form.get());
    if (permissions == 1 || (permissions > 1 && adds_visible_field)) {
        SEAL_LOG_AS("seal", QVLOG_LEVEL_ERROR,
                    "the document is certified (P %d); a seal would break its certification", permissions);
        THROW_APP_SEAL("document certified", kErrFileData);
    }
}

// Opens and parses the input and attaches the output. false when the input
// or the output is missing or the output is not a file. A certified
// document the seal would break is refused before the output is made.
//
// A file input is read through the PDF library's buffered file stream, in
// pieces as the document needs them: memory does not grow with the file,
// and a file that another process shortens during the seal ends it with a
// code where a mapping of it would kill the process (SIGBUS).
bool seal_init(const std::shared_ptr<basic_io>& input, const std::shared_ptr<basic_io>& output,
               seal_session& session, bool adds_visible_field) {
    call_stack_tracer tracer("seal_init");
    if (!input) {
        SEAL_ERROR("_src empty");
        return false;
    }
    if (!output) {
        SEAL_ERROR("_dst empty");
        return false;
    }
    file_ptr file(QuenzPdfNewPdfFile());
    if (!file) {
        SEAL_ERROR("QuenzPdfNewPdfFile fail");
        THROW_APP_SEAL("build pdf file handle fail", kFail);
    }
    input_stream_ptr stream;
    if (input->get_type() == basic_io::type_file) {
        const std::string& path = static_cast<const file_io&>(*input).get_path_text();
        stream.reset(QuenzPdfNewFileInputStream(path.c_str()));
        if (!stream) SEAL_ERROR("cannot open the input %s: %s", path.c_str(), open_failure(path).c_str());
    } else {
        // Read in place: the caller keeps the bytes until the sealing call
        // returns, and the document goes before it does. A copy would cost
        // the document's size in memory and time again.
        const auto& memory = static_cast<const memory_io&>(*input);
        stream.reset(QuenzPdfNewMemoryInputStream(memory.get_data(), 0, memory.get_size(), 0));
    }
    if (!stream) {
        SEAL_ERROR("QuenzPdfNewFileInputStream or QuenzPdfNewMemoryInputStream fail");
        THROW_APP_SEAL("build file stream fail", kErrMemory);
    }
    int rc = QuenzPdfFileParse(file.get(), stream.get());
    stream.reset();  // the document keeps its own reference
    if (rc != 0) {
        SEAL_ERROR("QuenzPdfFileParse fail, error : %d", rc);
        THROW_APP_SEAL("pdf file parse fail", kErrFileData);
    }
    refuse_certified(file.get(), adds_visible_field);
    if (output->get_type() != basic_io::type_file) {
        SEAL_ERROR("error dst io type");
        return false;
    }
    session.output = std::make_unique<output_file>(static_cast<const file_io&>(*output).get_path_text());
    output_stream_ptr sink(session.output->new_stream());
    if (!sink) {
        SEAL_ERROR("QuenzPdfNewOutputStream fail");
        THROW_APP_SEAL("build file stream fail", kErrMemory);
    }
    rc = QuenzPdfFileSetOutputStream(file.get(), sink.get());
    if (rc != 0) {
        SEAL_ERROR("QuenzPdfFileSetOutputStream fail, error : %d", rc);
        THROW_APP_SEAL("set output stream fail", kFail);
    }
    session.file = std::move(file);
    return true;
}

// Signs the field and moves the written file over the destination. A write
// that failed (a full disk) is the cause whatever the signing answered; the
// file system's error text says which.
// The field is released before the document.
void sign_and_commit(seal_session& session, signature_field_ptr& field, const std::string& sub_filter,
                     int stamp_type, const std::string& stamp_data, QUENZ_CERT_st* signer, const char* pin) {
    const int rc = _sign_in_signature_field(session.file.get(), field.get(), sub_filter, stamp_type,
                                            stamp_data, signer, pin);
    field.reset();
    if (const int error = session.output->write_error()) {
        SEAL_LOG_AS("seal", QVLOG_LEVEL_ERROR, "cannot write the sealed document beside %s: %s",
                    session.output->destination().c_str(), std::strerror(error));
        THROW_APP_SEAL("write output fail", kFail);
    }
    if (rc != 1) {
        SEAL_LOG_AS("seal", QVLOG_LEVEL_ERROR, "_sign_in_signature_field fail, error : %d", rc);
        THROW_APP_SEAL("sign fail", rc);
    }
    session.commit();
}

// The names of the form's signature fields (UTF-8).
std::set<std::string> field_names(QuenzPdfFile_st* file, QuenzPdfAcroForm_st* form) {
    std::set<std::string> names;
    const int count = QuenzPdfAcroFormGetSignatureFieldCount(file, form);
    for (int i = 0; i < count; ++i) {
        QuenzPdfSignatureField_st* field = nullptr;
        if (QuenzPdfAcroFormGetSignatureField(file, form, static_cast<uint32_t>(i), &field) != 0) continue;
        signature_field_ptr field_owner(field);
        char* name = nullptr;
        uint32_t length = 0;
        if (QuenzPdfSignatureFieldGetName(file, field, &name, &length) != 0) {
            QuenzPdfFreeMemory(name);
            continue;
        }
        pdf_memory_ptr name_owner(name);
        if (name != nullptr) names.emplace(name, length);
    }
    return names;
}

// "Signature_YYYYMMDDhhmmss" in local time, made unique among `taken` by a
// "_1", "_2", ... suffix: two seals in the same second must not share a
// field name.
std::string _generate_default_field_name(const std::set<std::string>& taken) {
    call_stack_tracer tracer("_generate_default_field_name");
    time_t seconds = ::time(nullptr);
    if (QUENZ_TIME* now = quenz_time_nowutctime()) {
        struct tm utc = {};
        utc.tm_year = quenz_time_getyear(now) - 1900;
        utc.tm_mon = quenz_time_getmonth(now) - 1;
        utc.tm_mday = quenz_time_getday(now);
        utc.tm_hour = quenz_time_gethour(now);
        utc.tm_min = quenz_time_getminute(now);
        utc.tm_sec = quenz_time_getsecond(now);
        quenz_time_free(now);
        const time_t t = ::timegm(&utc);
        if (t != static_cast<time_t>(-1)) seconds = t;
    }
    struct tm local = {};
    ::localtime_r(&seconds, &local);
    char base[64];
    std::snprintf(base, sizeof base, "Signature_%04d%02d%02d%02d%02d%02d", local.tm_year + 1900,
                  local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
    std::string name = base;
    for (unsigned n = 1; taken.count(name) != 0; ++n) name = std::string(base) + "_" + std::to_string(n);
    return name;
}

quenz::crypto::certificate decode_signer(const std::string& bytes) {
    quenz::crypto::certificate signer(bytes.data(), bytes.size());
    if (signer.handle() == nullptr) {
        SEAL_LOG_AS("seal", QVLOG_LEVEL_ERROR, "Unable to decode signer certificate");
        THROW_APP_SEAL("Unable to decode signer certificate", kErrCertificate);
    }
    return signer;
}

}  // namespace

quenz_pdf_signer::quenz_pdf_signer() : basic_signer(0) {}

quenz_pdf_signer::~quenz_pdf_signer() = default;

namespace {

// Wipes the PIN when a seal ends, however it ends: the PIN serves one seal,
// and a handle kept for later must not keep it in memory. Runs while the
// seal still holds the signer's lock.
class pin_wipe {
public:
    explicit pin_wipe(secret_text& pin) noexcept : pin_(pin) {}
    ~pin_wipe() { pin_.clear(); }
    pin_wipe(const pin_wipe&) = delete;
    pin_wipe& operator=(const pin_wipe&) = delete;

private:
    secret_text& pin_;
};

}  // namespace

void quenz_pdf_signer::seal(int x, int y, int, int) {
    lock_t lock(*this);
    pin_wipe wipe(pin_);
    seal_at(x, y, nullptr);
}

void quenz_pdf_signer::seal(int x, int y, int, int, const std::string& field_name) {
    lock_t lock(*this);
    pin_wipe wipe(pin_);
    seal_at(x, y, &field_name);
}

void quenz_pdf_signer::seal(const std::string& field_name) {
    lock_t lock(*this);
    pin_wipe wipe(pin_);
    seal_named(field_name);
}

void quenz_pdf_signer::set_default_field_size() {
    call_stack_tracer tracer("set_default_field_size");
    // Picture bytes never decode as a seal structure.
    if (stamp_type_ != stamp_ses) return;
    QUENZ_PKI_SES_STAMP_st* stamp =
        QuenzPKISESStampDecode(stamp_data_.data(), static_cast<unsigned int>(stamp_data_.size()));
    if (stamp == nullptr) {
        SEAL_ERROR("QuenzPKISESStampDecode fail, error : %d", QuenzPKIGetLastError());
        return;
    }
    char* type = nullptr;
    unsigned char* picture = nullptr;
    unsigned int length = 0;
    int width_mm = 0, height_mm = 0;
    const int rc = QuenzPKISESStampGetPicture(stamp, &type, &picture, &length, &width_mm, &height_mm);
    QuenzPKICryptoFreeMemory(type);
    QuenzPKICryptoFreeMemory(picture);
    QuenzPKISESFreeStamp(stamp);
    if (rc != QUENZ_PKI_OK) {
        SEAL_ERROR("QuenzPKISESStampGetPicture fail, error : %d", rc);
        return;
    }
    // The seal structure gives millimetres; the field is measured in points.
    int width = 0, height = 0;
    if (!quenz::crypto::seal_points_from_millimetres(width_mm, width) ||
        !quenz::crypto::seal_points_from_millimetres(height_mm, height)) {
        SEAL_ERROR("unusable seal picture size %d x %d mm", width_mm, height_mm);
        return;
    }
    SEAL_VERBOSE("default field size : %d x %d (%d x %d mm)", width, height, width_mm, height_mm);
    width_ = width;
    height_ = height;
}

void quenz_pdf_signer::seal_at(int x, int y, const std::string* field_name) {
    call_stack_tracer tracer("seal");
    quenz::crypto::certificate signer = decode_signer(certificate_);
    if (stamp_data_.empty()) {
        SEAL_ERROR("stamp data empty");
        THROW_APP_SEAL("stamp data empty", kErrNoStampData);
    }
    if (!has_field_size_unlocked()) set_default_field_size();
    if (!has_field_size_unlocked()) {
        SEAL_ERROR("no field size: a picture seal needs QuenzAppSealSignSetFieldSize");
        THROW_APP_SEAL("field size not set", kErrArgument);
    }
    if (sign_pages_.empty() || sign_pages_.front() < 1) {
        SEAL_ERROR(sign_pages_.empty() ? "no sign page" : "bad sign page");
        THROW_APP_SEAL("get page handle fail", kErrPage);
    }

    // Held until the seal is signed: the signing's key use with the same PIN
    // goes through the login it made.
    const auto pin_device = _check_signer_pin(signer, pin_);

    seal_session session;
    // The field has a size: it shows.
    if (!seal_init(input_, output_, session, true)) {
        SEAL_ERROR("Unable to init before signing");
        THROW_APP_SEAL("Unable to init before signing", kErrFileData);
    }
    QuenzPdfFile_st* file = session.file.get();

    QuenzPdfAcroForm_st* form = nullptr;
    int rc = QuenzPdfFileGetAcroForm(file, &form);
    if (rc == kPdfNoAcroForm) {
        form = nullptr;
        rc = QuenzPdfFileNewAcroForm(file, &form);
        if (rc != 0) {
            SEAL_ERROR("QuenzPdfFileNewAcroForm fail, error : %d", rc);
            THROW_APP_SEAL("build acro form fail", kErrNewAcroForm);
        }
    } else if (rc != 0) {
        SEAL_ERROR("QuenzPdfFileGetAcroForm fail, error : %d", rc);
        THROW_APP_SEAL("get acro form fail", kErrGetAcroForm);
    }
    session.form.reset(form);

    const std::set<std::string> taken = field_names(file, form);
    std::string name;
    if (field_name != nullptr) {
        if (taken.count(*field_name) != 0) {
            SEAL_ERROR("a signature field named %s already exists", field_name->c_str());
            THROW_APP_SEAL("signature field already exists", kErrExists);
        }
        name = *field_name;
    } else {
        name = _generate_default_field_name(taken);
    }

    signature_field_ptr field;
    {
        call_stack_tracer scope("New Signature Field");
        QuenzPdfPage_st* page_handle = nullptr;
        rc = QuenzPdfFileGetPage(file, static_cast<uint32_t>(sign_pages_.front() - 1), &page_handle);
        page_ptr page(page_handle);
        if (rc != 0 || !page) {
            SEAL_ERROR("QuenzPdfFileGetPage fail, error : %d", rc);
            THROW_APP_SEAL("get page handle fail", kErrPage);
        }
        field_rect rect;
        {
            call_stack_tracer origin("QuenzPdf library takes the lower left corner as the origin");
            object_ptr page_object(QuenzPdfPageGetObject(page.get()));
            if (!page_object) {
                SEAL_ERROR("QuenzPdfPageGetObject fail");
                THROW_APP_SEAL("get pdf file root object fail", kErrPage);
            }
            const page_box box = _quenz_pdf_get_pdf_size(file, page_object.get());
            int64_t rotate = 0;
            if (QuenzPdfPageGetRotate(file, page_object.get(), &rotate) != 0) rotate = 0;
            const int rotation = normalise_rotation(rotate);
            rect = seal_rect_on_page(box, rotation, x, y, width_, height_);
            // A seal no viewer shows would still be signed and reported as
            // made. One that reaches onto the page is kept: the client
            // places by the click and does not clamp.
            const page_box visible = visible_page_box(file, page_object.get(), box);
            if (!rect_meets_box(rect, visible)) {
                const shown_size page_size = shown_box_size(visible, rotation);
                SEAL_ERROR("the seal at (%d, %d) of size %s × %s lies outside page %d (%s × %s)", x, y,
                           decimal_text(width_).c_str(), decimal_text(height_).c_str(), sign_pages_.front(),
                           decimal_text(page_size.width).c_str(), decimal_text(page_size.height).c_str());
                THROW_APP_SEAL("seal outside the page", kErrArgument);
            }
        }
        const std::string left = decimal_text(rect.left), bottom = decimal_text(rect.bottom),
                          right = decimal_text(rect.right), top = decimal_text(rect.top);
        SEAL_VERBOSE("field %s on page %d : [%s %s %s %s]", name.c_str(), sign_pages_.front(), left.c_str(),
                     bottom.c_str(), right.c_str(), top.c_str());
        QuenzPdfSignatureField_st* field_handle = nullptr;
        rc = QuenzPdfNewSignatureField(file, page.get(), form, kWidgetField, name.c_str(), left.c_str(),
                                       bottom.c_str(), right.c_str(), top.c_str(), &field_handle);
        field.reset(field_handle);
        if (rc != 0 || !field) {
            SEAL_ERROR("QuenzPdfNewSignatureField fail, error : %d", rc);
            THROW_APP_SEAL("new signature field fail", kErrNewField);
        }
    }

    sign_and_commit(session, field, sub_filter_, stamp_type_, stamp_data_, signer.handle(), pin_.c_str());
}

void quenz_pdf_signer::seal_named(const std::string& field_name) {
    call_stack_tracer tracer("seal");
    quenz::crypto::certificate signer = decode_signer(certificate_);
    if (stamp_data_.empty()) {
        SEAL_ERROR("stamp data empty");
        THROW_APP_SEAL("stamp data empty", kErrNoStampData);
    }
    if (!has_field_size_unlocked()) set_default_field_size();

    // Held until the seal is signed: the signing's key use with the same PIN
    // goes through the login it made.
    const auto pin_device = _check_signer_pin(signer, pin_);

    seal_session session;
    if (!seal_init(input_, output_, session, false)) {
        SEAL_ERROR("Unable to init before signing");
        THROW_APP_SEAL("Unable to init before signing", kErrFileData);
    }
    QuenzPdfFile_st* file = session.file.get();
    QuenzPdfAcroForm_st* form = nullptr;
    int rc = QuenzPdfFileGetAcroForm(file, &form);
    session.form.reset(form);
    if (rc != 0) {
        SEAL_ERROR("QuenzPdfFileGetAcroForm fail, error : %d", rc);
        THROW_APP_SEAL("get acro form fail", kErrGetAcroForm);
    }

    signature_field_ptr field;
    {
        call_stack_tracer scope("_get_signature_field_by_name");
        const int count = QuenzPdfAcroFormGetSignatureFieldCount(file, form);
        for (int i = 0; i < count && !field; ++i) {
            QuenzPdfSignatureField_st* candidate = nullptr;
            if (QuenzPdfAcroFormGetSignatureField(file, form, static_cast<uint32_t>(i), &candidate) != 0)
                continue;
            signature_field_ptr candidate_owner(candidate);
            char* name = nullptr;
            uint32_t length = 0;
            rc = QuenzPdfSignatureFieldGetName(file, candidate, &name, &length);
            pdf_memory_ptr name_owner(name);
            if (rc != 0 || name == nullptr) continue;
            if (length == field_name.size() && std::memcmp(name, field_name.data(), length) == 0)
                field = std::move(candidate_owner);
        }
    }
    if (!field) {
        SEAL_ERROR("no such signature field : %s", field_name.c_str());
        THROW_APP_SEAL("no such signature field", kErrNotFound);
    }
    // Signing it again would replace its signature and leave the earlier one
    // in the file, referenced by nothing.
    if (QuenzPdfSignatureFieldHasSignature(file, field.get()) == 1) {
        SEAL_ERROR("the signature field %s already holds a signature", field_name.c_str());
        THROW_APP_SEAL("signature field already signed", kErrExists);
    }

    sign_and_commit(session, field, sub_filter_, stamp_type_, stamp_data_, signer.handle(), pin_.c_str());
}

}  // namespace quenz::app::seal
