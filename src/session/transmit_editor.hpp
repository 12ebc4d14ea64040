// The transmit editor: what the operator types into the four-row transmit window. Without
// word wrap each character goes to the TNC as it is typed; with word wrap (packet only) a
// line of at most 79 columns goes out whole, followed by CR, at Enter or when typing reaches
// column 79. Every line that leaves the editor is stored in the transmit history.
// Columns and rows are 1-based positions in the transmit window; CurrentLine and WrapCarry
// are indexed from 0, so the character at column c is CurrentLine[c - 1]. The editor's cursor
// is the session's TransmitCursor and lives nowhere else: the editor moves it, and the
// dispatcher puts the screen cursor there after each key.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "base/len_string.hpp"
#include "session/history.hpp"
#include "session/session_services.hpp"
#include "session/session_state.hpp"

namespace toblix::session {

class TransmitEditor {
 public:
  TransmitEditor(SessionServices& services, SessionState& state, Histories& histories);

  // Works out WrapActive and the line limit; an empty line is typed from column 1. Called
  // before every key while the transmit window has the keyboard.
  void BeginKey();
  // Session start: nothing carried, nothing pending.
  void Reset() {
    wrapCarry_.Clear();
    sentAhead_.Clear();
    wrapPending_ = false;
  }

  void Type(char ch);
  void Backspace();
  void Delete();
  void Enter();
  void End();
  void Left();
  void Right();
  void Home();
  void WordLeft();    // Ctrl-Left
  void WordRight();   // Ctrl-Right
  void DeleteLine();  // Ctrl-Y
  // Word wrap was just switched with a line in progress: the line is settled so that every
  // character typed reaches the TNC once, in order. Switched on, the line has gone as it was
  // typed and Enter sends only what follows it; switched off, what the line holds that has
  // not gone yet goes now, and typing goes on at its end.
  void WordWrapSwitched();

  bool WrapActive() const { return wrapActive_; }
  int Column() const { return column_; }
  int Row() const { return row_; }
  // After another part has written in the transmit window (a control character, a message
  // buffer), typing goes on from where the screen cursor now stands.
  void SetRow(int row) { row_ = row; }
  // The line being typed begins with text that has gone to the TNC already (a feature's send
  // echoed as the line): the line's end sends only what follows it. An empty text says that
  // nothing of the line has gone yet (a CR has closed what had).
  void MarkSentAhead(std::string_view sent) { sentAhead_ = sent; }
  void SetColumn(int column) { column_ = column; }

  const LenString<79>& WrapCarry() const { return wrapCarry_; }
  bool WrapPending() const { return wrapPending_; }

 private:
  // Enter or End; typing at column 79; typing there in front of a 79th character.
  enum class CarryFrom : std::uint8_t { kKey, kTyping, kTypingPushedOff };

  int LineLength() const { return static_cast<int>(state_.CurrentLine.size()); }
  bool WithinLine(int column) const;
  int PastTheLine() const;
  void TypeInserting(char ch);
  void TypeOverwriting(char ch);
  void EndScreenLine();
  void PushIntoCarry(std::string_view text);
  void PushOffBeyond(std::size_t kept);
  void PullBackCarry();
  void CarryLastWord(CarryFrom from);
  void StartLine(std::string_view text, CarryFrom from, std::size_t typedBefore);
  // How much of the line's start has gone to the TNC already.
  std::size_t SentAheadLength() const;
  void SendLine();
  void Redraw();
  bool Refused();

  SessionServices& services_;
  SessionState& state_;
  Histories& histories_;
  LenString<79> wrapCarry_;
  LenString<255> sentAhead_;
  bool wrapPending_ = false;
  bool wrapActive_ = false;
  int lineLimit_ = 255;
  int& column_;
  int& row_;
};

}  // namespace toblix::session
