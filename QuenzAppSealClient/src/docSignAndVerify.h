// The client's seal and verification singleton. This file holds the path
// of the working copy to verify and the field store: the signature fields
// of the open document, in field order and grouped by page, for the
// document view's hit tests and outlines and for the signature list.
//
// Threads: the store belongs to the GUI thread, which alone reads and writes
// it. A verification running in another thread hands its records over
// through queued signals; the GUI-thread handler pushes them. So a hit test
// on a pointer move never races a writer and needs no lock.
#ifndef QUENZ_APP_SEAL_CLIENT_DOCSIGNANDVERIFY_H
#define QUENZ_APP_SEAL_CLIENT_DOCSIGNANDVERIFY_H

#include <QPoint>
#include <QRect>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "sealFieldInfo.h"

class docSignAndVerify {
public:
    // Built at first use, destroyed at exit.
    static docSignAndVerify* Get();

    docSignAndVerify(const docSignAndVerify&) = delete;
    docSignAndVerify& operator=(const docSignAndVerify&) = delete;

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

    // The working copy that the verification reads.
    void setInputPath(std::string& path) { m_input_path = path; }
    const std::string& inputPath() const { return m_input_path; }

    // The records in field order (owned by the store).
    const std::vector<std::unique_ptr<sealFieldInfo>>& FieldInfos() const { return m_field_infos; }

private:
    docSignAndVerify() = default;
    ~docSignAndVerify() = default;

    void check_gui_thread(const char* operation) const;

    std::string m_input_path;

    std::vector<std::unique_ptr<sealFieldInfo>> m_field_infos;
    std::map<int, std::vector<sealFieldInfo*>> m_page_field_infos;
};

#endif
