// The file-name prompt every transfer asks its file with, and the notice shown when a
// transfer's file is closed. The prompt is a box over the receive window with one line of
// text and a 44-column field; it returns with the file open, or with no name when the
// operator cancelled (Esc, or Enter on an empty field), leaving no file open.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "base/file_system.hpp"
#include "session/session_screen.hpp"
#include "transfer/transfer_services.hpp"

namespace toblix::transfer {

enum class PromptVariant : std::uint8_t {
  kReading,   // the file must exist; it is opened for reading
  kCreating,  // the file is created, or emptied after a question when it exists
};

struct PromptTexts {
  std::string_view title;
  std::string_view prompt;
  // Shown when the path does not lead to a folder.
  std::string_view pathMessage;
  // What the field holds again after the operator declined to overwrite a file.
  std::string_view declinedName;
};

struct PromptResult {
  std::string name;  // TransferFileName; empty when cancelled
  std::unique_ptr<config::File> file;
  // A disk-full box was shown ("Receive Discontinued"): a running capture is to be closed.
  bool captureCloseRequest = false;
  bool Cancelled() const { return name.empty(); }
};

inline constexpr int kFieldWidth = 44;
inline constexpr int kFieldMaxLength = 128;
inline constexpr Millis kPromptMessageTime = 2000;
inline constexpr Millis kClosedNoticeTime = 1000;

PromptResult FileNamePrompt(TransferServices& services, const PromptTexts& texts,
                            session::StateSlot slot, PromptVariant variant);

// Marks the slot idle and shows text in a small box for a second; closes file, when one is
// given, while the box shows, and returns the result of that close (0 without a file).
int FileClosedNotice(TransferServices& services, std::string_view title, std::string_view text,
                     session::StateSlot slot, std::unique_ptr<config::File> file);

}  // namespace toblix::transfer
