// The receive and transmit scroll modes and the zoomed receive window: modal browsers over the
// two histories. A view shows the ring slots top..bottom, counted cyclically; the slot `next`
// stands for the line still being received (RxLine) or edited (EditLineCopy) and can only be
// the last row. Nothing is received while a scroll mode runs, so the rings stand still.
#pragma once

#include <string_view>

#include "session/session_feature.hpp"

namespace toblix::session {

// F5's and F6's labels on the key bar: zoom works only inside receive scroll mode, whose bar
// shows the two keys usable.
inline constexpr KeyLabel kScrollModeKeys[] = {{KeyBar::kSession, 5, "-Zoom", KeyUse::kInItsMode},
                                               {KeyBar::kSession, 6, "-Toggle"}};

class ScrollModes : public SessionFeature {
 public:
  explicit ScrollModes(SessionContext& context);
  ScrollModes(const ScrollModes&) = delete;
  ScrollModes& operator=(const ScrollModes&) = delete;

  // editLineCopy is the line being edited, at most 80 characters, shown where it belongs.
  // Runs until F6 and returns with the keyboard window current.
  void ReceiveScrollMode(std::string_view editLineCopy);
  // Runs until End in the keyboard window; returns with the cursor shape of InsertMode.
  void TransmitScrollMode(std::string_view editLineCopy);

  // Whether the receive scroll mode shows the zoomed window (only while it runs).
  bool Zoomed() const { return zoomed_; }

 private:
  SessionContext& context_;
  bool zoomed_ = false;
  FeaturePlug plug_;
};

}  // namespace toblix::session
