// A symbolic link that names the simulated TNC's device at a fixed path, so scripts need not
// read the printed path. The link is removed on exit only while it still points at our device.
#pragma once

#include <string>

namespace toblix::tncsim {

class DeviceLink {
 public:
  DeviceLink() = default;
  ~DeviceLink() { Remove(); }
  DeviceLink(const DeviceLink&) = delete;
  DeviceLink& operator=(const DeviceLink&) = delete;

  // Points linkPath at target, replacing an existing link in one step; anything at linkPath
  // that is not a link is left alone and the call fails with a reason.
  bool Create(const std::string& linkPath, const std::string& target, std::string& error);
  void Remove();

 private:
  std::string linkPath_;
  std::string target_;
};

}  // namespace toblix::tncsim
