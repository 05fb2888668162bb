// The client's seal and verification singleton: stamping one seal through
// the seal engine, verifying the fields of the working copy one by one, the
// verification status, and the field store (the signature fields of the
// open document, in field order and grouped by page, for the document
// view's hit tests and outlines and for the signature list).
//
// Threads:
// - the field store and the status belong to the GUI thread, which alone
//   writes them; a verification in another thread hands copies of its
//   records over through queued signals, which the GUI thread pushes. So a
//   hit test on a pointer move never races a writer and needs no lock. The
//   status is atomic all the same, so it may be read from anywhere;
// - a verification (doVerifySignInitEvent, doVerifySignField,
//   freeVerifyHanlde) runs in the verification thread, one run at a time;
//   its verify handle lives for one run and nothing else touches it;
// - sealing runs in the GUI thread and only while no verification runs.
#ifndef QUENZ_APP_SEAL_CLIENT_DOCSIGNANDVERIFY_H
#define QUENZ_APP_SEAL_CLIENT_DOCSIGNANDVERIFY_H

#include <QPoint>
#include <QRect>
#include <atomic>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "QUENZ_APP_SEAL.h"
#include "sealFieldInfo.h"

enum class docSignAndVerifyStatus : int { verifying = 0, idle = 1 };

class docSignAndVerify {
public:
    // Built at first use, destroyed at exit.
    static docSignAndVerify* Get();

    docSignAndVerify(const docSignAndVerify&) = delete;
    docSignAndVerify& operator=(const docSignAndVerify&) = delete;

    // ---- sealing (GUI thread) ----

    // Stamps the picture as one seal of width x height page units whose
    // top-left corner is (x, y) on pages startPage..endPage (1-based) of
    // inputPath, signed with the certificate's key, into outputPath. The
    // certificate is the encoded certificate of the seal's device; no PIN
    // is given. false with the engine's code kept for getLastErrorMsg.
    bool doNormalSignEvent(std::string& inputPath, std::string& outputPath, std::string& certificate,
                           int startPage, int endPage, int x, int y, int width, int height,
                           std::string& picture);
    // The seal engine's text for the code of the last seal attempt.
    std::string getLastErrorMsg();
    int lastError() const { return m_last_error; }

    // ---- verification (the verification thread, one run at a time) ----

    // Opens a verify handle on the document at `path` and gives the number
    // of its signature fields; false (count -1) when the verification
    // cannot start.
    bool doVerifySignInitEvent(const std::string& path, int& count);
    // Verifies field `index` at level 2 and fills `info`; true when every
    // query it made succeeded. `info->verifyResult` says what the
    // signature is worth (sealFieldInfo).
    bool doVerifySignField(int index, sealFieldInfo* info);
    // Releases the verify handle of the run, if any.
    void freeVerifyHanlde();
    // What the client shows of a field (sealFieldInfo::verifyResult) for
    // the engine's answer to verifying it: 1 a signed field that verified,
    // -1 a signature the verification cannot check (-4, an algorithm it
    // does not know), 0 everything else.
    static int verifyResultOf(int verifyCode, int isSigned);

    // ---- status ----

    // The GUI thread sets "verifying" before a verification starts and
    // "idle" once its thread has ended.
    void SetStatus(docSignAndVerifyStatus status) { m_status.store(static_cast<int>(status)); }
    bool IsVerifyIng() const {
        return m_status.load() == static_cast<int>(docSignAndVerifyStatus::verifying);
    }

    // ---- field store (GUI thread) ----

    // Adds a record at the end of the store, which takes ownership (a null
    // record is ignored). The record stays valid until FreeFieldInfo.
    void PushFieldInfo(sealFieldInfo* info);
    // Deletes every record and empties the store.
    void FreeFieldInfo();

    // The record's rectangle in page units: left x, top y, width, height.
    QRect GetFieldRect(sealFieldInfo* info);
    // Whether `point` (page units) lies in a field of page `pageIndex`; on
    // true, `fieldRect` is the rectangle of the first such field in field
    // order. Edges count as inside (QRect::contains, not proper).
    bool CheckIsInFieldRect(int pageIndex, QPoint point, QRect& fieldRect);

    // The working copy of the open document (what the next verification
    // reads).
    void setInputPath(std::string& path) { m_input_path = path; }
    const std::string& inputPath() const { return m_input_path; }

    // The records in field order (owned by the store).
    const std::vector<std::unique_ptr<sealFieldInfo>>& FieldInfos() const { return m_field_infos; }

private:
    docSignAndVerify() = default;
    ~docSignAndVerify();

    void check_gui_thread(const char* operation) const;

    int m_last_error = 0;
    std::string m_input_path;
    QUENZ_APP_SEAL_VERIFY_st* m_cache_verify_handle = nullptr;
    std::atomic<int> m_status{static_cast<int>(docSignAndVerifyStatus::idle)};

    std::vector<std::unique_ptr<sealFieldInfo>> m_field_infos;
    std::map<int, std::vector<sealFieldInfo*>> m_page_field_infos;
};

#endif
