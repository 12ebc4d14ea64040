// Feeds arbitrary bytes from the far station to the YAPP packet reader, and the bodies it
// gives to the header parser: no length byte may take a body past its 256 bytes, and every
// packet read must end where the reader said.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "transfer/yapp_packet.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  toblix::transfer::PacketReader reader;
  for (std::size_t i = 0; i < size; ++i) {
    if (!reader.Feed(data[i])) continue;
    const toblix::transfer::Packet& packet = reader.Result();
    if (packet.length > packet.body.size()) std::abort();
    if (packet.type == toblix::transfer::PacketType::kHD) {
      const toblix::transfer::HeaderFields fields = toblix::transfer::ParseHeader(packet.Body());
      if (fields.name.size() > packet.length) std::abort();
    }
    reader.Reset();
  }
  return 0;
}
