#include "transfer/transfer_features.hpp"

#include "transfer/ascii_transfer.hpp"

namespace toblix::transfer {

session::FeatureFactory AsciiTransferFeature(config::FileSystem& files) {
  return [&files](session::SessionContext& context) {
    return std::make_unique<AsciiTransfer>(context, files);
  };
}

}  // namespace toblix::transfer
