/*
 * Checks PacketReader, BuildHeader and ParseHeader on literal byte strings. The reader tests go
 * through FeedAll, which hands over one byte at a time and counts how many the first packet took,
 * so both the packet and the place where it ended can be compared. The header tests call their
 * functions directly.
 */
#include "transfer/yapp_packet.hpp"

#include <gtest/gtest.h>

namespace toblix::transfer {
namespace {

struct Fed {
  bool complete = false;
  std::size_t used = 0;
  Packet packet;
};

// Stops at the byte that completes a packet and counts that byte too; if none does, used is the
// full length and packet keeps its default value.
Fed FeedAll(std::string_view bytes) {
  PacketReader reader;
  Fed fed;
  for (char c : bytes) {
    ++fed.used;
    if (reader.Feed(static_cast<std::uint8_t>(c))) {
      fed.complete = true;
      fed.packet = reader.Result();
      break;
    }
  }
  return fed;
}

TEST(PacketReaderTest, EveryPacketOfTheProtocol) {
  using std::string_literals::operator""s;
  struct Case {
    std::string bytes;
    PacketType type;
    std::string body;
  };
  // The s suffix keeps zero bytes in the strings. Literals are split where the next character
  // would join the escape: \x04 before b would read as \x04b, and \0 before 12 as the octal \012.
  const Case cases[] = {
      {"\x06\x01"s, PacketType::kRR, ""},
      {"\x06\x02"s, PacketType::kRF, ""},
      {"\x06\x03"s, PacketType::kAF, ""},
      {"\x06\x04"s, PacketType::kAT, ""},
      {"\x06\x05"s, PacketType::kCA, ""},
      {"\x06\x09"s, PacketType::kNone, ""},
      {"\x05\x01"s, PacketType::kSI, ""},
      {"\x05\x02"s, PacketType::kEnq2, ""},
      {"\x05\x07"s, PacketType::kOtherEnq, ""},
      {"\x03\x01"s, PacketType::kEF, ""},
      {"\x03\x02"s, PacketType::kNone, ""},
      {"\x04\x01"s, PacketType::kET, ""},
      {"\x01\x05"
       "a\0"
       "12\0"s,
       PacketType::kHD,
       "a\0"
       "12\0"s},
      {"\x02\x03xyz"s, PacketType::kDT, "xyz"},
      {"\x15\x04"
       "busy"s,
       PacketType::kNR, "busy"},
      {"\x18\x00"s, PacketType::kCN, ""},
      {"\x18\x03"
       "bye"s,
       PacketType::kCN, "bye"},
      {"\x10\x02hi"s, PacketType::kTX, "hi"},
      {"T"s, PacketType::kNone, ""},
      {"\x00"s, PacketType::kNone, ""},
  };
  for (const Case& c : cases) {
    const Fed fed = FeedAll(c.bytes);
    EXPECT_TRUE(fed.complete) << testing::PrintToString(c.bytes);
    // FeedAll stops at completion, so an equal count shows that no earlier byte finished the
    // packet.
    EXPECT_EQ(fed.used, c.bytes.size()) << testing::PrintToString(c.bytes);
    EXPECT_EQ(fed.packet.type, c.type) << testing::PrintToString(c.bytes);
    EXPECT_EQ(fed.packet.Body(), c.body) << testing::PrintToString(c.bytes);
  }
}

TEST(PacketReaderTest, DataOfLengthZeroCarries256Bytes) {
  // The length 2 is given because a plain C string would end at the zero byte. The packet takes 2
  // + 256 = 258 bytes, which leaves "next" unread.
  const std::string bytes = std::string("\x02\x00", 2) + std::string(256, 'd') + "next";
  const Fed fed = FeedAll(bytes);
  EXPECT_EQ(fed.used, 258u);
  EXPECT_EQ(fed.packet.type, PacketType::kDT);
  EXPECT_EQ(fed.packet.length, 256u);
}

TEST(HeaderTest, TheNameSentIsTheLastPartCutToFitTheLengthByte) {
  using namespace std::string_literals;
  EXPECT_EQ(BuildHeader("f.bin", 1000),
            "f.bin\0"
            "1000\0"s);
  EXPECT_EQ(BuildHeader("some/dir/f.bin", 0),
            "f.bin\0"
            "0\0"s);
  // The six digits and two zero bytes take 8 of the 255, so 247 of the 300 n's remain: the name
  // gives way, never the size.
  const std::string header = BuildHeader("d/" + std::string(300, 'n'), 123456);
  EXPECT_EQ(header.size(), 255u);
  EXPECT_EQ(header, std::string(255 - 8, 'n') +
                        "\0"
                        "123456\0"s);
}

TEST(HeaderTest, ReceivedHeadersAsSendersWriteThem) {
  using namespace std::string_literals;
  struct Case {
    std::string body;
    const char* name;
    const char* size;
  };
  // A body without a zero byte is all name, with an empty size.
  const Case cases[] = {
      {"f.bin\0"
       "1000\0"s,
       "f.bin", "1000"},
      {"f.bin\0"
       "1000\0"
       "5A3C7F21\0"s,
       "f.bin", "1000"},  // a date field after the size
      {"f.bin\0"
       "   1000 \0"s,
       "f.bin", "1000"},  // a padded size
      {"C:\\UP\\F.BIN\0"
       "7\0"s,
       "C:\\UP\\F.BIN", "7"},  // a path stays part of the name
      {"f.bin"s, "f.bin", ""},
      {""s, "", ""},
  };
  for (const Case& c : cases) {
    const HeaderFields fields = ParseHeader(c.body);
    EXPECT_EQ(fields.name, c.name);
    EXPECT_EQ(fields.size, c.size);
  }
}

}  // namespace
}  // namespace toblix::transfer
