// The background verification: one run verifies every signature field of a
// document through docSignAndVerify and reports each field and the end in
// queued signals to the GUI thread.
//
// One object serves every verification of the program's life, each one run
// of its thread. The GUI thread prepares a run (the document's path, taken
// by value, and a run number) while the thread is not running, then starts
// it; the signals carry the run number, so the GUI thread can drop what a
// run it no longer wants still reports. requestInterruption() stops a run
// between two fields, without its end signal. The object has no parent:
// its owner interrupts, waits for and deletes it (a running QThread must
// never be destroyed).
#ifndef QUENZ_APP_SEAL_CLIENT_VERIFYDOCTHREAD_H
#define QUENZ_APP_SEAL_CLIENT_VERIFYDOCTHREAD_H

#include <QThread>
#include <string>

#include "sealFieldInfo.h"

class VerifyDocTaskThread : public QThread {
    Q_OBJECT
public:
    // `parent` is not the thread's parent (see above).
    explicit VerifyDocTaskThread(QObject* parent = nullptr);

    // What the next run verifies; only while the thread is not running.
    void prepare(quint64 run, const std::string& path);

signals:
    // Field `index` of `filedCount` has been verified: `apiResult` 1 when
    // every query about it succeeded, else 0; `sealFieldInfo` is a copy of
    // its record.
    void verifyField_callback(quint64 run, int filedCount, int index, int apiResult,
                              const sealFieldInfo& sealFieldInfo);
    // The run is over: `bException` when the verification could not start
    // (then -1, -1); else the number of fields and the overall state: 1 all
    // signatures verified, 0 at least one did not (or no field at all), -1
    // none failed but at least one could not be checked.
    void verifyAllDoc_end_callback(quint64 run, bool bException, int filedCount, int totalresult);

protected:
    void run() override;

private:
    quint64 m_run = 0;
    std::string m_path;
};

#endif
