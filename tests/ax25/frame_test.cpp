#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ax25/frame.hpp"

namespace toblix::ax25 {
namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes Address(const std::string& call, int ssid, std::uint8_t topBit, bool last) {
  Bytes out;
  for (std::size_t i = 0; i < 6; ++i)
    out.push_back(static_cast<std::uint8_t>((i < call.size() ? call[i] : ' ') << 1));
  out.push_back(static_cast<std::uint8_t>(topBit | 0x60 | (ssid << 1) | (last ? 1 : 0)));
  return out;
}

Bytes Join(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& part : parts)
    out.insert(out.end(), part.begin(), part.end());
  return out;
}

TEST(FrameTest, EncodesTheAddressAndControlFieldsBitForBit) {
  Frame ui;
  ui.destination = {"APRS", 0};
  ui.source = {"N0CALL", 3};
  ui.info = {'h', 'i'};
  EXPECT_EQ(EncodeFrame(ui), (Bytes{0x82, 0xA0, 0xA4, 0xA6, 0x40, 0x40, 0xE0,  //
                                    0x9C, 0x60, 0x86, 0x82, 0x98, 0x98, 0x67,  //
                                    0x03, 0xF0, 'h', 'i'}));

  // A response through two digipeaters, the first of them passed.
  Frame rr;
  rr.destination = {"K1ABC", 0};
  rr.source = {"N0CALL", 0};
  rr.via = {{{"WIDE1", 1}, true}, {{"RELAY", 0}, false}};
  rr.command = false;
  rr.type = FrameType::kRR;
  rr.pollFinal = true;
  rr.nr = 5;
  EXPECT_EQ(EncodeFrame(rr),
            Join({Address("K1ABC", 0, 0x00, false), Address("N0CALL", 0, 0x80, false),
                  Address("WIDE1", 1, 0x80, false), Address("RELAY", 0, 0x00, true), Bytes{0xB1}}));
}

TEST(FrameTest, ControlFieldsOfEveryKindTravelBothWays) {
  struct Row {
    FrameType type;
    bool command;
    bool pollFinal;
    int ns;
    int nr;
    std::uint8_t control;
  };
  const Row rows[] = {
      {FrameType::kI, true, false, 3, 6, 0xC6},    {FrameType::kI, true, true, 7, 0, 0x1E},
      {FrameType::kRR, false, false, 0, 2, 0x41},  {FrameType::kRNR, true, true, 0, 7, 0xF5},
      {FrameType::kREJ, false, false, 0, 4, 0x89}, {FrameType::kSABM, true, true, 0, 0, 0x3F},
      {FrameType::kDISC, true, true, 0, 0, 0x53},  {FrameType::kUA, false, true, 0, 0, 0x73},
      {FrameType::kDM, false, false, 0, 0, 0x0F},  {FrameType::kUI, true, false, 0, 0, 0x03},
      {FrameType::kSABME, true, true, 0, 0, 0x7F},
  };
  for (const Row& row : rows) {
    Frame frame;
    frame.destination = {"K1ABC", 15};
    frame.source = {"N0CALL", 1};
    frame.via = {{{"DIGI", 0}, true}};
    frame.command = row.command;
    frame.type = row.type;
    frame.pollFinal = row.pollFinal;
    frame.ns = row.ns;
    frame.nr = row.nr;
    if (row.type == FrameType::kI || row.type == FrameType::kUI) frame.info = {'x', 0xC0};
    const Bytes bytes = EncodeFrame(frame);
    EXPECT_EQ(bytes[21], row.control) << FrameTypeName(row.type);
    const DecodedFrame decoded = DecodeFrame(bytes);
    ASSERT_TRUE(decoded.frame) << FrameTypeName(row.type);
    EXPECT_EQ(*decoded.frame, frame) << FrameTypeName(row.type);
  }
}

TEST(FrameTest, EightDigipeatersAreTheMostAnAddressFieldHolds) {
  Frame frame;
  frame.destination = {"K1ABC", 0};
  frame.source = {"N0CALL", 0};
  for (int i = 0; i < 8; ++i)
    frame.via.push_back({{"D" + std::to_string(i), i}, i < 3});
  const DecodedFrame decoded = DecodeFrame(EncodeFrame(frame));
  ASSERT_TRUE(decoded.frame);
  EXPECT_EQ(decoded.frame->via, frame.via);

  frame.via.push_back({{"D8", 0}, false});
  EXPECT_EQ(DecodeFrame(EncodeFrame(frame)).fault, FrameFault::kAddress);
}

TEST(FrameTest, MalformedFramesAreRefusedWithTheirFault) {
  const Bytes dest = Address("K1ABC", 0, 0x80, false);
  const Bytes last = Address("N0CALL", 0, 0x00, true);
  const Bytes notLast = Address("N0CALL", 0, 0x00, false);
  struct Row {
    const char* what;
    Bytes bytes;
    FrameFault fault;
  };
  const Row rows[] = {
      {"empty", {}, FrameFault::kShort},
      {"addresses only", Join({dest, last}), FrameFault::kShort},
      {"cut inside a digipeater", Join({dest, notLast, Bytes{0x88, 0x88, 0x40}}),
       FrameFault::kShort},
      {"destination marked last", Join({Address("K1ABC", 0, 0x80, true), last, Bytes{0x03}}),
       FrameFault::kAddress},
      {"extension bit inside a callsign",
       Join({Bytes{0x97}, Bytes(dest.begin() + 1, dest.end()), last, Bytes{0x03, 0xF0}}),
       FrameFault::kAddress},
      {"lower case", Join({Address("k1abc", 0, 0x80, false), last, Bytes{0x03, 0xF0}}),
       FrameFault::kAddress},
      {"space inside a call", Join({Address("K1 BC", 0, 0x80, false), last, Bytes{0x03, 0xF0}}),
       FrameFault::kAddress},
      {"empty call", Join({Address("", 0, 0x80, false), last, Bytes{0x03, 0xF0}}),
       FrameFault::kAddress},
      {"SREJ", Join({dest, last, Bytes{0x0D}}), FrameFault::kControl},
      {"XID", Join({dest, last, Bytes{0xAF}}), FrameFault::kControl},
      {"UI without PID", Join({dest, last, Bytes{0x03}}), FrameFault::kControl},
      {"info on RR", Join({dest, last, Bytes{0x01, 'x'}}), FrameFault::kTooLong},
      {"257 bytes of info", Join({dest, last, Bytes{0x03, 0xF0}, Bytes(257, 'x')}),
       FrameFault::kTooLong},
  };
  for (const Row& row : rows) {
    const DecodedFrame decoded = DecodeFrame(row.bytes);
    EXPECT_FALSE(decoded.frame) << row.what;
    EXPECT_EQ(decoded.fault, row.fault) << row.what;
  }
  EXPECT_TRUE(DecodeFrame(Join({dest, last, Bytes{0x03, 0xF0}, Bytes(256, 'x')})).frame);
}

TEST(FrameTest, AVersionOneFrameIsACommand) {
  for (std::uint8_t bits : {std::uint8_t{0x00}, std::uint8_t{0x80}}) {
    const DecodedFrame decoded = DecodeFrame(
        Join({Address("K1ABC", 0, bits, false), Address("N0CALL", 0, bits, true), Bytes{0x3F}}));
    ASSERT_TRUE(decoded.frame);
    EXPECT_TRUE(decoded.frame->command);
  }
}

}  // namespace
}  // namespace toblix::ax25
