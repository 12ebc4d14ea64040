/*
 * Gives two factories, each of which makes a new transfer object whenever it is called with a
 * session context.
 */
#include "transfer/transfer_features.hpp"

#include "transfer/ascii_transfer.hpp"
#include "transfer/binary_transfer.hpp"

namespace toblix::transfer {

session::FeatureFactory AsciiTransferFeature(config::FileSystem& files) {
  // Holds files by reference, so the file system must outlive the factory.
  return [&files](session::SessionContext& context) {
    return std::make_unique<AsciiTransfer>(context, files);
  };
}

session::FeatureFactory BinaryTransferFeature(config::FileSystem& files) {
  return [&files](session::SessionContext& context) {
    return std::make_unique<BinaryTransfer>(context, files);
  };
}

}  // namespace toblix::transfer
