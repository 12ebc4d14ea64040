// The file-transfer features as the composition root makes them for each session: ASCII send
// and capture, and the YAPP binary send and receive, all on the one file system given.
#pragma once

#include "base/file_system.hpp"
#include "session/session_feature.hpp"

namespace toblix::transfer {

session::FeatureFactory AsciiTransferFeature(config::FileSystem& files);
session::FeatureFactory BinaryTransferFeature(config::FileSystem& files);

}  // namespace toblix::transfer
