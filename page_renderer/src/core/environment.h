// The renderer's process-wide environment: its log settings, the start-up
// of its log, and the lifetime of PDFium.
#ifndef QUENZ_APP_DOCRENDER_ENVIRONMENT_H
#define QUENZ_APP_DOCRENDER_ENVIRONMENT_H

#include <mutex>
#include <string>

#include "qv/base/path.h"
#include "qv/base/thread_safe_object.h"

namespace quenz_app_docrender {

// Default directory of the renderer's log files.
extern const char* const kDefaultLogDirectory;

class environment : public qv::base::thread_safe_object {
 public:
  static environment& instance();

  // Log level as configured: 0 verbose, 1 debug, 2 error, 3 fatal.
  int get_log_level() const;
  void set_log_level(int level);
  // The log directory. A copy: the stored path may change under another
  // thread's EnvInit once the lock is let go.
  qv::base::path get_log_directory() const;
  void set_log_directory(const qv::base::path& directory);

  // Applies a configuration record (values not given keep theirs).
  void configure(int level, const char* directory, int directory_length);

  // Counted start and release of the renderer. start() installs the crash
  // handlers, applies the configuration (as configure()), (re)starts the
  // log and initialises PDFium on the first start. release() answers false
  // when there is nothing to release; the last release stops the log, puts
  // the signal actions back and releases PDFium once no document is open.
  // Called with the PDFium lock held.
  void start(int level, const char* directory, int directory_length);
  bool release();
  bool is_started() const { return start_count_ > 0; }

  // Loaded documents keep PDFium alive past the last release. Called with
  // the PDFium lock held.
  void document_opened();
  void document_closed();
  bool is_pdfium_initialised() const { return pdfium_initialised_; }

  // The lock every call into PDFium holds: PDFium keeps process-wide state
  // and is not safe to call from two threads, even on two documents.
  static std::mutex& pdfium_lock();

  // The logger's hooks: the log file of today, and whether a new day began.
  static const char* _get_log_path_hook();
  static bool _is_log_roll_hook(unsigned long size);

 private:
  environment();
  void start_log();
  void destroy_pdfium_when_unused();

  // Guarded by the object's own lock.
  int log_level_ = 0;
  qv::base::path log_directory_;

  // Guarded by pdfium_lock().
  int start_count_ = 0;
  int open_documents_ = 0;
  bool pdfium_initialised_ = false;
};

// Logger level (0 FATAL .. 5 VERBOSE) for a configured level 0..3.
int logger_level_of(int configured_level);

}  // namespace quenz_app_docrender

#endif
