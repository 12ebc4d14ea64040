// Reading and writing toblix.cfg. The reader walks the bytes once with the same rules for every
// value (blank bytes before a number skipped, the rest of a line skipped after it, 0x1A ends the
// data); the writers always replace the whole file, which the file system does atomically.
#include "config/settings_file.hpp"

#include <cstdint>
#include <memory>

namespace toblix::config {
namespace {

constexpr char kEndOfData = '\x1A';
// More than any toblix.cfg can sensibly hold; a name that leads to an endless source (a device,
// say) is read only this far.
constexpr std::size_t kMaxFileBytes = std::size_t{1} << 20;

// Lines 1 to 6, in file order.
constexpr std::string_view kSerialTags[] = {"{TNC Type}", "{Port}",     "{Baud}",
                                            "{Parity}",   "{Wordsize}", "{Stopbit}"};

struct ByteField {
  std::uint8_t Settings::*field;
  std::string_view saveTag;
  std::string_view defaultTag;
};

// Lines 7 to 27, in file order.
constexpr ByteField kByteFields[] = {
    {&Settings::BackgroundColour, "{BackgroundColour}", "{BackgroundColour}"},
    {&Settings::ReceiveTextColour, "{ReceiveTextColour}", "{ReceiveTextColour}"},
    {&Settings::TransmitTextColour, "{TransmitTextColour}", "{TransmitTextColour}"},
    {&Settings::HighLightTextColour, "{HighLightTextColour}", "{HighLightTextColour}"},
    {&Settings::MenuBackgroundColour, "{MenuBackgroundColour}", "{MenuBackGroundColour}"},
    {&Settings::HighLight, "{HighLight}", "{HighLight}"},
    {&Settings::MenText, "{MenText}", "{MenText}"},
    {&Settings::MenuBoxColour, "{MenuBoxColour}", "{MenuBoxColour}"},
    {&Settings::Seperator, "{Seperator}", "{Seperator}"},
    {&Settings::NonSelectableColour, "{NonSelectableColour}", "{NoSelectColour}"},
    {&Settings::SelectedItemBackground, "{SelectedItemBackground}", "{SelectedItemBackground}"},
    {&Settings::SelectedItemTextColour, "{SelectedItemTextColour}", "{SelectedItemTextColour}"},
    {&Settings::IndicatorTextColour, "{IndicatorTextColour}", "{IndicatorTextColour}"},
    {&Settings::PromptBoxColour, "{PromptBoxColour}", "{PromptBoxColour}"},
    {&Settings::PromptTextColour, "{PromptTextColour}", "{PromptTextColour}"},
    {&Settings::PromptHighLightColour, "{PromptHighLightColour}", "{PromptHighLightColour}"},
    {&Settings::ErrorBoxColour, "{ErrorBoxColour}", "{ErrorBoxColour}"},
    {&Settings::ErrorTextColour, "{ErrorTextColour}", "{ErrorTextColour}"},
    {&Settings::LineFeed, "{LineFeed}", "{LineFeed}"},
    {&Settings::PaperSize, "{PaperSize}", "{PaperSize}"},
    {&Settings::LinesPerPage, "{LinesPerPage}", "{LinesPerPage}"},
};

// ---- Reading values -------------------------------------------------------------------------

bool IsBlank(char c) {
  return static_cast<unsigned char>(c) <= 0x20;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// "$" and hexadecimal digits, up to 32 bits; the bits are the value, so "$FFFFFFFF" is -1.
bool ParseHex(std::string_view digits, std::int32_t& value) {
  if (digits.empty()) return false;
  std::uint64_t magnitude = 0;
  for (char c : digits) {
    int digit = HexDigit(c);
    if (digit < 0) return false;
    magnitude = magnitude * 16 + static_cast<std::uint64_t>(digit);
    if (magnitude > 0xFFFFFFFFu) return false;
  }
  value = static_cast<std::int32_t>(static_cast<std::uint32_t>(magnitude));
  return true;
}

// An optional sign and decimal digits, within the 32-bit signed range.
bool ParseDecimal(std::string_view run, std::int32_t& value) {
  bool negative = false;
  if (!run.empty() && (run.front() == '+' || run.front() == '-')) {
    negative = run.front() == '-';
    run.remove_prefix(1);
  }
  if (run.empty()) return false;
  const std::uint64_t limit = negative ? 2147483648u : 2147483647u;
  std::uint64_t magnitude = 0;
  for (char c : run) {
    if (c < '0' || c > '9') return false;
    magnitude = magnitude * 10 + static_cast<std::uint64_t>(c - '0');
    if (magnitude > limit) return false;
  }
  const auto signedMagnitude = static_cast<std::int64_t>(magnitude);
  value = static_cast<std::int32_t>(negative ? -signedMagnitude : signedMagnitude);
  return true;
}

bool ParseInteger(std::string_view run, std::int32_t& value) {
  if (!run.empty() && run.front() == '$') return ParseHex(run.substr(1), value);
  return ParseDecimal(run, value);
}

// A value keeps the low bits that fit its field, as a 16-bit or 8-bit store would.
std::int16_t ToWord(std::int32_t value) {
  return static_cast<std::int16_t>(static_cast<std::uint16_t>(static_cast<std::uint32_t>(value)));
}
std::uint8_t ToByte(std::int32_t value) {
  return static_cast<std::uint8_t>(static_cast<std::uint32_t>(value));
}

// A line ends at CR (with an LF that follows it at once) or at an LF on its own, so files
// saved by Linux editors read as fully as DOS ones; an LF straight after a CR is never a line
// end by itself, which keeps CR LF files reading exactly as with CR alone.
class ValueReader {
 public:
  explicit ValueReader(std::string_view bytes) : data_(bytes.substr(0, bytes.find(kEndOfData))) {}

  // The next number, or 0 when the data ends first. False when the run is not an integer.
  bool ReadNumber(std::int32_t& value) {
    while (pos_ < data_.size() && IsBlank(data_[pos_]))
      ++pos_;
    runStart_ = pos_;
    while (pos_ < data_.size() && !IsBlank(data_[pos_]))
      ++pos_;
    if (pos_ == runStart_) {
      value = 0;
      return true;
    }
    return ParseInteger(data_.substr(runStart_, pos_ - runStart_), value);
  }

  // The next byte as it is, whatever it is; the end-of-data byte when there is none.
  char ReadChar() { return pos_ < data_.size() ? data_[pos_++] : kEndOfData; }

  void SkipLine() {
    while (pos_ < data_.size()) {
      const char c = data_[pos_++];
      if (c == '\r') {
        if (pos_ < data_.size() && data_[pos_] == '\n') ++pos_;
        return;
      }
      if (c == '\n' && !FollowsCr(pos_ - 1)) return;
    }
  }

  // The 1-based line of the file on which the last number began.
  int LineOfLastNumber() const {
    int line = 1;
    for (std::size_t i = 0; i < runStart_; ++i) {
      if (data_[i] == '\r' || (data_[i] == '\n' && !FollowsCr(i))) ++line;
    }
    return line;
  }

 private:
  bool FollowsCr(std::size_t i) const { return i > 0 && data_[i - 1] == '\r'; }

  std::string_view data_;
  std::size_t pos_ = 0;
  std::size_t runStart_ = 0;
};

LoadResult InvalidNumber(const ValueReader& reader) {
  LoadResult result;
  result.ok = false;
  result.errorCode = dos::kInvalidNumericFormat;
  result.line = reader.LineOfLastNumber();
  return result;
}

// Reads one 16-bit value and its line; a stored 0 becomes the fallback.
bool ReadWord(ValueReader& reader, std::int16_t& field, std::int16_t fallback) {
  std::int32_t value = 0;
  if (!reader.ReadNumber(value)) return false;
  reader.SkipLine();
  field = ToWord(value);
  if (field == 0) field = fallback;
  return true;
}

char ReadParity(ValueReader& reader) {
  const char c = reader.ReadChar();
  reader.SkipLine();
  return (c == 'N' || c == 'O' || c == 'E') ? c : 'N';
}

// ---- Files ----------------------------------------------------------------------------------

// Reads the whole file (up to kMaxFileBytes): 0 or the DOS code of the failure.
int ReadFileBytes(FileSystem& files, std::string_view name, std::string& bytes) {
  std::unique_ptr<File> file;
  if (const int code = files.OpenForRead(name, file)) return code;
  std::uint8_t buffer[4096];
  while (bytes.size() < kMaxFileBytes) {
    std::size_t count = 0;
    if (const int code = file->Read(buffer, count)) return code;
    if (count == 0) break;
    bytes.append(reinterpret_cast<const char*>(buffer), count);
  }
  if (bytes.size() > kMaxFileBytes) bytes.resize(kMaxFileBytes);
  return file->Close();
}

LoadResult Failure(int code, IoDirection direction) {
  LoadResult result;
  result.ok = false;
  result.errorCode = code;
  result.direction = direction;
  return result;
}

}  // namespace

LoadResult ParseSettings(std::string_view bytes, bool colourDisplay, Settings& out) {
  ValueReader reader(bytes);
  Settings s;
  if (!ReadWord(reader, s.TncType, 1)) return InvalidNumber(reader);
  if (!ReadWord(reader, s.Port, 1)) return InvalidNumber(reader);
  if (!ReadWord(reader, s.Baud, 1200)) return InvalidNumber(reader);
  s.Parity = ReadParity(reader);
  if (!ReadWord(reader, s.Wordsize, 8)) return InvalidNumber(reader);
  if (!ReadWord(reader, s.Stopbit, 1)) return InvalidNumber(reader);
  if (colourDisplay) {
    // Every colour and printer value is taken as read, 0 included (Black, or Off).
    for (const ByteField& f : kByteFields) {
      std::int32_t value = 0;
      if (!reader.ReadNumber(value)) return InvalidNumber(reader);
      reader.SkipLine();
      s.*f.field = ToByte(value);
    }
  } else {
    // A monochrome display cannot show the colours, so the file's are not even looked at.
    SetDefaultColours(s, false);
  }
  out = s;
  return {};
}

std::string FormatSettingsFile(const Settings& s, FileForm form) {
  const std::string serialValues[] = {std::to_string(s.TncType),  std::to_string(s.Port),
                                      std::to_string(s.Baud),     std::string(1, s.Parity),
                                      std::to_string(s.Wordsize), std::to_string(s.Stopbit)};
  std::string text;
  auto line = [&text](std::string_view value, std::string_view tag) {
    text.append(value).append("\t").append(tag).append("\r\n");
  };
  for (std::size_t i = 0; i < std::size(kSerialTags); ++i)
    line(serialValues[i], kSerialTags[i]);
  for (const ByteField& f : kByteFields) {
    line(std::to_string(s.*f.field), form == FileForm::kSave ? f.saveTag : f.defaultTag);
  }
  return text;
}

LoadResult WriteDefaultSettingsFile(FileSystem& files, std::string_view name, bool colourDisplay) {
  std::unique_ptr<File> probe;
  const int openCode = files.OpenForRead(name, probe);
  if (openCode == 0) return {};
  // Only a file that is not there is written; one that exists but will not open is the
  // operator's, and is never replaced by the defaults.
  if (openCode != dos::kFileNotFound && openCode != dos::kPathNotFound) {
    return Failure(openCode, IoDirection::kRead);
  }
  const std::string text = FormatSettingsFile(DefaultSettings(colourDisplay), FileForm::kDefault);
  if (const int code = files.ReplaceWhole(name, text)) return Failure(code, IoDirection::kWrite);
  return {};
}

LoadResult LoadSettings(FileSystem& files, std::string_view name, bool colourDisplay,
                        Settings& out) {
  LoadResult created = WriteDefaultSettingsFile(files, name, colourDisplay);
  if (!created.ok) return created;
  std::string bytes;
  if (const int code = ReadFileBytes(files, name, bytes)) return Failure(code, IoDirection::kRead);
  return ParseSettings(bytes, colourDisplay, out);
}

bool SaveSettings(FileSystem& files, std::string_view name, const Settings& settings) {
  // A missing file needs no default form first: the replacement creates it whole.
  return files.ReplaceWhole(name, FormatSettingsFile(settings, FileForm::kSave)) == 0;
}

std::string FormatRuntimeError(const LoadResult& result, std::string_view name) {
  std::string text = "Runtime error " + std::to_string(result.errorCode);
  text += result.direction == IoDirection::kWrite ? " creating " : " reading ";
  text += name;
  text += ": ";
  if (result.errorCode == dos::kInvalidNumericFormat) {
    text += "invalid number on line " + std::to_string(result.line);
  } else {
    text += DosErrorText(result.errorCode);
  }
  return text;
}

}  // namespace toblix::config
