// KISS framing: escaping on the way out, frame assembly on the way in.
#include "ax25/kiss_codec.hpp"

#include <utility>

namespace toblix::ax25 {

namespace {

void PutEscaped(std::uint8_t byte, std::vector<std::uint8_t>& out) {
  if (byte == kFend) {
    out.push_back(kFesc);
    out.push_back(kTfend);
  } else if (byte == kFesc) {
    out.push_back(kFesc);
    out.push_back(kTfesc);
  } else {
    out.push_back(byte);
  }
}

}  // namespace

std::vector<std::uint8_t> EncodeKiss(int port, KissCommand command,
                                     std::span<const std::uint8_t> payload) {
  std::vector<std::uint8_t> out;
  out.reserve(payload.size() + payload.size() / 8 + 4);
  out.push_back(kFend);
  PutEscaped(static_cast<std::uint8_t>(((port & 0x0F) << 4) | static_cast<int>(command)), out);
  for (std::uint8_t byte : payload)
    PutEscaped(byte, out);
  out.push_back(kFend);
  return out;
}

void KissDecoder::Feed(std::span<const std::uint8_t> bytes, std::vector<KissFrame>& out) {
  for (std::uint8_t byte : bytes) {
    if (byte == kFend) {
      if (inFrame_) Finish(out);
      inFrame_ = true;
      continue;
    }
    if (!inFrame_ || broken_) continue;
    if (escaped_) {
      escaped_ = false;
      if (byte == kTfend) {
        byte = kFend;
      } else if (byte == kTfesc) {
        byte = kFesc;
      } else {
        broken_ = true;
        continue;
      }
    } else if (byte == kFesc) {
      escaped_ = true;
      continue;
    }
    if (frame_.size() == kMaxKissFrame) {
      broken_ = true;
      continue;
    }
    frame_.push_back(byte);
  }
}

void KissDecoder::Finish(std::vector<KissFrame>& out) {
  if (broken_ || escaped_) {
    ++dropped_;
  } else if (!frame_.empty()) {
    KissFrame frame;
    frame.port = frame_[0] >> 4;
    frame.command = static_cast<KissCommand>(frame_[0] & 0x0F);
    frame.payload.assign(frame_.begin() + 1, frame_.end());
    out.push_back(std::move(frame));
  }
  frame_.clear();
  broken_ = false;
  escaped_ = false;
}

}  // namespace toblix::ax25
