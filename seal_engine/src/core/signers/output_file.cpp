#include "signers/output_file.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <random>

#include "app_seal_exception.h"
#include "edge.h"
#include "log.h"

namespace quenz::app::seal {

namespace {

constexpr int kTemporaryAttempts = 16;

std::string error_text(int error) { return std::string(std::strerror(error)); }

// A name that nobody else picks: 12 random hex digits.
std::string random_suffix() {
  static const char kDigits[] = "0123456789abcdef";
  std::random_device device;
  std::string s;
  for (int i = 0; i < 3; ++i) {
    unsigned v = device();
    for (int k = 0; k < 4; ++k, v >>= 4) s.push_back(kDigits[v & 0x0F]);
  }
  return s;
}

}  // namespace

output_file::output_file(const std::string& destination) : destination_(destination) {
  // Follow a symbolic link to the file it names, so the link stays a link.
  struct stat st;
  if (::lstat(destination_.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
    char resolved[PATH_MAX];
    if (::realpath(destination_.c_str(), resolved) != nullptr) destination_ = resolved;
  }
  const auto slash = destination_.rfind('/');
  std::string base;
  if (slash == std::string::npos) {
    directory_ = ".";
    base = destination_;
  } else {
    directory_ = slash == 0 ? "/" : destination_.substr(0, slash);
    base = destination_.substr(slash + 1);
  }
  if (base.empty()) {
    SEAL_ERROR("output path names a directory: %s", destination_.c_str());
    THROW_APP_SEAL("build file stream fail", kErrMemory);
  }
  // Hidden, and recognisable as ours if a crash leaves it behind. The kernel
  // applies the process's umask to the mode.
  int error = 0;
  for (int attempt = 0; attempt < kTemporaryAttempts; ++attempt) {
    std::string candidate =
        (directory_ == "/" ? std::string("/") : directory_ + "/") + "." + base + "." + random_suffix() + ".sealing";
    const int fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0) {
      ::close(fd);
      temporary_ = std::move(candidate);
      return;
    }
    error = errno;
    if (error != EEXIST) break;
  }
  SEAL_ERROR("cannot create a file in %s: %s", directory_.c_str(), error_text(error).c_str());
  THROW_APP_SEAL("build file stream fail", kErrMemory);
}

output_file::~output_file() {
  if (!committed_ && !temporary_.empty()) ::unlink(temporary_.c_str());
}

void output_file::commit() {
  const int fd = ::open(temporary_.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    const int error = errno;
    SEAL_ERROR("cannot reopen %s: %s", temporary_.c_str(), error_text(error).c_str());
    THROW_APP_SEAL("write output fail", kFail);
  }
  // An existing destination keeps its permissions.
  struct stat st;
  if (::stat(destination_.c_str(), &st) == 0 && S_ISREG(st.st_mode)) ::fchmod(fd, st.st_mode & 07777);
  if (::fsync(fd) != 0) {
    const int error = errno;
    ::close(fd);
    SEAL_ERROR("cannot flush %s: %s", temporary_.c_str(), error_text(error).c_str());
    THROW_APP_SEAL("write output fail", kFail);
  }
  ::close(fd);
  if (::rename(temporary_.c_str(), destination_.c_str()) != 0) {
    const int error = errno;
    SEAL_ERROR("cannot rename %s to %s: %s", temporary_.c_str(), destination_.c_str(), error_text(error).c_str());
    THROW_APP_SEAL("write output fail", kFail);
  }
  committed_ = true;
  // The rename itself reaches the disk with the directory.
  const int dir = ::open(directory_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
}

}  // namespace quenz::app::seal
