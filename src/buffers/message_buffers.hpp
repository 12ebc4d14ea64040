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
