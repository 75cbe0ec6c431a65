#pragma once

// Ending on SIGINT, SIGTERM and SIGHUP without leaving anything behind.
//
// Once `handle_interrupts` has run, such a signal ends the process at once,
// by that signal, as it would without a handler, unless something that must
// be undone first exists: a temporary file or folder, a running child
// process. Their owners hold an `InterruptDeferral` while that thing
// exists. During a deferral the signal is only recorded: the waits that can
// take long notice it (`interrupt_fd` in a poll, `interrupted` in a
// transfer's callbacks) and end their work with an error, the owners undo
// what they made as the command unwinds, and when the last deferral ends
// the process ends by the recorded signal. Its exit status is therefore
// 128 + the signal's number, as before.
//
// The caller decides what needs a deferral; the signal handler itself only
// records the signal and wakes the waits through a pipe.

namespace velmora::platform {

/// Handles SIGINT, SIGTERM and SIGHUP as described above; a signal that the
/// process was started with ignored stays ignored. Call once, early, from
/// the main thread. Without it signals keep their dispositions and nothing
/// is ever recorded.
void handle_interrupts();

/// Ends the process by `signal` with its default action, as the signal
/// would without a handler, even where it is blocked. Only calls that are
/// safe in a signal handler.
[[noreturn]] void end_by_signal(int signal);

/// The signal recorded since `handle_interrupts` (the first one), or 0.
int interrupt_signal();

/// Whether a signal was recorded: the command is to stop.
inline bool interrupted() { return interrupt_signal() != 0; }

/// A descriptor that becomes readable once a signal is recorded, for the
/// polls of waits; -1 before `handle_interrupts`.
int interrupt_fd();

/// While one of these exists, a recorded signal does not end the process;
/// when the last one ends (is destroyed or moved from and destroyed) after
/// a signal, the process ends by that signal. Taking one after a signal,
/// when no other exists, ends the process at once: take it before making
/// what it guards. Move-only.
class InterruptDeferral {
 public:
  InterruptDeferral();
  InterruptDeferral(InterruptDeferral&& other) noexcept;
  InterruptDeferral& operator=(InterruptDeferral&& other) noexcept;
  InterruptDeferral(const InterruptDeferral&) = delete;
  InterruptDeferral& operator=(const InterruptDeferral&) = delete;
  ~InterruptDeferral();

 private:
  void end() noexcept;

  bool active_ = true;
};

}  // namespace velmora::platform
