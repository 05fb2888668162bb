// The sealed document is written to a new file beside its destination and
// moved over the destination only once the seal succeeded. A failed seal
// therefore leaves an existing destination byte for byte as it was, and
// the destination may be the input file itself: the input (read, or mapped
// when it is large) is never truncated underneath the reader.
#ifndef QUENZ_APP_SEAL_SIGNERS_OUTPUT_FILE_H
#define QUENZ_APP_SEAL_SIGNERS_OUTPUT_FILE_H

#include <string>

namespace quenz::app::seal {

class output_file {
public:
  // Creates an empty temporary file in the destination's directory (a
  // destination that is a symbolic link is followed: the file it names is
  // replaced). Raises app_seal_exception (-3) when it cannot be created.
  explicit output_file(const std::string& destination);
  // Removes the temporary file unless it was committed.
  ~output_file();
  output_file(const output_file&) = delete;
  output_file& operator=(const output_file&) = delete;

  // Where the writer puts the document.
  const std::string& temporary_path() const noexcept { return temporary_; }
  const std::string& destination() const noexcept { return destination_; }

  // Flushes the written file to disk, gives it the destination's mode (or
  // the default mode of a new file), renames it over the destination and
  // flushes the directory. Call it after the writer closed the file.
  // Raises app_seal_exception (0) on failure; the destination is then
  // unchanged.
  void commit();

private:
  std::string destination_;
  std::string directory_;
  std::string temporary_;
  bool committed_ = false;
};

}  // namespace quenz::app::seal

#endif
