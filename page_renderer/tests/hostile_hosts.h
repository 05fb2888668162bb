// Hosts that live differently from a plain program (hosts_test.cpp, the
// table of hostile hosts), each a scene of the host program:
//
//   streams dup2-error|dup2-input|freopen-output PAGES OTHER DIRECTORY
//       Closes its standard streams, starts the renderer (its log in
//       DIRECTORY), loads PAGES (doubled_content_pdf's eight honest pages,
//       each with its numbered bar) and draws page 1, then takes 0 to 2
//       for its own again: dup2() of a read-write log (DIRECTORY/host.log)
//       onto 2, and a program it starts (which gets no more descriptors
//       than before the renderer started); dup2() of OTHER onto 0, its
//       worker killed; or freopen() of stdout (DIRECTORY/stdout.txt).
//       The renderer leaves 0 to 2 free, every page drawn is the page
//       asked for, the host's files and descriptors are as the host left
//       them after FreeDoc, no child is left.
//   prefork PAGES DIRECTORY
//       Draws page 1 and keeps its image, then forks four children that
//       draw every page of the inherited document twice; the parent's
//       worker and image stay as they were.
//   child-frees-image PAGES DIRECTORY
//       A forked child frees its copy of the parent's image and draws
//       another page at its size; the parent's image stays as it was.
//   fork-while-drawing PAGES DIRECTORY
//       A thread draws without a pause (the log at its most verbose) while
//       twenty children are forked, one after another, that free what they
//       inherited and end: none waits for ever.
//   seccomp HOSTILE DIRECTORY
//       A seccomp filter answers pidfd_send_signal and waitid(P_PIDFD)
//       with EPERM. HOSTILE: three pages, the second's drawing running out
//       of its budget. It runs out, the worker is ended and reaped within
//       the call's bound, the third page draws, FreeDoc ends the last
//       worker; no child is left, and only workers were signalled.
//   cancel HOSTILE DIRECTORY
//       A thread drawing HOSTILE's second page is cancelled meanwhile: it
//       ends as the drawing returns, which ran to its end (the page fails
//       at once after), and the host runs on.
//   dense DENSE DIRECTORY
//       DENSE: dense_page_list_pdf's 300,000 pages. Its last page loads
//       and draws, and again in a new worker once the first was killed.
//   stopped HOSTILE DIRECTORY
//       Prints "worker PID" and "drawing", then draws HOSTILE's second
//       page: the test stops the host until the worker has run out of its
//       own CPU limit. The drawing fails -12 all the same, and so does the
//       next, at once.
//   dumpable PAGES DIRECTORY
//       As a user of its own (nobody, where it runs as root), loads PAGES:
//       its worker's /proc files are root's, as a process that cannot be
//       dumped has them.
//   few-descriptors PAGES DIRECTORY
//       Under a limit of 10 descriptors: PAGES loads and draws, further
//       documents load until the descriptors run out (0), and one loads
//       again once another is freed.
//   uid-drop PAGES LATE DIRECTORY
//       As root, loads PAGES and LATE (three pages, the second's drawing
//       running past its budget but ending before the worker's own CPU
//       limit), then drops to nobody (setresuid): its workers take no
//       signal from it any more. LATE's second page fails -12 and PAGES'
//       FreeDoc returns, each within its bound; so does the FreeDoc of a
//       third document whose worker it stopped before the drop, let go
//       unended (a helper that stays root lets the worker go on after).
//       The third page draws in a new worker; no worker is left. Skips
//       unless root.
//   pid-namespace LATE DIRECTORY
//       As pid 1 of a PID namespace of its own under its parent's /proc,
//       with pidfd_send_signal refused (EPERM): LATE's second page fails
//       -12 within its bound, the third draws, FreeDoc returns within its
//       bound, no child is left, and only workers were signalled by their
//       pids. Skips unless root.
//   pid-1-child PAGES DIRECTORY
//       As pid 1 of a PID namespace, forks a child into a PID namespace of
//       its own (pid 1 too), which draws pages 2 and 5 of the inherited
//       document in a worker of its own; the parent's worker and image
//       stay as they were. Skips unless root.
//   close-range PAGES DIRECTORY
//       In a child for each, a seccomp filter answers close_range ENOSYS,
//       EPERM, and ENOSYS with no /proc mounted while the worker starts.
//       The child holds a file open without close-on-exec on the lowest
//       descriptor free, on 4 and on 40. PAGES loads and draws, its worker
//       has 0 to 3 only. Each line says which way: "EPERM: page 2: bar 2".
//       Skips unless root (who alone reads the worker's descriptors).
//   cancel-within PAGES DIRECTORY
//       A thread of deferred cancellation, then one of asynchronous, is
//       cancelled inside a drawing of page 2 (its worker stopped
//       meanwhile): the drawing completes, the thread ends as the call
//       returns, its image freed, and the host runs on with the same
//       worker.
//   racing-loads PAGES DIRECTORY
//       Two threads load one document at once, 100 times: one load
//       succeeds, the other fails 0, one worker runs.
//   child-inherits-pages HOSTILE8 DIRECTORY
//       HOSTILE8: eight pages, the second's drawing running out. The parent
//       opens page 3, and page 2 runs out. A forked child opens pages 5
//       and 6 in its first worker, then draws the inherited page 3 (bar
//       3), and the inherited page 2, which fails -12 at once.
//   program
//       Not a scene: a program a scene starts, which prints the numbers of
//       its own descriptors but 0 to 2, "descriptors: N N ..." or
//       "descriptors: none".
//
// Each says what it sees, one line a step, "OK" at its end (exit status 0);
// "FAIL: ..." (status 1) where a step went wrong; "SKIP: why" (status 0)
// where it cannot be played.
#ifndef QUENZ_APP_DOCRENDER_TESTS_HOSTILE_HOSTS_H
#define QUENZ_APP_DOCRENDER_TESTS_HOSTILE_HOSTS_H

#include <string>
#include <vector>

// Plays the scene `name` with `args`: the exit status.
int hostile_host(const std::string& name, const std::vector<std::string>& args);

#endif
