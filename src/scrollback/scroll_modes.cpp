// Scroll views draw into the current window, rows 1-based within it; the rectangle scrolls
// take the same window as 0-based screen rows. A one-line move scrolls the window's cells in
// place and writes only the row that came free; only Home, End, the page keys and the zoom
// changes redraw a whole window.
#include "scrollback/scroll_modes.hpp"

#include <algorithm>
#include <functional>
#include <string_view>
#include <vector>

#include "base/pc_keys.hpp"
#include "screen/direct_screen.hpp"
#include "screen/session_windows.hpp"
#include "session/error_beep.hpp"

namespace toblix::session {

namespace {

using screen::TextConsole;

constexpr int kReceiveRows = 15;
constexpr int kZoomRows = 20;
constexpr int kTransmitRows = 4;
constexpr int kFullLine = 80;
// The function keys that work in receive scroll mode, F5 and F6, as the key bar numbers them.
constexpr int kZoomKey = 5;
constexpr int kToggleKey = 6;

namespace keys = screen::keys;

struct ViewLine {
  std::string_view text;
  int colour;
};

std::uint8_t BlankAttribute(const config::Settings& settings) {
  return screen::MakeAttribute(0, config::Background(settings.BackgroundColour));
}

// The window's rows move by one, as 0-based screen rows.
void ScrollWindowRows(TextConsole& console, const config::Settings& settings, bool up) {
  const screen::Window& w = console.CurrentWindow();
  if (up) {
    console.ScrollRegionUp(1, w.left - 1, w.top - 1, w.right - 1, w.bottom - 1,
                           BlankAttribute(settings));
  } else {
    console.ScrollRegionDown(1, w.left - 1, w.top - 1, w.right - 1, w.bottom - 1,
                             BlankAttribute(settings));
  }
}

void WriteLine(TextConsole& console, const ViewLine& line) {
  console.SetTextColour(line.colour);
  console.WriteText(line.text);
}

// A full line on the window's last row moves the text up as its last character lands: the
// rows go back down and the top row's line is written again, so the window never scrolls.
void WriteLastRow(TextConsole& console, const config::Settings& settings, const ViewLine& line,
                  const ViewLine& topLine) {
  WriteLine(console, line);
  if (line.text.size() < kFullLine) return;
  ScrollWindowRows(console, settings, false);
  console.MoveCursor(1, 1);
  WriteLine(console, topLine);
}

// Clears the current window and writes lines from row 1, one to a row: a full line leaves the
// cursor on the next row by itself, a shorter one is followed by a line end except on the last
// row.
void DrawLines(TextConsole& console, const config::Settings& settings,
               const std::vector<ViewLine>& lines) {
  console.ClearWindow();
  const int rows = console.CurrentWindow().Height();
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const bool last = i + 1 == lines.size();
    if (last && static_cast<int>(lines.size()) == rows) {
      WriteLastRow(console, settings, lines[i], lines.front());
      return;
    }
    WriteLine(console, lines[i]);
    if (lines[i].text.size() < kFullLine && !last) console.NewLine();
  }
}

// One view over a history ring: which slots it shows, and the moves shared by both scroll
// modes. The current window must be the view's window whenever it draws.
class ScrollView {
 public:
  template <int Slots>
  ScrollView(TextConsole& console, const config::Settings& settings,
             const LineHistory<Slots>& history, std::string_view live, int rowCount,
             int normalColour)
      : rows(rowCount),
        console_(console),
        settings_(settings),
        slots_(Slots),
        next_(history.Next()),
        oldest_(history.Oldest()),
        wrapped_(history.Wrapped()),
        lineOf_([&history](int slot) { return history.Line(slot).view(); }),
        live_(live),
        normalColour_(normalColour) {
    PlaceBottom(next_);
  }

  int Next() const { return next_; }
  int Oldest() const { return oldest_; }
  bool Wrapped() const { return wrapped_; }
  int Wrap(int slot) const { return ((slot % slots_) + slots_) % slots_; }
  // Steps forward from slot `from` to slot `to`.
  int Distance(int from, int to) const { return Wrap(to - from); }
  int Step() const { return rows - 1; }
  ViewLine Line(int slot) const {
    return {slot == next_ ? live_ : lineOf_(slot), settings_.HighLightTextColour};
  }

  void Place(int first) {
    top = Wrap(first);
    bottom = Wrap(first + Step());
  }
  void PlaceBottom(int last) {
    bottom = Wrap(last);
    top = Wrap(last - Step());
  }

  void DrawFrom(int first, int count) {
    std::vector<ViewLine> lines;
    for (int i = 0; i < count; ++i)
      lines.push_back(Line(Wrap(first + i)));
    SetNormalColours();
    DrawLines(console_, settings_, lines);
  }
  void Draw() { DrawFrom(top, rows); }

  // The move a scroll key (Home, Up, PgUp, Down or PgDn) asks for.
  void Move(std::uint8_t scan) {
    switch (scan) {
      case keys::kHome:
        Home();
        break;
      case keys::kUp:
        Up();
        break;
      case keys::kPgUp:
        PageUp();
        break;
      case keys::kDown:
        Down();
        break;
      default:
        PageDown();
        break;
    }
  }

  void Home() {
    if (atTop) return;
    Place(oldest_);
    Draw();
    atTop = topShowsLine = true;
    atBottom = false;
  }

  void Up() {
    if (atTop) return;
    if (top == oldest_) {
      Message(1, "Buffer Top");
      atTop = true;
    } else {
      ScrollWindowRows(console_, settings_, false);
      Place(top - 1);
      console_.MoveCursor(1, 1);
      WriteLine(console_, Line(top));
    }
    atBottom = false;
  }

  void PageUp() {
    if (atBottom) PlaceBottom(next_);
    if (atTop) return;
    Place(Distance(oldest_, top) <= Step() ? oldest_ : top - Step());
    Draw();
    if (top == oldest_) atTop = topShowsLine = true;
    atBottom = false;
  }

  void Down() {
    if (atBottom) return;
    if (bottom == next_) {
      Message(rows, "Buffer Bottom");
      atBottom = true;
      return;
    }
    if (atTop && !topShowsLine) {
      ClearRow(1);
      WriteLine(console_, Line(top));
    } else {
      ScrollWindowRows(console_, settings_, true);
      PlaceBottom(bottom + 1);
      console_.MoveCursor(1, rows);
      WriteLastRow(console_, settings_, Line(bottom), Line(top));
    }
    atTop = topShowsLine = false;
  }

  void PageDown() {
    if (atTop) Place(oldest_);
    if (atBottom) return;
    if (Distance(bottom, next_) <= Step()) {
      PlaceBottom(next_);
    } else {
      Place(top + Step());
    }
    Draw();
    if (bottom == next_) atBottom = true;
    atTop = topShowsLine = false;
  }

  int rows;
  int top = 0;
  int bottom = 0;
  bool atTop = false;
  bool atBottom = false;
  // The top row is known to show the oldest line, not the "Buffer Top" message.
  bool topShowsLine = false;

 private:
  // The window's normal colours, in which it is cleared.
  void SetNormalColours() {
    console_.SetTextColour(normalColour_);
    console_.SetTextBackground(settings_.BackgroundColour);
  }
  void ClearRow(int row) {
    console_.MoveCursor(1, row);
    SetNormalColours();
    console_.ClearToEol();
  }
  // Stands in the row's place until the next key moves the view.
  void Message(int row, std::string_view text) {
    ClearRow(row);
    console_.SetTextColour(settings_.SelectedItemTextColour);
    console_.SetTextBackground(settings_.SelectedItemBackground);
    console_.WriteText(text);
    console_.SetTextBackground(settings_.BackgroundColour);
  }

  TextConsole& console_;
  const config::Settings& settings_;
  int slots_;
  int next_;
  int oldest_;
  bool wrapped_;
  std::function<std::string_view(int)> lineOf_;
  std::string_view live_;
  int normalColour_;
};

// Receive scroll mode over the receive window, 15 rows or 20 when zoomed.
class ReceiveScroll {
 public:
  ReceiveScroll(SessionContext& context, std::string_view editLineCopy, bool& zoomed)
      : context_(context),
        console_(context.services.console),
        settings_(context.services.settings),
        state_(context.state),
        zoomed_(zoomed),
        editLineCopy_(editLineCopy),
        view_(console_, settings_, context.histories.receive, context.state.RxLine.view(),
              kReceiveRows, settings_.ReceiveTextColour) {}

  static bool CanEnter(const ReceiveHistory& history) {
    return history.Wrapped() || history.Next() >= kReceiveRows;
  }

  void Run() {
    screen::HideCursor(console_);
    screen::SelectFullScreen(console_);
    DrawReceiveFrame(console_, settings_, true);
    DrawKeyboardFrame(false);
    DrawModeKeyBar(console_, settings_, context_.services.keyBar, {kZoomKey, kToggleKey});
    for (;;) {
      SelectWindow();
      const auto [code, scan] = console_.GetKey();
      if (code != 0) continue;
      if (scan == keys::kF6) break;
      HandleKey(scan);
    }
    Leave();
  }

 private:
  // The whole history is on the zoomed screen: stored lines from slot 0, then RxLine.
  bool HistoryFits() const { return !view_.Wrapped() && view_.Next() < kZoomRows - 1; }

  void HandleKey(std::uint8_t scan) {
    switch (scan) {
      case keys::kHome:
      case keys::kUp:
      case keys::kPgUp:
      case keys::kDown:
      case keys::kPgDn:
        if (zoomed_ && HistoryFits()) {
          ErrorBeep(console_);
        } else {
          view_.Move(scan);
        }
        break;
      case keys::kEnd:
        End();
        break;
      case keys::kF5:
        if (zoomed_) {
          ZoomOff();
        } else {
          ZoomOn();
        }
        break;
      default:
        ErrorBeep(console_);
        break;
    }
  }

  void End() {
    if (!view_.atBottom) {
      view_.PlaceBottom(view_.Next());
      DrawWindow();
      view_.atBottom = true;
      view_.atTop = false;
    }
    view_.topShowsLine = false;
  }

  void DrawWindow() {
    if (zoomed_ && HistoryFits()) {
      view_.DrawFrom(0, view_.Next() + 1);
    } else {
      view_.Draw();
    }
  }

  // After a whole redraw the top row shows a line, never the "Buffer Top" message.
  void MarkEnds() {
    view_.atTop = view_.topShowsLine = view_.top == view_.Oldest();
    view_.atBottom = view_.bottom == view_.Next();
  }

  void ZoomOn() {
    zoomed_ = true;
    view_.rows = kZoomRows;
    SelectWindow();
    // With fewer lines from the oldest up to the bottom than the zoomed window holds, the
    // bottom cannot stay: the view starts at the oldest line instead.
    const bool shortOfLines =
        !HistoryFits() && view_.Distance(view_.Oldest(), view_.bottom) < view_.Step();
    if (view_.atTop || shortOfLines) {
      view_.Place(view_.Oldest());
    } else {
      view_.PlaceBottom(view_.bottom);
    }
    DrawWindow();
    MarkEnds();
  }

  void ZoomOff() {
    zoomed_ = false;
    view_.rows = kReceiveRows;
    screen::SelectFullScreen(console_);
    DrawKeyboardFrame(false);
    screen::SelectReceiveWindow(console_, settings_);
    if (HistoryFits()) {
      if (view_.atTop) {
        view_.Place(0);
      } else {
        view_.PlaceBottom(view_.Next());
      }
    } else {
      view_.PlaceBottom(view_.bottom);
    }
    view_.Draw();
    MarkEnds();
    RedrawKeyboardArea();
    SelectWindow();
  }

  void Leave() {
    screen::SelectFullScreen(console_);
    DrawReceiveFrame(console_, settings_, false);
    if (!zoomed_) {
      DrawKeyboardFrame(true);
      DrawSessionKeyBar(console_, settings_, context_.services.keyBar, context_.services.modeWord);
    } else {
      zoomed_ = false;
      DrawTransmitFrame(console_, settings_, true);
      DrawSessionKeyBar(console_, settings_, context_.services.keyBar, context_.services.modeWord);
      screen::SelectReceiveWindow(console_, settings_);
      view_.rows = kReceiveRows;
      view_.PlaceBottom(view_.Next());
      view_.Draw();
      if (KeyboardTakeover* taken = context_.registry.TakenKeyboard()) {
        screen::SelectFullScreen(console_);
        taken->DrawFrame(true);
      }
      RedrawKeyboardArea();
    }
    context_.screen.RemarkStateSlots();
  }

  void SelectWindow() {
    if (zoomed_) {
      screen::SelectZoomWindow(console_, settings_);
    } else {
      screen::SelectReceiveWindow(console_, settings_);
    }
  }

  // The row-18 frame of the window with the keyboard.
  void DrawKeyboardFrame(bool active) { context_.screen.Keyboard().DrawFrame(active); }

  // What the zoomed window covered: the text of a feature's editor with the keyboard, or the
  // last three sent lines and the line being edited.
  void RedrawKeyboardArea() {
    if (KeyboardTakeover* taken = context_.registry.TakenKeyboard()) return taken->Redraw();
    screen::SelectTransmitWindow(console_, settings_, state_.TransmitCursor, state_.InsertMode);
    console_.SetTextColour(settings_.TransmitTextColour);
    const TransmitHistory& sent = context_.histories.transmit;
    const int count = std::min(sent.Count(), kTransmitRows - 1);
    std::vector<ViewLine> lines;
    for (int i = count; i >= 1; --i)
      lines.push_back({sent.Line(sent.Next() - i).view(), settings_.TransmitTextColour});
    lines.push_back({editLineCopy_, settings_.TransmitTextColour});
    DrawLines(console_, settings_, lines);
    console_.MoveCursor(state_.TransmitCursor.x, state_.TransmitCursor.y);
  }

  SessionContext& context_;
  TextConsole& console_;
  const config::Settings& settings_;
  SessionState& state_;
  bool& zoomed_;
  std::string_view editLineCopy_;
  ScrollView view_;
};

// Transmit scroll mode over the 4-row keyboard window.
class TransmitScroll {
 public:
  TransmitScroll(SessionContext& context, std::string_view editLineCopy)
      : context_(context),
        console_(context.services.console),
        settings_(context.services.settings),
        state_(context.state),
        editLineCopy_(editLineCopy),
        view_(console_, settings_, context.histories.transmit, editLineCopy, kTransmitRows,
              context.screen.Keyboard().TextColour()) {}

  static bool CanEnter(const TransmitHistory& history) {
    return history.Wrapped() || history.Next() >= kTransmitRows;
  }

  void Run() {
    screen::HideCursor(console_);
    for (bool done = false; !done;) {
      const auto [code, scan] = console_.GetKey();
      if (code != 0) continue;
      switch (scan) {
        case keys::kHome:
        case keys::kUp:
        case keys::kPgUp:
        case keys::kDown:
        case keys::kPgDn:
          view_.Move(scan);
          break;
        case keys::kEnd:
          End();
          done = true;
          break;
        default:
          continue;
      }
      const screen::Position cursor = context_.screen.Keyboard().Cursor();
      console_.MoveCursor(cursor.x, cursor.y);
    }
    screen::ShowEditCursor(console_, state_.InsertMode);
  }

 private:
  void End() {
    view_.PlaceBottom(view_.Next());
    if (KeyboardTakeover* taken = context_.registry.TakenKeyboard()) return taken->Redraw();
    console_.SetTextColour(settings_.TransmitTextColour);
    std::vector<ViewLine> lines;
    for (int i = kTransmitRows - 1; i >= 1; --i)
      lines.push_back(view_.Line(view_.Wrap(view_.Next() - i)));
    lines.push_back({editLineCopy_, settings_.TransmitTextColour});
    DrawLines(console_, settings_, lines);
  }

  SessionContext& context_;
  TextConsole& console_;
  const config::Settings& settings_;
  SessionState& state_;
  std::string_view editLineCopy_;
  ScrollView view_;
};

}  // namespace

// Each mode starts with a copy of what the transmit line holds, as far as one screen line.
ScrollModes::ScrollModes(SessionContext& context) : context_(context), plug_(context.registry) {
  const auto editLineCopy = [&state = context.state] {
    return state.CurrentLine.view().substr(0, 80);
  };
  plug_.OnKey(keys::kF6, [this, editLineCopy] { ReceiveScrollMode(editLineCopy()); });
  for (std::uint8_t key : {keys::kHome, keys::kUp, keys::kPgUp, keys::kDown, keys::kPgDn}) {
    plug_.OnKey(key, [this, editLineCopy] { TransmitScrollMode(editLineCopy()); });
  }
}

void ScrollModes::ReceiveScrollMode(std::string_view editLineCopy) {
  if (!ReceiveScroll::CanEnter(context_.histories.receive)) {
    ErrorBeep(context_.services.console);
    return;
  }
  ReceiveScroll(context_, editLineCopy, zoomed_).Run();
}

void ScrollModes::TransmitScrollMode(std::string_view editLineCopy) {
  if (!TransmitScroll::CanEnter(context_.histories.transmit)) {
    ErrorBeep(context_.services.console);
    return;
  }
  TransmitScroll(context_, editLineCopy).Run();
}

}  // namespace toblix::session
