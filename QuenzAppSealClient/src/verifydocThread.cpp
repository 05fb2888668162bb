/*
 * Verifies a document's signature fields one after another on a worker thread, emitting each
 * record as it is ready and a combined result at the end. Every way out after the verifier was
 * first called frees its handle, and all but an interruption emit the end signal.
 */
#include "verifydocThread.h"

#include <exception>

#include "docSignAndVerify.h"
#include "qvlog.h"

VerifyDocTaskThread::VerifyDocTaskThread(QObject*) : QThread(nullptr) {
    // Queued signals can carry the record between threads only once its type is registered.
    qRegisterMetaType<sealFieldInfo>("sealFieldInfo");
}

void VerifyDocTaskThread::prepare(quint64 run, const std::string& path) {
    // run() reads both members without a lock, so they may change only while the thread is
    // stopped.
    if (isRunning()) {
        QVLOG_ERROR("A verification is prepared while one runs.");
        return;
    }
    m_run = run;
    m_path = path;
}

void VerifyDocTaskThread::run() {
    docSignAndVerify* verifier = docSignAndVerify::Get();
    // No exception leaves a thread's body.
    try {
        int count = 0;
        if (!verifier->doVerifySignInitEvent(m_path, count)) {
            verifier->freeVerifyHanlde();
            emit verifyAllDoc_end_callback(m_run, true, -1, -1);
            return;
        }
        bool failed = false;
        bool unchecked = false;
        for (int index = 0; index < count; ++index) {
            if (isInterruptionRequested()) {
                verifier->freeVerifyHanlde();
                return;
            }
            sealFieldInfo record;
            const bool complete = verifier->doVerifySignField(index, &record);
            if (record.verifyResult == 0)
                failed = true;
            else if (record.verifyResult != 1)
                unchecked = true;
            emit verifyField_callback(m_run, count, index, complete ? 1 : 0, record);
        }
        verifier->freeVerifyHanlde();
        // One failure outweighs unchecked fields: results 1, -1, 1 give -1, while 1, -1, 0 give 0.
        // An unsigned field, whose result is 0, counts as failed.
        const int total = count == 0 || failed ? 0 : (unchecked ? -1 : 1);
        emit verifyAllDoc_end_callback(m_run, false, count, total);
    } catch (const std::exception& e) {
        QVLOG_ERROR("The verification stopped: %s", e.what());
        verifier->freeVerifyHanlde();
        emit verifyAllDoc_end_callback(m_run, true, -1, -1);
    } catch (...) {
        QVLOG_ERROR("The verification stopped.");
        verifier->freeVerifyHanlde();
        emit verifyAllDoc_end_callback(m_run, true, -1, -1);
    }
}
