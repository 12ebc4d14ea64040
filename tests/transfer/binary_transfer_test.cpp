// YAPP transfers from F7 and F8 against a scripted far station on an in-memory link. The
// station answers every byte the program sends at once, so a whole transfer runs without a
// real wait, and the virtual clock gives the time-outs for nothing.
#include "transfer/binary_transfer.hpp"

#include <gtest/gtest.h>

#include <condition_variable>
#include <csignal>
#include <deque>
#include <functional>
#include <limits>
#include <mutex>
#include <thread>

#include "app/session_key_bar.hpp"
#include "screen/send_timeout_report.hpp"
#include "screen/session_windows.hpp"
#include "session/session.hpp"
#include "support/console_fixture.hpp"
#include "support/fake_file_system.hpp"
#include "support/fake_serial_device.hpp"
#include "transfer/transfer_features.hpp"
#include "transfer/yapp_engine.hpp"
#include "transfer/yapp_packet.hpp"

namespace toblix::transfer {
namespace {

namespace keys = testing::keys;
namespace dos = config::dos;
using namespace std::string_literals;

// A serial device that hands every byte sent to the far station.
class LinkDevice : public testing::FakeSerialDevice {
 public:
  std::function<void(std::uint8_t)> onSent;
  tnc::SendResult Send(std::uint8_t b, Millis limit) override {
    const tnc::SendResult result = FakeSerialDevice::Send(b, limit);
    if (onSent) onSent(b);
    return result;
  }
};

// The far station: it sees the program's bytes once the TNC is in transparent mode, reads
// them as packets, and answers through `react`. By default it is a well-behaved receiver or
// sender.
class FarStation {
 public:
  // The device keeps a callback holding this, so a station must stay at one address and outlive
  // the sending. Rig declares the device first and uses both in place.
  explicit FarStation(LinkDevice& device) : device_(device) {
    device.onSent = [this](std::uint8_t b) { Byte(b); };
  }

  void Say(std::string_view bytes) { device_.Receive(bytes); }
  void Say(PacketType type) { Say(BytesOf(type)); }

  // As a receiver: answers SI, HD, EF and ET, keeps the data.
  void Receive(const Packet& p) {
    switch (p.type) {
      case PacketType::kSI:
        return Say(yapp::kRR);
      case PacketType::kHD:
        header = p.Body();
        return Say(yapp::kRF);
      case PacketType::kDT:
        data += p.Body();
        return;
      case PacketType::kEF:
        return Say(yapp::kAF);
      case PacketType::kET:
        return Say(yapp::kAT);
      default:
        return;
    }
  }

  // As a sender of `file` under `headerBody`: starts as soon as the TNC is transparent.
  void SendFile(std::string file, std::string headerBody) {
    file_ = std::move(file);
    header_ = std::move(headerBody);
    onTransparent = [this] { Say(yapp::kSI); };
    // This replaces the default receiver, so a test that sets its own react afterwards must call
    // Sending itself to keep the sender going.
    react = [this](const Packet& p) { Sending(p); };
  }
  void Sending(const Packet& p) {
    switch (p.type) {
      case PacketType::kRR:
        // The length goes out as one byte, so header_ must be under 256 bytes. A name "f" with
        // size 1000 makes 2 + 5 = 7 bytes and gives 01 07 before the body.
        return Say("\x01"s + static_cast<char>(header_.size()) + header_);
      case PacketType::kRF:
        // An empty file skips the loop and goes straight to EF. A file of 1300 bytes gives five
        // chunks of 256 and one of 20.
        for (std::size_t at = 0; at < file_.size(); at += 256) {
          const std::string chunk = file_.substr(at, 256);
          // A length byte of 0 stands for 256, since 256 itself does not fit in a byte.
          Say("\x02"s + static_cast<char>(chunk.size() == 256 ? 0 : chunk.size()) + chunk);
        }
        return Say(yapp::kEF);
      case PacketType::kAF:
        return Say(yapp::kET);
      default:
        return;
    }
  }

  static std::string_view BytesOf(PacketType type) {
    switch (type) {
      case PacketType::kCN:
        return yapp::kCN;
      case PacketType::kCA:
        return yapp::kCA;
      case PacketType::kET:
        return yapp::kET;
      default:
        return {};
    }
  }

  int Count(PacketType type) const {
    return static_cast<int>(std::count(seen.begin(), seen.end(), type));
  }

  std::function<void(const Packet&)> react = [this](const Packet& p) { Receive(p); };
  std::function<void()> onTransparent;
  std::vector<PacketType> seen;
  std::vector<std::size_t> dataLengths;
  std::string header;
  std::string data;

 private:
  // Bytes are gathered until they end with Ctrl-C, "t" and return; later ones go to the reader.
  // transparent_ is never cleared, so the closing Ctrl-C bytes and "conv" pass through the reader
  // too.
  void Byte(std::uint8_t b) {
    if (!transparent_) {
      before_.push_back(static_cast<char>(b));
      if (before_.ends_with("\x03t\r")) {
        transparent_ = true;
        if (onTransparent) onTransparent();
      }
      return;
    }
    if (!reader_.Feed(b)) return;
    const Packet& p = reader_.Result();
    // A kNone result is left out of seen, so the counts hold only recognised packets, but react
    // still gets it and must ignore it, as the default branches do.
    if (p.type != PacketType::kNone) seen.push_back(p.type);
    if (p.type == PacketType::kDT) dataLengths.push_back(p.length);
    if (react) react(p);
    // Reset comes after react, so the packet is still there while react reads it, and before the
    // next byte, so a new packet starts on an empty reader.
    reader_.Reset();
  }

  LinkDevice& device_;
  bool transparent_ = false;
  std::string before_;
  PacketReader reader_;
  std::string file_;
  std::string header_;
};

// Everything one transfer needs beside the console: a link to its own far station, a file
// system and the session's state, so a table of cases can run each on a fresh one.
struct Rig {
  Rig(screen::TextConsole& console, screen::WindowStack& windows, const config::Settings& settings)
      : timeouts(console), port(device, timeouts), services{console, windows,  settings,
                                                            port,    modeWord, keyBar} {
    port.OpenPort(1, 9600, 'N', 8, 1);
    screen::SelectTransmitWindow(console, settings, state.TransmitCursor, state.InsertMode);
  }

  LinkDevice device;
  FarStation station{device};
  screen::ConsoleTimeoutReport timeouts;
  tnc::SerialPort port;
  session::ModeWord modeWord{"packet"};
  const session::KeyBarLabels keyBar = app::SessionKeyBar();
  session::SessionServices services;
  testing::FakeFileSystem files;
  session::SessionState state{true};
  session::Histories histories;
  session::FeatureRegistry registry;
  session::SessionScreen screen{services, state, registry};
  session::TransmitEditor editor{services, state, histories};
  session::SessionContext context{services, state, histories, screen, editor, registry};
  BinaryTransfer feature{context, files};
};

class BinaryTransferTest : public testing::ConsoleTest {
 protected:
  void Send(std::string_view name, Rig& on) {
    // The keys are queued before the call because BinarySend returns only when the transfer is
    // over; the name and Enter answer its file name prompt.
    terminal.Type(name);
    terminal.Type(keys::kEnter);
    on.feature.BinarySend();
  }
  void Receive(std::string_view name, Rig& on) {
    terminal.Type(name);
    terminal.Type(keys::kEnter);
    on.feature.BinaryReceive();
  }
  void Send(std::string_view name) { Send(name, rig); }
  void Receive(std::string_view name) { Receive(name, rig); }
  // The transfer box's inside row as it shows now.
  std::string BoxRow(int row) const { return Row(3 + row, 35, 76); }
  // Keeps the transfer box's inside row `row` as shown at every wait.
  void WatchRow(int row) {
    // Row 0 is the top border at screen row 3, so inside row 12, the status line, is screen row
    // 15. Columns 35 to 76 leave out the side borders at 34 and 77.
    terminal.OnWait([this, row] { watched.push_back(Row(3 + row, 35, 76)); });
  }
  bool Watched(std::string_view text) const {
    for (const std::string& row : watched) {
      // An empty text is found in any row, so a case with no status to check passes once a single
      // wait has been recorded.
      if (row.find(text) != std::string::npos) return true;
    }
    return false;
  }

  screen::WindowStack windows{console};
  config::Settings settings = config::DefaultSettings(true);
  Rig rig{console, windows, settings};
  FarStation& station = rig.station;
  testing::FakeFileSystem& files = rig.files;
  std::vector<std::string> watched;
};

// Since 7 is odd, a full block of 256 holds every byte value once, control codes included. The i /
// 256 term shifts each block: byte 256 is 1792 + 1, which masks to 1, not 0. A lost or swapped
// packet therefore changes the result.
std::string Pattern(std::size_t n) {
  std::string s(n, '\0');
  for (std::size_t i = 0; i < n; ++i)
    s[i] = static_cast<char>((i * 7 + i / 256) & 0xFF);
  return s;
}

TEST_F(BinaryTransferTest, SendsInFullDataPacketsAndEndsWithEofAndEot) {
  struct Case {
    std::size_t size;
    std::vector<std::size_t> lengths;
  };
  // Size 0 sends no data packet at all, and no empty one follows the two full ones of 512. 1000 is
  // 3 * 256 = 768 plus 232.
  for (const Case& c : {Case{0, {}}, Case{512, {256, 256}}, Case{1000, {256, 256, 256, 232}}}) {
    Rig run(console, windows, settings);
    run.files.files["dir/f.bin"] = Pattern(c.size);
    run.files.folders.insert("dir");
    Send("dir/f.bin", run);
    const FarStation& far = run.station;
    EXPECT_EQ(far.dataLengths, c.lengths) << c.size;
    EXPECT_EQ(far.data, Pattern(c.size)) << c.size;
    // Only the last part of the path goes into the header. For 1000 bytes the body is "f.bin", a
    // zero, "1000" and a zero, 11 bytes in all.
    EXPECT_EQ(far.header, "f.bin\0"s + std::to_string(c.size) + '\0') << c.size;
    EXPECT_EQ(far.Count(PacketType::kEF), 1);
    EXPECT_EQ(far.Count(PacketType::kET), 1);
    EXPECT_EQ(far.Count(PacketType::kCN), 0);
    EXPECT_TRUE(run.device.sent.starts_with("\x03t\r\x05\x01"));
    // 04 01 is the ET packet, the last one out; three Ctrl-C bytes and "conv" then take the TNC
    // out of transparent mode. The literal is split because "\x03c" would be read as one hex
    // escape.
    EXPECT_TRUE(
        run.device.sent.ends_with("\x04\x01\x03\x03\x03"
                                  "conv\r"));
    EXPECT_EQ(run.files.OpenFiles(), 0);
    EXPECT_EQ(Row(24, 56, 58), "Snd");
    EXPECT_TRUE(windows.Empty());
  }
}

TEST_F(BinaryTransferTest, TheTransferScreenShowsItsFieldsTheStateAndItsNote) {
  station.onTransparent = nullptr;  // the sender never starts
  terminal.Type("got");
  terminal.Type(keys::kEnter);
  terminal.Type(keys::kEsc, clock.Now() + 5'000);
  std::vector<std::string> shown;
  terminal.OnWait([this, &shown] {
    // The first wait with the box up: the receiver waits for the sender's first packet.
    if (!shown.empty() || Row(5).find("Binary File Transfer") == std::string::npos) return;
    for (int row = 0; row <= 16; ++row)
      shown.push_back(Row(3 + row, 34, 77));
  });
  rig.feature.BinaryReceive();
  ASSERT_EQ(shown.size(), 17u);
  EXPECT_EQ(shown[0], "┌───────────── Binary Receive ─────────────┐");
  EXPECT_EQ(shown[2], "│           Binary File Transfer           │");
  EXPECT_EQ(shown[5], "│  HEADER:-                                │");
  EXPECT_EQ(shown[7], "│  Bytes:-                              0  │");
  EXPECT_EQ(shown[8], "│  Transfered:-                         0  │");
  EXPECT_EQ(shown[10], "│  STATE:-        RecvWait                 │");
  EXPECT_EQ(shown[13], "│  Ready to Receive - Awaiting Send Ready  │");
  EXPECT_EQ(shown[15], "│            -=< ESC to QUIT >=-           │");
}

TEST_F(BinaryTransferTest, AReceiverThatNeverAnswersGetsSevenInitsThenACancel) {
  station.react = nullptr;
  files.files["f"] = "x";
  const Millis start = clock.Now();
  WatchRow(12);
  Send("f");
  EXPECT_EQ(station.Count(PacketType::kSI), 7);
  EXPECT_EQ(station.seen.back(), PacketType::kCN);
  EXPECT_TRUE(Watched("Transfer Aborted by <<TIMEOUT>>"));
  // Seven waits of 20 s, then 120 s for the acknowledgement of the cancel.
  EXPECT_GE(clock.Now() - start, 7 * 20'000 + 120'000);
  EXPECT_LT(clock.Now() - start, 7 * 20'000 + 120'000 + 10'000);
}

TEST_F(BinaryTransferTest, ACancelDuringTheDataIsAcknowledged) {
  files.files["f"] = Pattern(2000);
  // 2000 bytes would take eight data packets. The cancel is queued as soon as the first is
  // complete, so a single one goes out only if the sender looks for input between packets.
  station.react = [this](const Packet& p) {
    if (p.type == PacketType::kDT) return station.Say(yapp::kCN);
    station.Receive(p);
  };
  Send("f");
  EXPECT_EQ(station.dataLengths.size(), 1u);
  EXPECT_EQ(station.seen.back(), PacketType::kCA);
  EXPECT_EQ(station.Count(PacketType::kEF), 0);
}

TEST_F(BinaryTransferTest, TextFromTheFarEndIsShownAndTheStatesPacketRepeated) {
  files.files["f"] = "abc";
  int inits = 0;
  std::string shown;
  station.react = [&](const Packet& p) {
    // This takes the place of RR: 10 marks a text packet and 05 is its length. The second SI gets
    // the normal answer, and the row is read just before that lets the transfer move on.
    if (p.type == PacketType::kSI && ++inits == 1) return station.Say("\x10\x05hello"s);
    if (p.type == PacketType::kSI) shown = BoxRow(14);
    station.Receive(p);
  };
  Send("f");
  EXPECT_EQ(inits, 2);
  EXPECT_EQ(station.data, "abc");
  EXPECT_EQ(shown.substr(2, 5), "hello");
}

TEST_F(BinaryTransferTest, AReadFaultWhileSendingCancels) {
  files.files["f"] = Pattern(1000);
  files.FailRead(2, dos::kHardwareFailure);
  terminal.Type("f");
  terminal.Type(keys::kEnter);
  bool boxShown = false;
  terminal.OnWait([&] {
    if (!boxShown && Row(11).find("Disk Not Formatted") != std::string::npos) {
      boxShown = true;
      // Typed only once the box is up, since a key queued earlier could be taken by the transfer
      // instead. boxShown keeps later waits from typing it again.
      terminal.Type(keys::Char(' '));
    }
  });
  rig.feature.BinarySend();
  EXPECT_TRUE(boxShown);
  EXPECT_EQ(station.dataLengths.size(), 1u);
  // Without EF the far end cannot take the 256 bytes it has for the whole file.
  EXPECT_EQ(station.Count(PacketType::kEF), 0);
  EXPECT_EQ(station.Count(PacketType::kCN), 1);
}

// The device goes away in the middle of the file: the transfer ends at once, the box says
// why, the counter shows what went, and nothing writes over the box or waits for answers.
TEST_F(BinaryTransferTest, ADeviceThatGoesDuringASendEndsItAtOnce) {
  files.files["f"] = Pattern(4000);
  station.react = [&](const Packet& p) {
    station.Receive(p);
    if (p.type == PacketType::kDT && station.dataLengths.size() == 2) {
      rig.device.ctsGranted = false;  // as a device that is gone: nothing more goes out
      rig.device.linkChanges.push_back(tnc::LinkChange::kLost);
    }
  };
  std::string status;
  std::string counted;
  bool overwritten = false;
  terminal.OnWait([&] {
    if (BoxRow(12).starts_with("  TNC Port Lost, Transfer ABORTED")) {
      status = BoxRow(12);
      counted = BoxRow(8);
    }
    for (int row = 1; row <= 25; ++row)
      overwritten |= Row(row).find("TIMEOUT>>>") != std::string::npos;
  });
  const Millis start = clock.Now();
  Send("f");
  EXPECT_LT(clock.Now() - start, 5000);
  EXPECT_FALSE(status.empty());
  EXPECT_EQ(counted, "  Transfered:-                       512  ");
  EXPECT_FALSE(overwritten);
  EXPECT_EQ(station.Count(PacketType::kEF), 0);
  EXPECT_EQ(files.files["f"], Pattern(4000));
  EXPECT_EQ(files.OpenFiles(), 0);
  EXPECT_TRUE(windows.Empty());
}

TEST_F(BinaryTransferTest, ReceivesAFileWholeAndKeepsIt) {
  const std::string file = Pattern(1300);
  // A header as some senders write it: a padded size, then a date field.
  station.SendFile(file,
                   "up/f.bin\0  1300\0"
                   "5A3C7F21\0"s);
  std::string header;
  station.react = [&](const Packet& p) {
    if (p.type == PacketType::kRF) header = BoxRow(5);
    station.Sending(p);
  };
  Receive("got");
  EXPECT_EQ(files.files["got"], file);
  EXPECT_EQ(files.OpenFiles(), 0);
  EXPECT_EQ(station.seen,
            (std::vector{PacketType::kRR, PacketType::kRF, PacketType::kAF, PacketType::kAT}));
  // As a sender shows its own: name, size, and the blank of the NUL after it.
  EXPECT_EQ(header, "  HEADER:-                 up/f.bin 1300  ");
  EXPECT_EQ(Row(25, 56, 58), "Rec");
}

TEST_F(BinaryTransferTest, AFailedReceiveLeavesNoFile) {
  struct Case {
    const char* name;
    // Runs after the name, Enter and "y" are queued, so a key it types comes last.
    std::function<void(Rig&)> arrange;
    const char* status;
  };
  const Case cases[] = {
      {"cancel before data",
       [](Rig& r) {
         r.station.react = [&r](const Packet& p) {
           if (p.type == PacketType::kRR) r.station.Say(yapp::kCN);
         };
       },
       ""},
      {"disk full", [](Rig& r) { r.files.FailWrite(2, dos::kDiskWriteError); },
       "Disk FULL, Transfer ABORTED"},
      {"write protected", [](Rig& r) { r.files.FailWrite(1, dos::kWriteProtected); },
       "Disk WRITE Protected"},
      {"not ready", [](Rig& r) { r.files.FailWrite(3, dos::kDriveNotReady); }, "Drive Not READY"},
      {"other write fault", [](Rig& r) { r.files.FailWrite(1, dos::kAccessDenied); },
       "Disk FULL, Transfer ABORTED"},
      {"close fault", [](Rig& r) { r.files.FailClose("got", dos::kHardwareFailure); },
       "Disk FULL, Transfer ABORTED"},
      {"escape",
       [this](Rig& r) {
         r.station.onTransparent = nullptr;
         terminal.Type(keys::kEsc, clock.Now() + 5'000);
       },
       "Aborted by User"},
  };
  for (const Case& c : cases) {
    Rig run(console, windows, settings);
    // The older file is replaced at creation, so a failed receive leaves neither its old content
    // nor a partial new one.
    run.files.files["got"] = "an older file";
    run.station.SendFile(Pattern(1000),
                         "f\0"
                         "1000\0"s);
    terminal.Type("got");
    terminal.Type(keys::kEnter);
    terminal.Type("y");  // overwrite the older file
    c.arrange(run);
    watched.clear();
    WatchRow(12);
    run.feature.BinaryReceive();
    EXPECT_FALSE(run.files.files.contains("got")) << c.name;
    EXPECT_EQ(run.files.OpenFiles(), 0) << c.name;
    // AF tells the sender that the file has arrived. It must stay unsent even when only the close
    // fails, so the file has to be closed before AF goes out.
    EXPECT_EQ(run.station.Count(PacketType::kAF), 0) << c.name;
    EXPECT_TRUE(Watched(c.status)) << c.name;
  }
}

TEST_F(BinaryTransferTest, ASecondHeaderAfterACompleteFileCancelsAndKeepsTheFile) {
  station.SendFile("abc",
                   "f\0"
                   "3\0"s);
  station.react = [this](const Packet& p) {
    // The new header comes instead of ET, when the first file is already closed. Its body is "g",
    // zero, "1", zero: four bytes, as the length byte 04 says.
    if (p.type == PacketType::kAF)
      return station.Say(
          "\x01\x04g\0"
          "1\0"s);
    station.Sending(p);
  };
  Receive("got");
  EXPECT_EQ(files.files["got"], "abc");
  EXPECT_EQ(station.Count(PacketType::kRF), 1);
  EXPECT_EQ(station.Count(PacketType::kCN), 1);
}

TEST_F(BinaryTransferTest, WhatTheTncSaysAfterwardsIsShownAndStored) {
  files.files["f"] = "abc";
  station.react = [this](const Packet& p) {
    // AT must be queued before the text; otherwise the program, still waiting for AT, would read
    // "cmd:" as packet bytes.
    station.Receive(p);
    if (p.type == PacketType::kET) station.Say("cmd:\r\nconnected line\r\n");
  };
  Send("f");
  ASSERT_EQ(rig.histories.receive.Count(), 2);
  EXPECT_EQ(rig.histories.receive.Line(0).view(), "cmd:");
  EXPECT_EQ(rig.histories.receive.Line(1).view(), "connected line");
}

// A port that did not open: the session shows why on the receive window's first row, and
// every byte that cannot go leaves a time-out and a new line at the cursor, the transfer
// ending at the first. Each goes below what the window already shows; a row with text after
// its time-out was written over.
TEST_F(BinaryTransferTest, TheTimeOutsOfAPortThatDidNotOpenGoBelowItsReason) {
  constexpr std::string_view kTimeout = "<<<TIMEOUT>>>";
  for (const int key : {65, 66}) {  // F7, F8
    Rig run(console, windows, settings);
    run.device.openResult = tnc::OpenResult::Failed(tnc::OpenFailure::kNotSerial, "/dev/null");
    run.files.files["f"] = "abc";
    const session::FeatureFactories features = {BinaryTransferFeature(run.files)};
    session::Session session(run.services, features);
    terminal.Type(keys::Ext(key));
    terminal.Type(key == 65 ? "f" : "got");
    terminal.Type(keys::kEnter);
    bool transferSeen = false;
    std::vector<std::string> afterwards;
    std::vector<std::string> overwritten;
    terminal.OnWait([&] {
      if (Row(5).find("Binary File Transfer") != std::string::npos) transferSeen = true;
      if (!windows.Empty()) return;
      for (int y = 3; y <= 17; ++y) {
        const std::string row = Row(y);
        const std::size_t at = row.find(kTimeout);
        if (at != std::string::npos &&
            row.find_first_not_of(' ', at + kTimeout.size()) != std::string::npos) {
          overwritten.push_back(row);
        }
      }
      if (transferSeen && afterwards.empty()) {
        for (int y = 3; y <= 5; ++y)
          afterwards.push_back(Row(y, 1, 22));
        terminal.Type(keys::kEsc);
      }
    });
    session.Run();
    EXPECT_TRUE(transferSeen) << key;
    // The reason, the mode entry's time-out, then the first of the switch to transparent mode.
    EXPECT_EQ(afterwards,
              (std::vector<std::string>{"Cannot open /dev/null:", "<<<TIMEOUT>>>         ",
                                        "<<<TIMEOUT>>>         "}))
        << key;
    EXPECT_EQ(overwritten, std::vector<std::string>{}) << key;
  }
}

TEST_F(BinaryTransferTest, TheHeaderAndTheByteCountShowWhateverTheFarEndSkips) {
  // A receiver that answers SI with RF at once: no header packet goes out, yet it shows.
  files.files["dir/f.bin"] = Pattern(600);
  std::string header;
  station.react = [&](const Packet& p) {
    if (p.type == PacketType::kSI) return station.Say(yapp::kRF);
    if (p.type == PacketType::kDT) header = BoxRow(5);
    station.Receive(p);
  };
  Send("dir/f.bin");
  EXPECT_EQ(station.data, Pattern(600));
  EXPECT_EQ(header, "  HEADER:-                     f.bin 600  ");

  // Data that comes in a packet at a time: while the program waits for the next one, the
  // last one's byte count shows beside the running total.
  Rig run(console, windows, settings);
  std::deque<std::string> packets{"\x02\x00"s + Pattern(256), "\x02\x0a"s + Pattern(10),
                                  std::string(yapp::kEF)};
  run.station.SendFile("",
                       "f\0"
                       "266\0"s);
  run.station.react = [&](const Packet& p) {
    if (p.type != PacketType::kRF) run.station.Sending(p);
  };
  std::vector<std::string> counts;
  terminal.OnWait([&] {
    if (BoxRow(10).find("RcvData") == std::string::npos || packets.empty()) return;
    counts.push_back(BoxRow(7).substr(16));
    run.station.Say(packets.front());
    packets.pop_front();
  });
  Receive("got", run);
  EXPECT_EQ(run.files.files["got"], Pattern(256) + Pattern(10));
  ASSERT_EQ(counts.size(), 3u);
  EXPECT_EQ(counts[1], "                     256  ");
  EXPECT_EQ(counts[2], "                      10  ");
}

TEST_F(BinaryTransferTest, APartialFileIsGoneBeforeTheClosedNoticeShows) {
  station.SendFile(Pattern(1000),
                   "f\0"
                   "1000\0"s);
  station.react = [this](const Packet& p) {
    if (p.type == PacketType::kRR) return station.Say(yapp::kCN);
    station.Sending(p);
  };
  bool noticeShown = false;
  bool fileThere = false;
  terminal.OnWait([&] {
    if (noticeShown || Row(11).find("File Closed") == std::string::npos) return;
    noticeShown = true;
    fileThere = files.files.contains("got");
  });
  Receive("got");
  EXPECT_TRUE(noticeShown);
  EXPECT_FALSE(fileThere);
  EXPECT_FALSE(files.files.contains("got"));
}

TEST_F(BinaryTransferTest, ASignalDuringATransferCancelsItAndLeavesTransparentMode) {
  for (const bool sending : {false, true}) {
    Rig run(console, windows, settings);
    run.station.onTransparent = nullptr;  // the far end never starts, or never answers
    run.station.react = nullptr;
    run.files.files["f"] = "abc";
    Millis signalledAt = 0;
    terminal.OnWait([&] {
      const char* waiting = sending ? "SendInit" : "RecvWait";
      if (terminal.terminationSignal || Row(13).find(waiting) == std::string::npos) return;
      terminal.terminationSignal = SIGTERM;
      signalledAt = clock.Now();
    });
    EXPECT_THROW(sending ? Send("f", run) : Receive("got", run), screen::TerminationRequested);
    terminal.terminationSignal.reset();
    const std::string& sent = run.device.sent;
    const std::size_t cancel = sent.rfind("\x18\x00");
    ASSERT_NE(cancel, std::string::npos) << sending;
    EXPECT_EQ(sent.substr(cancel + 2),
              "\x03\x03\x03"
              "conv\r")
        << sending;
    // The TNC's guard time is kept on the way out, and no more than that.
    EXPECT_GE(clock.Now() - signalledAt, 2000) << sending;
    EXPECT_LT(clock.Now() - signalledAt, 3000) << sending;
    EXPECT_EQ(run.files.OpenFiles(), 0);
  }
}

// On a slow link an answer arrives late rather than being lost: a sender that timed out on
// its SI has sent it again by the time the first RR comes.
TEST_F(BinaryTransferTest, RepeatedInitsGetOneReadyAndDuplicateReadiesArePassedOver) {
  // As a receiver: two SI before the first answer is read give one RR.
  station.SendFile("abc",
                   "f\0"
                   "3\0"s);
  station.onTransparent = [this] { station.Say("\x05\x01\x05\x01"s); };
  Receive("got");
  EXPECT_EQ(files.files["got"], "abc");
  EXPECT_EQ(station.Count(PacketType::kRR), 1);
  EXPECT_EQ(station.Count(PacketType::kCN), 0);

  // As a sender: a receiver that answered every SI sends one RR too many; the header's
  // answer after it is still taken.
  Rig run(console, windows, settings);
  run.files.files["f"] = Pattern(700);
  run.station.react = [&run](const Packet& p) {
    if (p.type == PacketType::kSI) run.station.Say(yapp::kRR);
    run.station.Receive(p);
  };
  Send("f", run);
  EXPECT_EQ(run.station.data, Pattern(700));
  EXPECT_EQ(run.station.Count(PacketType::kCN), 0);
  EXPECT_EQ(run.station.Count(PacketType::kET), 1);
}

// Two stations, each a whole program's transfer on its own thread, joined by a link that
// carries every byte in a fixed time. The time is shared and virtual: it moves only while both
// stations wait, to the earliest of their deadlines and the next byte's arrival.
class SlowLink {
 public:
  static constexpr Millis kForever = std::numeric_limits<Millis>::max();

  struct Station;

  // A terminal whose waits are the link's.
  class Terminal : public testing::FakeTerminal {
   public:
    Terminal(testing::VirtualClock& clock, SlowLink& link, int side)
        : FakeTerminal(clock), clock_(clock), link_(link), side_(side) {}
    void Wait(std::optional<Millis> timeout, screen::WaitFor what) override {
      if (what == screen::WaitFor::kKeyOrWake && KeysLeft() > 0) return;
      const Millis deadline = timeout ? clock_.Now() + *timeout : kForever;
      clock_.Advance(link_.WaitUntil(side_, deadline, what != screen::WaitFor::kTimeOnly) -
                     clock_.Now());
    }

   private:
    testing::VirtualClock& clock_;
    SlowLink& link_;
    int side_;
  };

  struct Station {
    Station(SlowLink& link, int side)
        : terminal(clock, link, side), rig(console, windows, settings) {
      rig.device.onSent = [&link, side, this](std::uint8_t b) {
        // Only what goes through a TNC in transparent mode crosses the link.
        if (!transparent) {
          before.push_back(static_cast<char>(b));
          transparent = before.ends_with("\x03t\r");
          return;
        }
        link.Carry(side, b);
      };
    }
    testing::VirtualClock clock;
    Terminal terminal;
    screen::TextConsole console{terminal, clock};
    screen::WindowStack windows{console};
    config::Settings settings = config::DefaultSettings(true);
    Rig rig;
    std::string before;
    bool transparent = false;
  };

  explicit SlowLink(Millis delay) : delay_(delay) {}

  // Runs both stations to their ends.
  void Run(const std::function<void(Station&)>& first,
           const std::function<void(Station&)>& second) {
    std::thread other([&] { RunSide(1, second); });
    RunSide(0, first);
    other.join();
  }

  Station stations[2]{{*this, 0}, {*this, 1}};
  bool stuck = false;

 private:
  struct Side {
    bool waiting = false;
    bool done = false;
    bool wakes = true;  // a byte ends the wait
    bool woken = false;
    Millis deadline = 0;
    std::deque<std::pair<Millis, std::uint8_t>> inbound;
  };

  void RunSide(int side, const std::function<void(Station&)>& body) {
    body(stations[side]);
    std::unique_lock lock(mutex_);
    sides_[side].done = true;
    Advance();
  }

  void Carry(int from, std::uint8_t b) {
    std::unique_lock lock(mutex_);
    sides_[1 - from].inbound.emplace_back(now_ + delay_, b);
  }

  // Blocks the side until its deadline or, when bytes wake it, a byte's arrival; returns the
  // shared time then.
  Millis WaitUntil(int side, Millis deadline, bool wakes) {
    std::unique_lock lock(mutex_);
    Side& me = sides_[side];
    me.waiting = true;
    me.deadline = deadline;
    me.wakes = wakes;
    me.woken = false;
    Advance();
    changed_.wait(lock, [&] { return !me.waiting; });
    if (stuck) throw testing::ScriptExhausted();
    return now_;
  }

  void Deliver(int side) {
    Side& s = sides_[side];
    while (!s.inbound.empty() && s.inbound.front().first <= now_) {
      const char b = static_cast<char>(s.inbound.front().second);
      if (stations[side].rig.device.Receive(std::string_view(&b, 1)) == 0) break;
      s.inbound.pop_front();
      s.woken = true;
    }
  }

  // With both sides still, time goes on to the next thing that happens; with the lock held.
  void Advance() {
    for (const Side& s : sides_) {
      if (!s.waiting && !s.done) return;
    }
    Millis next = kForever;
    for (const Side& s : sides_) {
      if (s.waiting) next = std::min(next, s.deadline);
      if (!s.done && !s.inbound.empty()) next = std::min(next, s.inbound.front().first);
    }
    if (next == kForever) {
      stuck = sides_[0].waiting || sides_[1].waiting;
    } else {
      now_ = std::max(now_, next);
    }
    for (int i = 0; i < 2; ++i) {
      Side& s = sides_[i];
      if (!s.waiting) continue;
      Deliver(i);
      if (stuck || s.deadline <= now_ || (s.woken && s.wakes)) s.waiting = false;
    }
    changed_.notify_all();
  }

  Millis delay_;
  std::mutex mutex_;
  std::condition_variable changed_;
  Millis now_ = 0;
  Side sides_[2];
};

TEST(SlowLinkTest, TwoStationsCompleteATransferWhenEveryAnswerTakesLongerThanTheInitWait) {
  // 25 s each way: the sender's first RR comes after its second SI went out.
  SlowLink link(25'000);
  const std::string data = Pattern(3000);
  SlowLink::Station& sender = link.stations[0];
  SlowLink::Station& receiver = link.stations[1];
  sender.rig.files.files["out.bin"] = data;
  link.Run(
      [](SlowLink::Station& s) {
        s.terminal.Type("out.bin");
        s.terminal.Type(keys::kEnter);
        s.rig.feature.BinarySend();
      },
      [](SlowLink::Station& s) {
        s.terminal.Type("in.bin");
        s.terminal.Type(keys::kEnter);
        s.rig.feature.BinaryReceive();
      });
  EXPECT_FALSE(link.stuck);
  ASSERT_TRUE(receiver.rig.files.files.contains("in.bin"));
  EXPECT_EQ(receiver.rig.files.files["in.bin"], data);
  // The sender did wait out its first SI: the slow link was really slow.
  EXPECT_TRUE(sender.rig.device.sent.starts_with("\x03t\r\x05\x01\x05\x01"));
}

}  // namespace
}  // namespace toblix::transfer
