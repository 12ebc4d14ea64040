// Traffic patterns of the simulated remote station. A pattern's {X} fields are filled at
// random each time it is used; everything it produces is printable ASCII.
#include "tools/tncsim/remote_station.hpp"

#include <array>
#include <cctype>
#include <cstdio>

namespace toblix::tncsim {
namespace {

// Makes up the far station's lines by drawing a pattern for the current style, filling its fields
// and giving the result the letter case of the mode. Meet has to come before NextLine and Answer,
// since it sets the style and the callsign they use, along with the other station, name and place,
// which stay fixed until the next Meet. All random choices draw on one generator in turn, so an
// added or reordered draw can change the lines that follow for a given seed.
constexpr std::array<std::string_view, 10> kCalls = {
    "G4XYZ", "DL1ABC", "F5KTR", "LA9RT", "I2QRP", "EI7GL", "PA3DXE", "OK1FPS", "SM5ZZA", "VE3TNC"};
constexpr std::array<std::string_view, 8> kNames = {"John", "Hans", "Maria", "Pierre",
                                                    "Anna", "Sven", "Paolo", "Aoife"};
constexpr std::array<std::string_view, 8> kPlaces = {"London", "Munich", "Toulouse", "Bergen",
                                                     "Turin",  "Galway", "Utrecht",  "Brno"};
constexpr std::array<std::string_view, 6> kSkies = {"overcast", "sunny", "light rain",
                                                    "fog",      "clear", "snow showers"};
constexpr std::array<std::string_view, 5> kReports = {"599", "579", "559", "449", "339"};
constexpr std::array<std::string_view, 5> kRigs = {"a homebrew rig at 50 W",
                                                   "an old valve rig at 100 W", "a QRP kit at 5 W",
                                                   "a transceiver at 25 W", "a linear at 400 W"};
constexpr std::array<std::string_view, 4> kAntennas = {"a dipole", "a 3-element yagi",
                                                       "a long wire", "a vertical"};

// Fields: {R} remote call, {O} the other station, {N} name, {Q} place, {S} report,
// {T} temperature, {K} sky, {W} wind, {P} pressure, {G} rig, {A} antenna. Every pattern
// stays within 79 characters however it is filled, so a line fits one screen row.
constexpr std::array<std::string_view, 9> kChat = {
    "CQ CQ CQ de {R} {R} {R} pse k",
    "{O} de {R}: GM, tnx for the call. Name here is {N}, QTH {Q}.",
    "{O} de {R}: your signal is {S}, solid copy here. {O} de {R} kn",
    "WX at {R}: {T} C, {K}, wind {W} kt, pressure {P} hPa.",
    "{O} de {R}: rig is {G} into {A}.",
    "{O} de {R}: band is open to the south tonight, many stations on.",
    "QST de {R}: club net tonight at 2000 on the usual frequency.",
    "{O} de {R}: QSL via bureau, 73 es gud DX {N}. {O} de {R} sk",
    "{R} beacon: mailbox open, leave a message for {O}."};
constexpr std::array<std::string_view, 7> kMorse = {
    "CQ CQ CQ DE {R} {R} K",
    "{O} DE {R} GM ES TNX FER CALL UR RST {S} {S} BK",
    "{O} DE {R} NAME {N} QTH {Q} HW? {O} DE {R} KN",
    "{O} DE {R} WX {T}C {K} BK",
    "{O} DE {R} RIG {G} ANT {A} BK",
    "{O} DE {R} TNX FER QSO 73 ES GUD DX {O} DE {R} SK",
    "VVV VVV DE {R} {R} TEST"};
constexpr std::array<std::string_view, 4> kNavtex = {
    "{Q} RADIO: GALE WARNING, WIND SW {W} KT VEERING W, SEA ROUGH.",
    "{Q} RADIO: NAV WARNING, BUOY UNLIT, MARINERS KEEP CLEAR.",
    "{Q} RADIO: WEATHER {T} C, {K}, PRESSURE {P} HPA, FALLING.",
    "{Q} RADIO: SAR EXERCISE IN PROGRESS, VESSELS KEEP WATCH."};

// The cast matters because toupper is undefined for negative values other than EOF, which a plain
// char can hold.
std::string Upper(std::string text) {
  for (char& c : text)
    c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

}  // namespace

// Expects the mode word in lower case. Words not listed, such as "pactor" or "ascii", get Mixed,
// which keeps lower case.
TrafficStyle StyleOfMode(std::string_view modeWord) {
  if (modeWord == "packet") return TrafficStyle::Packet;
  if (modeWord == "amtor" || modeWord == "rtty" || modeWord == "baudot") {
    return TrafficStyle::Teleprinter;
  }
  if (modeWord == "cw" || modeWord == "morse") return TrafficStyle::Morse;
  if (modeWord == "navtex") return TrafficStyle::Navtex;
  return TrafficStyle::Mixed;
}

RemoteStation::RemoteStation(std::uint32_t seed) : random_(seed) {}

// Gives an index from 0 to count - 1. The count must be at least 1, as 0 - 1 would wrap to the
// largest size_t.
std::size_t RemoteStation::Pick(std::size_t count) {
  return std::uniform_int_distribution<std::size_t>(0, count - 1)(random_);
}

// Both ends are included, so Between(-5, 30) can give -5 as well as 30.
int RemoteStation::Between(int low, int high) {
  return std::uniform_int_distribution<int>(low, high)(random_);
}

void RemoteStation::Meet(TrafficStyle style, std::string call) {
  style_ = style;
  call_ = call.empty() ? std::string(kCalls[Pick(kCalls.size())]) : Upper(std::move(call));
  // Draws again until the two stations differ, so nobody talks to himself. This ends because
  // kCalls holds more than one callsign; a table with a single entry could loop forever.
  do {
    other_ = kCalls[Pick(kCalls.size())];
  } while (other_ == call_);
  name_ = kNames[Pick(kNames.size())];
  place_ = kPlaces[Pick(kPlaces.size())];
  // Each contact starts at a message header, even if the last one stopped in mid-message.
  navtexLines_ = 0;
}

// Copies the pattern and replaces each three-character field. Callsigns, name and place come from
// Meet; the other fields are drawn anew at each occurrence. With other_ "DL1ABC" and call_
// "G4XYZ", "{O} de {R}" becomes "DL1ABC de G4XYZ".
std::string RemoteStation::Fill(std::string_view pattern) {
  std::string line;
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    // A brace that does not open a complete field is copied as it stands; the size test also keeps
    // pattern[i + 2] within the text.
    if (pattern[i] != '{' || i + 2 >= pattern.size() || pattern[i + 2] != '}') {
      line += pattern[i];
      continue;
    }
    switch (pattern[i + 1]) {
      case 'R':
        line += call_;
        break;
      case 'O':
        line += other_;
        break;
      case 'N':
        line += name_;
        break;
      case 'Q':
        line += place_;
        break;
      case 'S':
        line += kReports[Pick(kReports.size())];
        break;
      case 'T':
        line += std::to_string(Between(-5, 30));
        break;
      case 'K':
        line += kSkies[Pick(kSkies.size())];
        break;
      case 'W':
        line += std::to_string(Between(0, 40));
        break;
      case 'P':
        line += std::to_string(Between(985, 1035));
        break;
      case 'G':
        line += kRigs[Pick(kRigs.size())];
        break;
      case 'A':
        line += kAntennas[Pick(kAntennas.size())];
        break;
      default:
        // An unknown field letter stays visible in the line, braces included.
        line += pattern.substr(i, 3);
        break;
    }
    // Together with the loop's own ++i this passes the three characters of the field.
    i += 2;
  }
  return line;
}

// Applied after Fill, because names, places and rigs are stored in mixed case and would otherwise
// bring lower case into a capitals-only mode.
std::string RemoteStation::InStyle(std::string text) const {
  if (style_ == TrafficStyle::Teleprinter || style_ == TrafficStyle::Morse ||
      style_ == TrafficStyle::Navtex) {
    return Upper(std::move(text));
  }
  return text;
}

std::string RemoteStation::NextLine() {
  switch (style_) {
    case TrafficStyle::Morse:
      return InStyle(Fill(kMorse[Pick(kMorse.size())]));
    case TrafficStyle::Navtex:
      return NextNavtexLine();
    case TrafficStyle::Teleprinter:
      // About one line in six is an RY test line. It skips InStyle because call_ is already in
      // capitals.
      if (Pick(6) == 0) return "RYRYRYRYRYRYRYRY DE " + call_;
      return InStyle(Fill(kChat[Pick(kChat.size())]));
    case TrafficStyle::Packet:
    case TrafficStyle::Mixed:
      break;
  }
  return Fill(kChat[Pick(kChat.size())]);
}

// A message is three lines, as a receiver prints it: header, text, end marker.
std::string RemoteStation::NextNavtexLine() {
  // The count before the increment picks the part: 0 is the header, 1 the text, 2 the end marker,
  // 3 the next header.
  const unsigned part = navtexLines_++ % 3;
  if (part == 1) return InStyle(Fill(kNavtex[Pick(kNavtex.size())]));
  if (part == 2) return "NNNN";
  char header[16];
  // navtexLines_ is already one higher here, which the division hides: the first header sees 1 / 3
  // = 0 and prints 00, the second sees 4 / 3 = 1 and prints 01. The remainder keeps the number to
  // two digits, so the header takes 9 characters and fits the buffer.
  std::snprintf(header, sizeof header, "ZCZC %cA%02u", static_cast<char>('A' + Pick(26)),
                navtexLines_ / 3 % 100);
  return header;
}

// Draws nothing at random, so what the host types does not shift the later traffic. In Morse
// style, "hello" sent to G4XYZ comes back as "G4XYZ: COPIED HELLO".
std::string RemoteStation::Answer(std::string_view heard) const {
  return InStyle(call_ + ": copied " + std::string(heard));
}

}  // namespace toblix::tncsim
