// The type-ahead buffer of packet mode: up to 255 characters composed in the four-row
// type-ahead window while the session runs on, and sent whole with F10. F9 swaps the keyboard
// between the transmit window and the type-ahead window, which share rows 19 to 22: while
// type-ahead mode is on its text lives in CurrentLine, the transmit line is kept aside, and a
// box-stack entry holds the transmit window's cells. Positions are 1-based indices into the
// text; position p stands at column ((p - 1) mod 80) + 1, row (p - 1) div 80 + 1.
#pragma once

#include <cstdint>

#include "base/len_string.hpp"
#include "session/keyboard_window.hpp"
#include "session/session_feature.hpp"
#include "type_ahead/type_ahead_mode.hpp"

namespace toblix::session {

// F9's and F10's labels on the key bar, usable in packet mode, and F9's slot, which reads "Off"
// while type-ahead mode is on.
inline constexpr KeyLabel kTypeAheadKeys[] = {
    {KeyBar::kSession, 9, "-Type Buff On", KeyUse::kPacket},
    {KeyBar::kSession, 10, "-Snd Buff On", KeyUse::kPacket}};
inline constexpr StateSlot kTypeAheadSlot{9, 11};

void DrawTypeAheadFrame(screen::TextConsole& console, const config::Settings& settings,
                        bool active);

// While type-ahead mode is on, the type-ahead window has the keyboard.
class TypeAhead : public SessionFeature, public KeyboardTakeover, public TypeAheadMode {
 public:
  explicit TypeAhead(SessionContext& context);
  TypeAhead(const TypeAhead&) = delete;
  TypeAhead& operator=(const TypeAhead&) = delete;
  // A session that ends in type-ahead mode drops its box-stack entry, so no later CloseBox
  // can pop it.
  ~TypeAhead() override;

  void ToggleTypeAhead();
  void SendTypeAhead();
  // One key while type-ahead mode is on: code is the character, dispatch the dispatch code.
  void TypeAheadKey(std::uint8_t code, std::uint8_t dispatch);

  int Position() const { return position_; }
  const LenString<255>& Buffer() const { return buffer_; }

  bool TypeAheadOn() const override { return active_; }

  // The type-ahead window as the keyboard's window.
  bool HasKeyboard() const override { return active_; }
  void TakeKey(std::uint8_t c, std::uint8_t code) override { TypeAheadKey(c, code); }
  void Redraw() override;
  void Select() override;
  screen::Position Cursor() const override { return cursor_; }
  void KeepCursor(screen::Position cursor) override { cursor_ = cursor; }
  void DrawFrame(bool active) override;
  int TextColour() const override { return context_.services.settings.HighLightTextColour; }

 private:
  void Enter();
  void Leave();
  void Type(char ch);
  void Backspace();
  void Delete();
  void Move(std::uint8_t dispatch);
  void Clear();
  void Rewrite(bool trailingBlank);
  // The type-ahead window's cell of a text position.
  static screen::Position CellOf(int position);
  void PlaceCursor();
  void SendFromTypeAhead();
  void SendFromTransmit();
  void EchoBreak(LenString<255>& sendLine, int& column, int& row, char last);
  void SelectTransmitWindow();

  SessionContext& context_;
  LenString<255> buffer_;             // the text while transmit mode has the keyboard
  LenString<255> savedTransmitLine_;  // CurrentLine of the transmit editor meanwhile
  screen::Position savedTransmitCursor_;
  int position_ = 1;
  bool active_ = false;
  bool wordWrapBefore_ = false;  // word wrap was on when type-ahead mode came on
  screen::Position cursor_;      // of the type-ahead window
  bool entryPushed_ = false;
  FeaturePlug plug_;
};

}  // namespace toblix::session
