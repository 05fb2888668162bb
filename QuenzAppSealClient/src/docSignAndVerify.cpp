#include "docSignAndVerify.h"

#include <QCoreApplication>
#include <QThread>

#include "qvlog.h"

docSignAndVerify* docSignAndVerify::Get() {
    static docSignAndVerify instance;
    return &instance;
}

void docSignAndVerify::check_gui_thread(const char* operation) const {
    // The store takes no lock: a call from another thread is a fault of the
    // caller, reported loudly rather than left to race.
    const QCoreApplication* app = QCoreApplication::instance();
    if (app != nullptr && QThread::currentThread() != app->thread()) {
        QVLOG_ERROR("%s called outside the GUI thread.", operation);
        Q_ASSERT_X(false, operation, "the field store belongs to the GUI thread");
    }
}

void docSignAndVerify::PushFieldInfo(sealFieldInfo* info) {
    check_gui_thread("PushFieldInfo");
    if (info == nullptr) return;
    m_field_infos.emplace_back(info);
    m_page_field_infos[info->page].push_back(info);
}

void docSignAndVerify::FreeFieldInfo() {
    check_gui_thread("FreeFieldInfo");
    m_page_field_infos.clear();
    m_field_infos.clear();
}

QRect docSignAndVerify::GetFieldRect(sealFieldInfo* info) {
    if (info == nullptr) return QRect();
    return QRect(info->x, info->y, info->width, info->height);
}

bool docSignAndVerify::CheckIsInFieldRect(int pageIndex, QPoint point, QRect& fieldRect) {
    check_gui_thread("CheckIsInFieldRect");
    const auto group = m_page_field_infos.find(pageIndex);
    if (group == m_page_field_infos.end()) return false;
    for (sealFieldInfo* info : group->second) {
        const QRect rect = GetFieldRect(info);
        if (rect.contains(point, false)) {
            fieldRect = rect;
            return true;
        }
    }
    return false;
}
