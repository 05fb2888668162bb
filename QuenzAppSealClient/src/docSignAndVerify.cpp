/*
 * Drives the seal engine for two jobs, stamping a seal and verifying signature fields, and stores
 * the verified records. A seal uses a fresh engine object per call, fed step by step until the
 * first refusal, whose code stays in m_last_error. Verification has a fixed order:
 * doVerifySignInitEvent opens m_cache_verify_handle, doVerifySignField reads one field through it
 * per call, and freeVerifyHanlde ends the run. Records reach the store only through PushFieldInfo,
 * which keeps them in m_field_infos and indexes them by page in m_page_field_infos for the hit
 * test.
 */
#include "docSignAndVerify.h"

#include <QCoreApplication>
#include <QThread>
#include <algorithm>

#include "QUENZ_APP_SEAL_ptr.h"
#include "quenz/crypto/certificate.h"
#include "qvlog.h"

namespace {

// Signature algorithm codes the seal engine takes (it signs with the
// certificate's own algorithm; the code is recorded).
constexpr int kAlgorithmSm2 = 25;
constexpr int kAlgorithmRsa = 4;
// Every field is verified at this level.
constexpr int kVerifyLevel = 2;
// "yyyy年MM月dd日HH时mm分ss秒" in GB2312, as the engine's date getter takes
// its format (the engine reads it but does not apply it).
const char kSignDateFormat[] =
    "yyyy\xC4\xEA"
    "MM\xD4\xC2"
    "dd\xC8\xD5"
    "HH\xCA\xB1"
    "mm\xB7\xD6"
    "ss\xC3\xEB";

// Callers print the result with %s or build a std::string from it, and neither may be given a null
// pointer, so a code without a text becomes an empty string.
const char* engine_text(int code) {
    const char* text = QuenzAppSealGetErrorMessage(code);
    return text != nullptr ? text : "";
}

// Logs a failed engine call as "<call> fail, <the engine's text>".
void log_failure(const char* call, int code) {
    QVLOG_ERROR("%s fail, %s", call, engine_text(code));
}

// Runs a getter that hands out a buffer, copies exactly the bytes it
// reported into `out` and releases the buffer. The getter's code.
template <typename Char, typename Getter>
int read_buffer(Getter getter, std::string& out) {
    Char* data = nullptr;
    unsigned int size = 0;
    const int rc = getter(&data, &size);
    // Takes ownership before the code is looked at, so a buffer handed out by a failing getter, or
    // one whose copy throws, is released too.
    const quenz_app_seal_ptr::buffer_ptr owner(data);
    if (rc == QUENZ_APP_SEAL_OK) {
        // The copy goes by the reported size and not up to a NUL, as a certificate is binary and
        // may hold zero bytes. On a failed getter `out` keeps what it had.
        if (data != nullptr)
            out.assign(reinterpret_cast<const char*>(data), size);
        else
            out.clear();
    }
    return rc;
}

}  // namespace

// 1 only for a signed field, as the engine verifies an empty field as 1.
// -4 says nothing about a change, so it is never shown as one.
int docSignAndVerify::verifyResultOf(int verifyCode, int isSigned) {
    if (verifyCode == QUENZ_APP_SEAL_OK) return isSigned != 0 ? 1 : 0;
    if (verifyCode == QUENZ_APP_SEAL_ERR_ALGORITHM) return -1;
    return 0;
}

docSignAndVerify* docSignAndVerify::Get() {
    // A function-local static is initialised once, even when two threads make the first call
    // together.
    static docSignAndVerify instance;
    return &instance;
}

docSignAndVerify::~docSignAndVerify() {
    // Covers a run that was never closed. The records need no code here, as their unique_ptrs
    // delete them.
    freeVerifyHanlde();
}

void docSignAndVerify::check_gui_thread(const char* operation) const {
    // The store takes no lock: a call from another thread is a fault of the
    // caller, reported loudly rather than left to race.
    const QCoreApplication* app = QCoreApplication::instance();
    // Without an application object there is no GUI thread to compare with, so the check passes.
    if (app != nullptr && QThread::currentThread() != app->thread()) {
        QVLOG_ERROR("%s called outside the GUI thread.", operation);
        // Q_ASSERT_X stops a debug build only. With QT_NO_DEBUG it does nothing, and the calling
        // method goes on after the log line.
        Q_ASSERT_X(false, operation, "the field store belongs to the GUI thread");
    }
}

// ---- sealing ------------------------------------------------------------------------------------

bool docSignAndVerify::doNormalSignEvent(std::string& inputPath, std::string& outputPath,
                                         std::string& certificate, int startPage, int endPage, int x, int y,
                                         int width, int height, std::string& picture) {
    // Clears the code of an earlier attempt, so getLastErrorMsg after a success does not report an
    // old failure.
    m_last_error = QUENZ_APP_SEAL_OK;

    // Parsed here to refuse an unreadable certificate early and to learn its key type; the engine
    // is given the encoded bytes themselves further down.
    const quenz::crypto::certificate cert(certificate.data(), static_cast<unsigned long>(certificate.size()));
    if (!cert.handle()) {
        m_last_error = QUENZ_APP_SEAL_FAIL;
        QVLOG_ERROR("loadCert Fail");
        return false;
    }

    const quenz_app_seal_ptr::sign_ptr sign(QuenzAppSealNewSign(QUENZ_APP_SEAL_DOC_PDF));
    if (!sign) {
        // A constructor call returns no code, so the reason has to be fetched separately, before
        // another engine call can replace it.
        m_last_error = QuenzAppSealGetLastError();
        QVLOG_ERROR("Unable to sign seal, QuenzAppSealNewSign return nullptr, last error code: %d",
                    m_last_error);
        return false;
    }
    // Each step in turn; the first that fails keeps its code.
    const auto step = [this](const char* call, int rc) {
        if (rc == QUENZ_APP_SEAL_OK) return true;
        m_last_error = rc;
        log_failure(call, rc);
        return false;
    };

    // The struct carries only a length and a pointer into the caller's string. The strings are the
    // caller's own, so they outlive `sign`, whatever it keeps of them.
    const QUENZ_APP_SEAL_IO_st input{QUENZ_APP_SEAL_IO_FILE, inputPath.size(), inputPath.data()};
    if (!step("QuenzAppSealSignSetInputDocument",
              QuenzAppSealSignSetInputDocument(sign.get(), &input, nullptr)))
        return false;
    const QUENZ_APP_SEAL_IO_st output{QUENZ_APP_SEAL_IO_FILE, outputPath.size(), outputPath.data()};
    if (!step("QuenzAppSealSignSetOutputDocument", QuenzAppSealSignSetOutputDocument(sign.get(), &output)))
        return false;
    // Every certificate that is not SM2 is recorded with the RSA code: 25 for SM2, otherwise 4.
    const int algorithm = cert.is_sm2() ? kAlgorithmSm2 : kAlgorithmRsa;
    if (!step("QuenzAppSealSignSetSignAlgorithm", QuenzAppSealSignSetSignAlgorithm(sign.get(), algorithm)))
        return false;
    if (!step("QuenzAppSealSignSetSignCertificate",
              QuenzAppSealSignSetSignCertificate(sign.get(),
                                                 reinterpret_cast<const unsigned char*>(certificate.data()),
                                                 static_cast<unsigned int>(certificate.size()), nullptr)))
        return false;
    if (!step("QuenzAppSealSignSetSignPages", QuenzAppSealSignSetSignPages(sign.get(), startPage, endPage)))
        return false;
    // A size below 1 is the engine's to refuse, not a huge unsigned one.
    if (!step("QuenzAppSealSignSetFieldSize",
              QuenzAppSealSignSetFieldSize(sign.get(), static_cast<unsigned int>(std::max(width, 0)),
                                           static_cast<unsigned int>(std::max(height, 0)))))
        return false;
    const QUENZ_APP_SEAL_STAMP_st stamp{QUENZ_APP_SEAL_STAMP_PICTURE, picture.size(), picture.data()};
    if (!step("QuenzAppSealSignSetStamp", QuenzAppSealSignSetStamp(sign.get(), &stamp))) return false;
    // No field name: the engine names the field from the time.
    if (!step("QuenzAppSealSignSealPosition", QuenzAppSealSignSealPosition(sign.get(), x, y, nullptr, 0)))
        return false;
    return true;
}

// Speaks of sealing only: the verification methods log their failures and leave m_last_error
// alone.
std::string docSignAndVerify::getLastErrorMsg() {
    return engine_text(m_last_error);
}

// ---- verification -------------------------------------------------------------------------------

bool docSignAndVerify::doVerifySignInitEvent(const std::string& path, int& count) {
    // Set before anything can fail, so each early return leaves -1. A document without signature
    // fields is a success with count 0.
    count = -1;
    // Closes the handle of a previous run, which would leak when the member is overwritten.
    freeVerifyHanlde();
    m_cache_verify_handle = QuenzAppSealNewVerify(QUENZ_APP_SEAL_DOC_PDF);
    if (m_cache_verify_handle == nullptr) {
        QVLOG_ERROR(
            "Unable to doVerifySignInitEvent , m_cache_verify_handle return nullptr, last error code: %d",
            QuenzAppSealGetLastError());
        return false;
    }
    const QUENZ_APP_SEAL_IO_st input{QUENZ_APP_SEAL_IO_FILE, path.size(), path.data()};
    int rc = QuenzAppSealVerifySetInputDocument(m_cache_verify_handle, &input, nullptr);
    if (rc != QUENZ_APP_SEAL_OK) {
        log_failure("QuenzAppSealVerifySetInputDocument", rc);
        // The handle stays open on this path and the next failure path; freeVerifyHanlde or the
        // next init releases it.
        return false;
    }
    int fields = 0;
    rc = QuenzAppSealVerifyGetFieldCount(m_cache_verify_handle, &fields);
    if (rc != QUENZ_APP_SEAL_OK) {
        log_failure("QuenzAppSealVerifyGetFieldCount", rc);
        return false;
    }
    count = fields;
    return true;
}

bool docSignAndVerify::doVerifySignField(int index, sealFieldInfo* info) {
    if (info == nullptr) return false;
    // A value the verification does not reach reads -1 (or empty).
    *info = sealFieldInfo();
    info->page = info->x = info->y = info->width = info->height = -1;
    info->isSigned = info->hasTimeStamp = info->hasRevokeInfo = info->revokeStatus = -1;
    info->verifyResult = -1;
    // Checked after the reset, so the caller gets a record of -1 values and not stale ones. A
    // negative index must stop here: cast to unsigned, -1 would become 4294967295. The upper bound
    // is left to the engine, which answers with a null field.
    if (m_cache_verify_handle == nullptr || index < 0) return false;

    const quenz_app_seal_ptr::field_ptr field(
        QuenzAppSealVerifyGetField(m_cache_verify_handle, static_cast<unsigned int>(index)));
    if (!field) {
        log_failure("QuenzAppSealVerifyGetField", QuenzAppSealGetLastError());
        return false;
    }
    QUENZ_APP_SEAL_FIELD_st* const f = field.get();

    const int verified = QuenzAppSealFieldVerifySignature(f, kVerifyLevel);
    // A failed verification does not end the query: name, place and signer are still read, so that
    // a bad signature can be listed too.
    if (verified != QUENZ_APP_SEAL_OK) log_failure("QuenzAppSealFieldVerifySignature", verified);
    // Whether the field holds a signature decides what "verified" is worth,
    // so it is asked at once: no later failure leaves an empty field valid.
    int is_signed = 0;
    int rc = QuenzAppSealFieldIsSigned(f, &is_signed);
    if (rc != QUENZ_APP_SEAL_OK) {
        log_failure("QuenzAppSealFieldIsSigned", rc);
        // With the signed state unknown the field counts as unsigned: an OK from the engine gives
        // 0 and not 1, while an unknown algorithm still gives -1. isSigned keeps its -1.
        info->verifyResult = verifyResultOf(verified, 0);
        return false;
    }
    info->isSigned = is_signed;
    info->verifyResult = verifyResultOf(verified, is_signed);

    rc = read_buffer<char>([f](char** p, unsigned int* n) { return QuenzAppSealFieldGetFieldName(f, p, n); },
                           info->fieldName);
    if (rc != QUENZ_APP_SEAL_OK) {
        log_failure("QuenzAppSealFieldGetFieldName", rc);
        return false;
    }

    // Read into locals and copied together below, so the geometry is complete or wholly -1. If the
    // size fails after page 2 and position (10, 20) were read, the record still holds -1 in all
    // five.
    int page = 0, x = 0, y = 0, width = 0, height = 0;
    if ((rc = QuenzAppSealFieldGetPageNumber(f, &page)) != QUENZ_APP_SEAL_OK) {
        log_failure("QuenzAppSealFieldGetPageNumber", rc);
        return false;
    }
    if ((rc = QuenzAppSealFieldGetPosition(f, &x, &y)) != QUENZ_APP_SEAL_OK) {
        log_failure("QuenzAppSealFieldGetPosition", rc);
        return false;
    }
    if ((rc = QuenzAppSealFieldGetSize(f, &width, &height)) != QUENZ_APP_SEAL_OK) {
        log_failure("QuenzAppSealFieldGetSize", rc);
        return false;
    }
    info->page = page;
    info->x = x;
    info->y = y;
    info->width = width;
    info->height = height;

    if (is_signed != 0) {
        rc = read_buffer<unsigned char>(
            [f](unsigned char** p, unsigned int* n) { return QuenzAppSealFieldGetSignCertificate(f, p, n); },
            info->certificate);
        // Unlike the other getters, a failure here is only logged: the certificate stays empty and
        // the rest of the record is still filled.
        if (rc != QUENZ_APP_SEAL_OK) log_failure("QuenzAppSealFieldGetSignCertificate", rc);
    }
    rc = read_buffer<char>([f](char** p, unsigned int* n) { return QuenzAppSealFieldGetSignerName(f, p, n); },
                           info->signerName);
    if (rc != QUENZ_APP_SEAL_OK) {
        log_failure("QuenzAppSealFieldGetSignerName", rc);
        return false;
    }
    rc = read_buffer<char>(
        [f](char** p, unsigned int* n) { return QuenzAppSealFieldGetSignDate(f, kSignDateFormat, p, n); },
        info->signDate);
    if (rc != QUENZ_APP_SEAL_OK) {
        log_failure("QuenzAppSealFieldGetSignDate", rc);
        return false;
    }

    // Time stamps and revocation only for a signature that verified.
    if (info->verifyResult != 1) return true;

    int has_time_stamp = 0;
    if ((rc = VoliSignSealFieldHasTimeStamp(f, &has_time_stamp)) != QUENZ_APP_SEAL_OK) {
        log_failure("VoliSignSealFieldHasTimeStamp", rc);
        return false;
    }
    info->hasTimeStamp = has_time_stamp;
    if (has_time_stamp != 0) {
        int valid = 0;
        if (QuenzAppSealFieldIsTimeStampValid(f, &valid) == QUENZ_APP_SEAL_OK) {
            rc = read_buffer<char>(
                [f](char** p, unsigned int* n) {
                    return QuenzAppSealFieldGetTimeStampDate(f, kSignDateFormat, p, n);
                },
                info->timeStampDate);
            if (rc != QUENZ_APP_SEAL_OK) {
                log_failure("QuenzAppSealFieldGetTimeStampDate", rc);
                return false;
            }
        } else {
            // A failed validity call is no failure of the field: the date stays empty and
            // revocation is still asked.
            info->timeStampDate.clear();
        }
    }
    int has_revoke_info = 0;
    if ((rc = QuenzAppSealFieldHasRevokeInfo(f, &has_revoke_info)) != QUENZ_APP_SEAL_OK) {
        log_failure("QuenzAppSealFieldHasRevokeInfo", rc);
        return false;
    }
    // revokeStatus then keeps the -1 of the reset.
    if (has_revoke_info == 0) return true;
    int revoke_status = 0;
    if ((rc = QuenzAppSealFieldGetRevokeStatus(f, &revoke_status)) != QUENZ_APP_SEAL_OK) {
        log_failure("QuenzAppSealFieldGetRevokeStatus", rc);
        return false;
    }
    info->revokeStatus = revoke_status;
    return true;
}

void docSignAndVerify::freeVerifyHanlde() {
    if (m_cache_verify_handle == nullptr) return;
    QuenzAppSealFreeVerify(m_cache_verify_handle);
    // Nulling the member makes a second call harmless, which matters because the init, the end of
    // a run and the destructor all come through here.
    m_cache_verify_handle = nullptr;
}

// ---- field store --------------------------------------------------------------------------------

void docSignAndVerify::PushFieldInfo(sealFieldInfo* info) {
    check_gui_thread("PushFieldInfo");
    if (info == nullptr) return;
    // The unique_ptr will delete the record, so it must come from new and be pushed once only.
    m_field_infos.emplace_back(info);
    // Grouped by the page the record has now; changing info->page later does not move it. A record
    // whose page was never read lands under -1.
    m_page_field_infos[info->page].push_back(info);
}

void docSignAndVerify::FreeFieldInfo() {
    check_gui_thread("FreeFieldInfo");
    // The page index holds plain pointers into m_field_infos, so it goes first and never points at
    // deleted records. Pointers and references callers took from the store are dead after this.
    m_page_field_infos.clear();
    m_field_infos.clear();
}

QRect docSignAndVerify::GetFieldRect(sealFieldInfo* info) {
    if (info == nullptr) return QRect();
    // QRect counts whole units, so its last column is x + width - 1: a field at (10, 20) of 100 x
    // 50 covers x 10 to 109 and y 20 to 69.
    return QRect(info->x, info->y, info->width, info->height);
}

bool docSignAndVerify::CheckIsInFieldRect(int pageIndex, QPoint point, QRect& fieldRect) {
    check_gui_thread("CheckIsInFieldRect");
    // find and not operator[], which would add an empty group for each page without fields that
    // the pointer crosses.
    const auto group = m_page_field_infos.find(pageIndex);
    if (group == m_page_field_infos.end()) return false;
    for (sealFieldInfo* info : group->second) {
        const QRect rect = GetFieldRect(info);
        // For the field at (10, 20) of 100 x 50, the points (10, 20) and (109, 69) hit, while
        // (110, 69) misses.
        if (rect.contains(point, false)) {
            fieldRect = rect;
            return true;
        }
    }
    // On a miss fieldRect keeps the caller's value, so it may be read only after true.
    return false;
}
