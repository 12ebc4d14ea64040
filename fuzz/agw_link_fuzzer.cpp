// Feeds arbitrary AGW server bytes to the AGW link with the built-in TNC on it, after a
// greeting and a connect so that data and connection events are reached, split where the
// input's first byte says, and checks that the split changes nothing the session or the
// server is given.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "agw/agw_frame.hpp"
#include "agw/agw_link.hpp"
#include "builtin_tnc/builtin_tnc.hpp"

namespace {

class StillClock : public toblix::TimeSource {
 public:
  toblix::Millis Now() override { return 1000; }
  toblix::CalendarTime LocalTime() override { return {}; }
};

struct Run {
  std::string session;
  std::vector<std::uint8_t> server;
};

void Serve(toblix::agw::AgwLink& link, char kind, const char* from,
           std::vector<std::uint8_t> data) {
  std::vector<std::uint8_t> bytes;
  toblix::agw::AppendAgwFrame({0, kind, 0, from, "N0CALL", std::move(data)}, bytes);
  link.Feed(bytes);
}

Run Feed(std::span<const std::uint8_t> stream, std::size_t cut, bool monitor) {
  StillClock clock;
  toblix::agw::AgwLink link;
  link.Start({"N0CALL", 0});
  Serve(link, 'R', "", {1, 0, 0, 0, 6, 0, 0, 0});
  Serve(link, 'X', "N0CALL", {1});
  toblix::builtin_tnc::BuiltinTnc tnc(link, clock, {"N0CALL", 0});
  const std::string commands = monitor ? "mon on\r" : "c k1abc\r";
  tnc.FromSession({reinterpret_cast<const std::uint8_t*>(commands.data()), commands.size()});
  if (!monitor) Serve(link, 'C', "K1ABC", {});
  link.Feed(stream.first(cut));
  link.Feed(stream.subspan(cut));
  tnc.Poll();
  return {tnc.Output(), link.Output()};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::span<const std::uint8_t> stream(data + 1, size - 1);
  const std::size_t cut = data[0] % size < stream.size() ? data[0] % size : stream.size();
  for (const bool monitor : {false, true}) {
    const Run whole = Feed(stream, 0, monitor);
    const Run split = Feed(stream, cut, monitor);
    if (whole.session != split.session || whole.server != split.server) __builtin_trap();
  }
  return 0;
}
