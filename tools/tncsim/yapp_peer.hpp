// The far station's side of a YAPP binary transfer, for the simulated TNC in transparent
// mode: it sends one given file, or receives files into a folder. A pure state machine like
// the TNC itself: bytes from the host go in, the station's answers collect in an output queue,
// files are read and written only where the caller says (Load, and the folder given).
// It is written apart from Toblix's own engine, so that the two check each other.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "tools/tncsim/output_queue.hpp"

namespace toblix::tncsim {

class YappPeer {
 public:
  enum class Role { kNone, kSender, kReceiver };

  // A sender of contents under name, or a receiver that stores into folder.
  static YappPeer Sender(std::string name, std::string contents);
  static YappPeer Receiver(std::string folder);
  YappPeer() = default;

  Role GetRole() const { return role_; }
  // The TNC has just gone transparent: a sender starts.
  void Start(OutputQueue& out);
  void Byte(unsigned char b, OutputQueue& out);

  // What the receiver has stored, as paths; the last failure to store, if any.
  const std::vector<std::string>& Stored() const { return stored_; }
  const std::string& StoreError() const { return storeError_; }

 private:
  enum class Step { kFirst, kSecond, kLength, kBody };
  void Packet(unsigned char type, unsigned char second, std::string_view body, OutputQueue& out);
  void AsSender(unsigned char type, unsigned char second, OutputQueue& out);
  void AsReceiver(unsigned char type, unsigned char second, std::string_view body,
                  OutputQueue& out);
  void SendData(OutputQueue& out);
  void StoreFile();

  Role role_ = Role::kNone;
  std::string name_;
  std::string contents_;
  std::string folder_;
  // The packet being read.
  Step step_ = Step::kFirst;
  unsigned char type_ = 0;
  std::size_t length_ = 0;
  std::string body_;
  // The receiver's file under way.
  bool receiving_ = false;
  std::string incomingName_;
  std::string incoming_;
  std::vector<std::string> stored_;
  std::string storeError_;
};

}  // namespace toblix::tncsim
