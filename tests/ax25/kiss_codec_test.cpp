#include <gtest/gtest.h>

#include <vector>

#include "ax25/kiss_codec.hpp"

namespace toblix::ax25 {
namespace {

using Bytes = std::vector<std::uint8_t>;

TEST(KissCodecTest, EscapesFendAndFescInTheTypeByteAndThePayload) {
  struct Row {
    int port;
    KissCommand command;
    Bytes payload;
    Bytes expected;
  };
  const Row rows[] = {
      {0, KissCommand::kData, {0x01, 0x02}, {0xC0, 0x00, 0x01, 0x02, 0xC0}},
      {0, KissCommand::kData, {0xC0}, {0xC0, 0x00, 0xDB, 0xDC, 0xC0}},
      {0, KissCommand::kData, {0xDB}, {0xC0, 0x00, 0xDB, 0xDD, 0xC0}},
      {0,
       KissCommand::kData,
       {0xDB, 0xDC, 0xC0, 0xDD},
       {0xC0, 0x00, 0xDB, 0xDD, 0xDC, 0xDB, 0xDC, 0xDD, 0xC0}},
      {0, KissCommand::kTxDelay, {30}, {0xC0, 0x01, 30, 0xC0}},
      {0, KissCommand::kPersistence, {63}, {0xC0, 0x02, 63, 0xC0}},
      {0, KissCommand::kSlotTime, {10}, {0xC0, 0x03, 10, 0xC0}},
      {0, KissCommand::kFullDuplex, {0}, {0xC0, 0x05, 0, 0xC0}},
      {2, KissCommand::kData, {}, {0xC0, 0x20, 0xC0}},
      {12, KissCommand::kData, {}, {0xC0, 0xDB, 0xDC, 0xC0}},  // type byte C0h itself
  };
  for (const Row& row : rows)
    EXPECT_EQ(EncodeKiss(row.port, row.command, row.payload), row.expected)
        << "payload of " << row.payload.size();
}

TEST(KissCodecTest, DecodesWhatItEncodesHoweverTheBytesAreSplit) {
  Bytes payload;
  for (int i = 0; i < 256; ++i)
    payload.push_back(static_cast<std::uint8_t>(i));
  const Bytes wire = EncodeKiss(0, KissCommand::kData, payload);
  for (std::size_t cut = 0; cut <= wire.size(); ++cut) {
    KissDecoder decoder;
    std::vector<KissFrame> frames;
    decoder.Feed(std::span(wire).first(cut), frames);
    decoder.Feed(std::span(wire).subspan(cut), frames);
    ASSERT_EQ(frames.size(), 1u) << "cut at " << cut;
    EXPECT_EQ(frames[0].port, 0);
    EXPECT_EQ(frames[0].command, KissCommand::kData);
    EXPECT_EQ(frames[0].payload, payload);
  }
}

TEST(KissCodecTest, SkipsNoiseAndEmptyFramesAndDropsBrokenOnes) {
  const std::vector<Bytes> pieces = {
      {'n', 'o', 'i', 's', 'e'},          // before the first FEND: not a frame
      {0xC0, 0xC0, 0xC0},                 // FENDs as flags
      {0x00, 'a', 0xC0},                  // a good frame
      {0x00, 'b', 0xDB, 'x', 'c', 0xC0},  // FESC before something else
      {0x00, 'd', 0xDB, 0xC0},            // a frame ending inside an escape
      {0x10, 'e', 0xC0},                  // port 1, still a frame
      {0x00},
      Bytes(KissDecoder::kMaxKissFrame + 1, 'f'),  // too long for any AX.25 frame
      {0xC0, 0x00, 'g', 0xC0},
  };
  Bytes wire;
  for (const Bytes& piece : pieces)
    for (std::uint8_t b : piece)
      wire.push_back(b);

  KissDecoder decoder;
  std::vector<KissFrame> frames;
  decoder.Feed(wire, frames);
  ASSERT_EQ(frames.size(), 3u);
  EXPECT_EQ(frames[0].payload, Bytes{'a'});
  EXPECT_EQ(frames[1].port, 1);
  EXPECT_EQ(frames[1].payload, Bytes{'e'});
  EXPECT_EQ(frames[2].payload, Bytes{'g'});
  EXPECT_EQ(decoder.Dropped(), 3u);
}

}  // namespace
}  // namespace toblix::ax25
