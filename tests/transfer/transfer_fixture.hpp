// A session's surroundings for the transfer features: the session fixture with an in-memory
// file system, the session's own state and a SessionContext over them.
#pragma once

#include "session/session_feature.hpp"
#include "support/fake_file_system.hpp"
#include "support/session_fixture.hpp"
#include "transfer/transfer_services.hpp"

namespace toblix::transfer {

class TransferTest : public testing::FeatureTest {
 protected:
  TransferTest() { port.OpenPort(1, 9600, 'N', 8, 1); }

  // The text of inside row `row` of a box whose frame starts at column x1, row y1.
  std::string BoxRow(int x1, int y1, int row, int width) const {
    return Row(y1 + row, x1 + 1, x1 + width);
  }

  testing::FakeFileSystem files;
  TransferServices transfer{services, files};
};

}  // namespace toblix::transfer
