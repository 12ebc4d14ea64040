// The transmit editor: what the operator types into the four-row transmit window. Without
// word wrap each character goes to the TNC as it is typed; with word wrap (packet only) a
// line of at most 79 columns goes out whole, followed by CR, at Enter or when typing reaches
// column 79. Every line that leaves the editor is stored in the transmit history.
#pragma once

#include "screen/len_string.hpp"
#include "session/history.hpp"
#include "session/session_services.hpp"
#include "session/session_state.hpp"

namespace toblix::session {

class TransmitEditor {
 public:
  TransmitEditor(SessionServices& services, SessionState& state, Histories& histories);

  // Works out WrapActive, the line limit, the line length, column and row from CurrentLine
  // and the transmit window's cursor. Called before every key.
  void BeginKey();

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

  bool WrapActive() const { return wrapActive_; }
  int Column() const { return column_; }
  int Row() const { return row_; }
  // The dispatcher takes the row from the cursor after writing in the window itself.
  void SetRow(int row) { row_ = row; }

  const LenString<79>& WrapCarry() const { return wrapCarry_; }
  bool WrapPending() const { return wrapPending_; }

 private:
  SessionServices& services_;
  SessionState& state_;
  Histories& histories_;
  LenString<79> wrapCarry_;
  bool wrapPending_ = false;
  bool wrapActive_ = false;
  int lineLimit_ = 255;
  int column_ = 1;
  int row_ = 1;
};

}  // namespace toblix::session
