// Packets are read byte by byte: ACK, ENQ, ETX and EOT take one more byte; SOH, STX, NAK, CAN
// and DLE take a length byte (0 means 256 for STX) and a body. A received file is written
// under the last part of its header name, never a path from the far end, and only once its
// EOF has come, through a temporary file renamed into place.
#include "tools/tncsim/yapp_peer.hpp"

#include <cstdio>
#include <filesystem>
#include <fstream>

namespace toblix::tncsim {
namespace {

constexpr unsigned char kSoh = 0x01, kStx = 0x02, kEtx = 0x03, kEot = 0x04, kEnq = 0x05,
                        kAck = 0x06, kDle = 0x10, kNak = 0x15, kCan = 0x18;

void Put(OutputQueue& out, unsigned char a, unsigned char b) {
  const char bytes[] = {static_cast<char>(a), static_cast<char>(b)};
  out.Append(std::string_view(bytes, 2));
}

// The name a header gives, without any folder of the sender's (either slash).
std::string SafeName(std::string_view header) {
  std::string_view name = header.substr(0, header.find('\0'));
  const auto slash = name.find_last_of("/\\:");
  if (slash != std::string_view::npos) name.remove_prefix(slash + 1);
  if (name.empty() || name == "." || name == "..") return "received.bin";
  return std::string(name);
}

}  // namespace

YappPeer YappPeer::Sender(std::string name, std::string contents) {
  YappPeer peer;
  peer.role_ = Role::kSender;
  peer.name_ = std::move(name);
  peer.contents_ = std::move(contents);
  return peer;
}

YappPeer YappPeer::Receiver(std::string folder) {
  YappPeer peer;
  peer.role_ = Role::kReceiver;
  peer.folder_ = std::move(folder);
  return peer;
}

void YappPeer::Start(OutputQueue& out) {
  step_ = Step::kFirst;
  receiving_ = false;
  if (role_ == Role::kSender) Put(out, kEnq, 0x01);  // SI
}

void YappPeer::Byte(unsigned char b, OutputQueue& out) {
  switch (step_) {
    case Step::kFirst:
      type_ = b;
      body_.clear();
      if (b == kAck || b == kEnq || b == kEtx || b == kEot) {
        step_ = Step::kSecond;
      } else if (b == kSoh || b == kStx || b == kNak || b == kCan || b == kDle) {
        step_ = Step::kLength;
      }
      return;  // anything else is not a packet: passed over
    case Step::kSecond:
      step_ = Step::kFirst;
      return Packet(type_, b, {}, out);
    case Step::kLength:
      length_ = b == 0 && type_ == kStx ? 256 : b;
      step_ = Step::kBody;
      if (length_ > 0) return;
      step_ = Step::kFirst;
      return Packet(type_, 0, {}, out);
    case Step::kBody:
      body_.push_back(static_cast<char>(b));
      if (body_.size() < length_) return;
      step_ = Step::kFirst;
      return Packet(type_, 0, body_, out);
  }
}

void YappPeer::Packet(unsigned char type, unsigned char second, std::string_view body,
                      OutputQueue& out) {
  if (type == kCan) {
    // A cancel: what was still to go is dropped, and the cancel acknowledged.
    out.Clear();
    receiving_ = false;
    return Put(out, kAck, 0x05);
  }
  if (role_ == Role::kSender) return AsSender(type, second, out);
  if (role_ == Role::kReceiver) AsReceiver(type, second, body, out);
}

void YappPeer::AsSender(unsigned char type, unsigned char second, OutputQueue& out) {
  if (type != kAck) return;
  switch (second) {
    case 0x01: {  // RR: the header
      std::string header = name_;
      header.push_back('\0');
      header += std::to_string(contents_.size());
      header.push_back('\0');
      Put(out, kSoh, static_cast<unsigned char>(header.size()));
      out.Append(header);
      return;
    }
    case 0x02:  // RF: all the data, then EOF
      SendData(out);
      return Put(out, kEtx, 0x01);
    case 0x03:  // AF
      return Put(out, kEot, 0x01);
    default:  // AT, CA: done
      return;
  }
}

void YappPeer::SendData(OutputQueue& out) {
  for (std::size_t at = 0; at < contents_.size(); at += 256) {
    const std::string_view chunk = std::string_view(contents_).substr(at, 256);
    Put(out, kStx, static_cast<unsigned char>(chunk.size() == 256 ? 0 : chunk.size()));
    out.Append(chunk);
  }
}

void YappPeer::AsReceiver(unsigned char type, unsigned char second, std::string_view body,
                          OutputQueue& out) {
  if (type == kEnq && second == 0x01) return Put(out, kAck, 0x01);  // SI: RR
  if (type == kSoh) {
    incomingName_ = SafeName(body);
    incoming_.clear();
    receiving_ = true;
    return Put(out, kAck, 0x02);  // RF
  }
  if (type == kStx && receiving_) {
    incoming_.append(body);
    return;
  }
  if (type == kEtx && second == 0x01 && receiving_) {
    receiving_ = false;
    StoreFile();
    return Put(out, kAck, 0x03);  // AF
  }
  if (type == kEot && second == 0x01) return Put(out, kAck, 0x04);  // AT
}

void YappPeer::StoreFile() {
  const std::filesystem::path target = std::filesystem::path(folder_) / incomingName_;
  const std::filesystem::path temporary = target.string() + ".part";
  {
    std::ofstream file(temporary, std::ios::binary | std::ios::trunc);
    file.write(incoming_.data(), static_cast<std::streamsize>(incoming_.size()));
    if (!file) {
      storeError_ = "cannot write " + temporary.string();
      return;
    }
  }
  std::error_code ec;
  std::filesystem::rename(temporary, target, ec);
  if (ec) {
    storeError_ = "cannot store " + target.string();
    return;
  }
  stored_.push_back(target.string());
}

}  // namespace toblix::tncsim
