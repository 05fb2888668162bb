// Replacing a settings file as a whole, so that a program reading it, a
// crash or a power cut in the middle meets the old bytes or the new ones,
// never an empty or half-written file.
//
// The new text goes to a file made beside the target (mkostemp: O_CREAT |
// O_EXCL, a name no one else holds), is flushed to disk and renamed over
// the target; then the directory is flushed, so the rename itself lasts.
// The target never opens for writing, so no reader sees it truncated.
//
// A target that is a symbolic link (or a chain of them) is followed first:
// the file it names is replaced and the link stays a link; a link naming a
// file that does not exist yet makes that file. An existing target lends
// its permission bits and, as far as the writer may give them, its owner and
// group to the new file (a file edited by root stays its user's); a new file
// gets the caller's mode, whatever the umask.
//
// Writes no log and prints nothing: a failure comes back with the system's
// reason for the caller to report, and leaves the target and its directory
// as they were (no temporary file left behind).
#ifndef QUENZ_REPLACE_FILE_H
#define QUENZ_REPLACE_FILE_H

#include <sys/types.h>

#include <string>

namespace quenz::configuration {

struct replace_result {
    // errno of the step that failed; 0 when the file was replaced.
    int error = 0;
    // What failed, naming the file, then the system's text, e.g.
    // "cannot create a file beside /etc/x.json: Permission denied".
    std::string message;

    explicit operator bool() const { return error == 0; }
};

// `content` as the whole file at `path` (see above). `new_file_mode` is
// the mode of a file that did not exist.
replace_result replace_file(const std::string& path, const std::string& content, mode_t new_file_mode);

}  // namespace quenz::configuration

#endif
