/*
 * Turns incoming bytes into YAPP packets and builds and parses the header body. Feed keeps its
 * place between calls: the first byte leads either to a second type byte or to a length byte, and
 * the length to that many body bytes. When Feed returns true the packet has ended, recognised or
 * not, and the reader must be Reset before the next byte, since it doesn't go back to the first
 * step itself.
 */
#include "transfer/yapp_packet.hpp"

#include <algorithm>

namespace toblix::transfer {

namespace {

PacketType AckType(std::uint8_t b) {
  switch (b) {
    case 0x01:
      return PacketType::kRR;
    case 0x02:
      return PacketType::kRF;
    case 0x03:
      return PacketType::kAF;
    case 0x04:
      return PacketType::kAT;
    case 0x05:
      return PacketType::kCA;
    default:
      return PacketType::kNone;
  }
}

// Unlike AckType, an unlisted second byte still gives a type of its own here, not kNone.
PacketType EnqType(std::uint8_t b) {
  switch (b) {
    case 0x01:
      return PacketType::kSI;
    case 0x02:
      return PacketType::kEnq2;
    default:
      return PacketType::kOtherEnq;
  }
}

// The packets that carry a length byte and a body.
PacketType BodyType(std::uint8_t first) {
  switch (first) {
    case yapp::kSoh:
      return PacketType::kHD;
    case yapp::kStx:
      return PacketType::kDT;
    case yapp::kNak:
      return PacketType::kNR;
    case yapp::kCan:
      return PacketType::kCN;
    case yapp::kDle:
      return PacketType::kTX;
    default:
      return PacketType::kNone;
  }
}

}  // namespace

bool PacketReader::Feed(std::uint8_t b) {
  switch (step_) {
    case Step::kFirst:
      first_ = b;
      if (b == yapp::kAck || b == yapp::kEnq || b == yapp::kEtx || b == yapp::kEot) {
        step_ = Step::kSecond;
        return false;
      }
      packet_.type = BodyType(b);
      // An unknown first byte ends the packet at once, so the bytes after it aren't taken for a
      // length and a body.
      if (packet_.type == PacketType::kNone) return true;
      step_ = Step::kLength;
      return false;
    case Step::kSecond:
      return Second(b);
    case Step::kLength:
      // A data packet of length 0 carries 256 bytes.
      expected_ = b == 0 && packet_.type == PacketType::kDT ? yapp::kMaxData : b;
      step_ = Step::kBody;
      // A zero length must end here, as in CN (18 00): one body byte would make the length 1,
      // which could never equal 0.
      return expected_ == 0;
    case Step::kBody:
      packet_.body[packet_.length++] = b;
      return packet_.length == expected_;
  }
  return true;
}

bool PacketReader::Second(std::uint8_t b) {
  switch (first_) {
    case yapp::kAck:
      packet_.type = AckType(b);
      break;
    case yapp::kEnq:
      packet_.type = EnqType(b);
      break;
    case yapp::kEtx:
      packet_.type = b == 0x01 ? PacketType::kEF : PacketType::kNone;
      break;
    default:  // kEot
      packet_.type = b == 0x01 ? PacketType::kET : PacketType::kNone;
      break;
  }
  return true;
}

std::string BuildHeader(std::string_view path, std::int64_t size) {
  const std::size_t slash = path.find_last_of('/');
  std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  const std::string digits = std::to_string(size);
  // The 2 is for the NULs: a size of 1000 leaves 255 - 4 - 2 = 249 characters for the name.
  const std::size_t room = yapp::kMaxHeader - digits.size() - 2;
  return HeaderText(name.substr(0, std::min(name.size(), room)), digits);
}

std::string HeaderText(std::string_view name, std::string_view size) {
  std::string header(name);
  header.push_back('\0');
  header += size;
  header.push_back('\0');
  return header;
}

HeaderFields ParseHeader(std::string_view body) {
  HeaderFields fields;
  // Without a NUL the whole body is the name and the size stays empty.
  const std::size_t nameEnd = std::min(body.find('\0'), body.size());
  fields.name = body.substr(0, nameEnd);
  if (nameEnd < body.size()) {
    std::string_view rest = body.substr(nameEnd + 1);
    rest = rest.substr(0, std::min(rest.find('\0'), rest.size()));
    const std::size_t first = rest.find_first_not_of(' ');
    if (first != std::string_view::npos) {
      rest = rest.substr(first);
      // A non-blank was found above, so this search can't fail.
      rest = rest.substr(0, rest.find_last_not_of(' ') + 1);
      fields.size = rest;
    }
  }
  return fields;
}

}  // namespace toblix::transfer
