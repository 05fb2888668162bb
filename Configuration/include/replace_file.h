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
// file that does not exist yet makes that file. Links are followed only as
// the kernel's protected_symlinks rule would follow them (resolve_target):
// another user's link in a world-writable sticky directory such as /tmp is
// refused, so nobody can point a save by root at a file of root's.
//
// An existing target lends its permission bits and, as far as the writer
// may give them, its owner and group to the new file (a file edited by
// root stays its user's); a new file gets the caller's mode, whatever the
// umask.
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

// The file a save to `path` replaces, in `target`: the links at its end
// followed, each relative one from its own directory; a path that does not
// exist (or a link to one) is its own target. A link is followed only when
// its owner is the caller, root or the owner of the directory holding it,
// or when that directory is not both world-writable and sticky; otherwise
// the result (EACCES) names the link. Other failures name `path`.
replace_result resolve_target(const std::string& path, std::string& target);

// "." + the last component of `path` + `suffix`, in the same directory:
// the name of a file kept beside it (the save's new file, a lock).
std::string hidden_sibling(const std::string& path, const std::string& suffix);

}  // namespace quenz::configuration

#endif
