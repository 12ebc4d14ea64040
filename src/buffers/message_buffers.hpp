// The ten message buffers of each mode but packet: files named after the mode word and the
// function key ("amtor.F3") in the current directory, edited with Alt-F1..F10 in a boxed
// 255-cell editor, sent with Ctrl-F1..F10, and lined up with repeat counts (Shift-F1) to be
// sent in one go (Shift-F2). The line-up outlives the session: the composition root owns it.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "base/file_system.hpp"
#include "buffer_editor/buffer_editor.hpp"
#include "session/session_feature.hpp"

namespace toblix::buffers {

using session::BufferFileName;

struct SequenceEntry {
  BufferFileName name;  // made with the mode word in force when it was set up
  int count = 1;        // 1 to 9
};

// The buffers lined up with Shift-F1, in their order.
struct BufferSequence {
  std::vector<SequenceEntry> entries;
};

// Shows the disk-fault box for a DOS code (101, 150, 152, 162) and returns when that box has
// gone. Buffers do not draw it themselves: it belongs to the transfers, which they may not use.
using DiskFaultBox = std::function<void(int code)>;

// The labels of the bars shown while Alt (edit a buffer) or Ctrl (send one) is held.
inline constexpr session::KeyLabel kMessageBufferKeys[] = {
    {session::KeyBar::kAlt, 1, "-Buffer 1"},    {session::KeyBar::kAlt, 2, "-Buffer 2"},
    {session::KeyBar::kAlt, 3, "-Buffer 3"},    {session::KeyBar::kAlt, 4, "-Buffer 4"},
    {session::KeyBar::kAlt, 5, "-Buffer 5"},    {session::KeyBar::kAlt, 6, "-Buffer 6"},
    {session::KeyBar::kAlt, 7, "-Buffer 7"},    {session::KeyBar::kAlt, 8, "-Buffer 8"},
    {session::KeyBar::kAlt, 9, "-Buffer 9"},    {session::KeyBar::kAlt, 10, "-Buffer 10"},
    {session::KeyBar::kCtrl, 1, "-Snd Buff 1"}, {session::KeyBar::kCtrl, 2, "-Snd Buff 2"},
    {session::KeyBar::kCtrl, 3, "-Snd Buff 3"}, {session::KeyBar::kCtrl, 4, "-Snd Buff 4"},
    {session::KeyBar::kCtrl, 5, "-Snd Buff 5"}, {session::KeyBar::kCtrl, 6, "-Snd Buff 6"},
    {session::KeyBar::kCtrl, 7, "-Snd Buff 7"}, {session::KeyBar::kCtrl, 8, "-Snd Buff 8"},
    {session::KeyBar::kCtrl, 9, "-Snd Buff 9"}, {session::KeyBar::kCtrl, 10, "-Snd Buff 10"},
};

class MessageBuffers : public session::SessionFeature {
 public:
  MessageBuffers(session::SessionContext& context, config::FileSystem& files,
                 BufferSequence& sequence, DiskFaultBox diskFaultBox);
  MessageBuffers(const MessageBuffers&) = delete;
  MessageBuffers& operator=(const MessageBuffers&) = delete;

  // The buffer editor over "mode.Fn"; returns whether it opened its box (it does not in
  // NAVTEX), which the caller closes.
  bool EditBufferFile(int buffer);
  // Sends the file's characters, line feeds left out, up to its end or a Ctrl-Z; echoes them
  // in the transmit window. False, after a box saying so, when the file cannot be opened, and
  // when Esc stopped the send.
  bool SendBufferFile(std::string_view name);
  void SetUpSequence();
  void SendSequence();

 private:
  int ReadCount();
  std::string ReadLine();
  void ReportFault(int code);

  session::SessionContext& context_;
  config::FileSystem& files_;
  BufferSequence& sequence_;
  DiskFaultBox diskFaultBox_;
  session::FeaturePlug plug_;
};

}  // namespace toblix::buffers
