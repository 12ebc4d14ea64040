// The program's terminal on Linux: shows the 80 x 25 cell image in the top left corner, waits
// for the keyboard, the waker and a resize, and restores the terminal on every way out.
// ncursesw sets the modes and gives the capabilities (terminal_capabilities.hpp); the frames
// are our own bytes; the keyboard is read by terminal_input.hpp and what a signal needs to
// put the terminal back is kept by terminal_restore.hpp. One instance at a time; it owns the
// terminal while it lives.
#pragma once

#include <array>
#include <memory>
#include <optional>
#include <string>

#include "base/terminal.hpp"
#include "platform/frame_writer.hpp"
#include "platform/terminal_input.hpp"
#include "platform/terminal_restore.hpp"
#include "platform/wait_set.hpp"
#include "platform/waker.hpp"

namespace toblix::platform {

class NcursesTerminal : public screen::Terminal {
 public:
  // Takes over the terminal on standard input and output. Returns nullptr and a one-line
  // reason in error when there is no terminal or its type is unknown; nothing is changed then.
  static std::unique_ptr<NcursesTerminal> Create(Waker& waker, std::string& error);
  ~NcursesTerminal() override;
  NcursesTerminal(const NcursesTerminal&) = delete;
  NcursesTerminal& operator=(const NcursesTerminal&) = delete;

  void Present(const screen::ScreenImage& image, const screen::CursorState& cursor) override;
  std::optional<screen::PcKey> TakeKey() override { return input_.Take(); }
  void Wait(std::optional<Millis> timeout, screen::WaitFor what) override;
  screen::ShiftFlags ShiftState() override;
  // On the console by asking the kernel; elsewhere where the terminal reports them.
  bool SeesModifiers() const override { return input_.SeesModifiers(); }
  void StartTone(int hz) override;
  void StopTone() override;
  void Bell() override;
  bool HasColour() const override { return colours_ > 0; }
  void Release() override;
  void Reclaim() override;
  // The signal recorded by the program's handlers (signals.hpp), or SIGHUP once the terminal
  // itself hung up.
  std::optional<int> TerminationSignal() const override;
  void WriteReleased(std::string_view text) override;

 private:
  NcursesTerminal(Waker& waker, bool console, bool utf8);

  void Setup();
  void Draw();
  void DrawSizeMessage();
  bool TooSmall() const;
  void ReadInput();
  void HandleResize();
  void ApplyNewSize();
  void PrepareRestore();
  void PushKeyboardFlagsWhenDue();
  void PopKeyboardFlags();
  void InputHungUp();
  void StopForShell();
  void Restore();

  Waker& waker_;
  WaitSet waits_;
  int waitsError_ = 0;  // why a descriptor of the terminal's own is not in waits_, or 0
  const bool console_;
  const bool utf8_;
  int colours_ = 0;  // 0: monochrome
  TerminalInput input_;
  TerminalRestore restore_;
  TerminalSignals signals_;

  std::optional<FrameWriter> writer_;  // made once the terminal's capabilities are known
  screen::ScreenImage last_;
  ChangedRows changedRows_;  // rows of last_ changed since the last frame drawn
  screen::CursorState lastCursor_;
  bool presented_ = false;
  bool redrawAll_ = true;
  bool restored_ = false;
  bool released_ = false;  // handed to another program (Release)
};

}  // namespace toblix::platform
