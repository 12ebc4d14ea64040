// Feeds arbitrary bytes to the toblix.cfg reader on both display kinds. Beyond not crashing,
// every record that reads must keep the loader's promises and survive a save and a re-read.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "config/settings_file.hpp"

namespace {

using toblix::config::FileForm;
using toblix::config::FormatSettingsFile;
using toblix::config::LoadResult;
using toblix::config::ParseSettings;
using toblix::config::Settings;

void Check(bool condition) {
  if (!condition) __builtin_trap();
}

void ReadOn(std::string_view bytes, bool colourDisplay) {
  Settings s;
  const Settings before = s;
  const LoadResult r = ParseSettings(bytes, colourDisplay, s);
  if (!r.ok) {
    Check(r.errorCode == 106 && r.line >= 1 && s == before);
    return;
  }
  // The fallbacks leave no zero in the fields that have one, and Parity is always usable.
  Check(s.TncType != 0 && s.Port != 0 && s.Baud != 0 && s.Wordsize != 0 && s.Stopbit != 0);
  Check(s.Parity == 'N' || s.Parity == 'O' || s.Parity == 'E');
  if (!colourDisplay) {
    Settings mono = s;
    toblix::config::SetDefaultColours(mono, false);
    Check(mono == s);
  }
  for (FileForm form : {FileForm::kSave, FileForm::kDefault}) {
    Settings back;
    Check(ParseSettings(FormatSettingsFile(s, form), colourDisplay, back).ok);
    Check(back == s);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  ReadOn(bytes, true);
  ReadOn(bytes, false);
  return 0;
}
