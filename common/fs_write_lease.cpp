// A write lease over the window between the check of the old content and the new content's
// being whole: another program that opens the file meanwhile waits for the write.
#include <fcntl.h>
#include <signal.h>

#include <cerrno>

#include "common/fs_write_parts.hpp"

namespace common::write_parts {

namespace {

// The kernel says with SIGIO that another program wants the file; the write looks for itself
// (F_GETLEASE), and the signal, which would end the process, does nothing.
void on_lease_break(int) {}

void make_lease_breaks_harmless() {
  static const bool made = [] {
    struct sigaction action {};
    if (::sigaction(SIGIO, nullptr, &action) == 0 && action.sa_handler == SIG_DFL) {
      action.sa_handler = on_lease_break;
      sigemptyset(&action.sa_mask);
      action.sa_flags = SA_RESTART;
      ::sigaction(SIGIO, &action, nullptr);
    }
    return true;
  }();
  (void)made;
}

}  // namespace

void take_lease(Target& t) {
  t.leased = false;
  t.open_elsewhere = false;
  if (!t.fd.valid()) return;
  make_lease_breaks_harmless();
  // Refused where the file is open elsewhere (EAGAIN), on a file system without leases, or
  // for a file of another owner without CAP_LEASE: the write then compares piece by piece.
  t.leased = sys().fcntl(t.fd.get(), F_SETLEASE, F_WRLCK) == 0;
  t.open_elsewhere = !t.leased && errno == EAGAIN;
}

bool lease_intact(const Target& t) {
  return t.leased && sys().fcntl(t.fd.get(), F_GETLEASE, 0) == F_WRLCK;
}

void release_lease(Target& t) {
  if (!t.leased) return;
  t.leased = false;
  // Closing the descriptor ends it as well, and a failure here leaves it to that.
  (void)sys().fcntl(t.fd.get(), F_SETLEASE, F_UNLCK);
}

}  // namespace common::write_parts
