// The files every feature reads and writes (the configuration, message buffers, files sent
// and captured, YAPP transfers), as one interface that the platform layer realises on Linux
// and tests replace with an in-memory fake. Every call returns a DOS code (dos_error.hpp):
// 0 for success, never 0 for a failure. Names are paths as the operator typed them, relative
// to the current directory. Only regular files are data files: a folder, a FIFO or a device
// given as one is refused with kAccessDenied and never blocks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

namespace toblix::config {

// An open data file. Closing it (Close, or the destructor when Close was not called) gives
// its descriptor back; a file written to reaches the disk at Close, whose result says whether
// every byte did.
class File {
 public:
  virtual ~File() = default;
  // Reads up to buffer.size() bytes into buffer; `count` is how many came, 0 at end of file.
  virtual int Read(std::span<std::uint8_t> buffer, std::size_t& count) = 0;
  // Writes bytes; `written` is how many of them reached the file, all of them on success and
  // fewer after a fault, so a caller can keep the rest for another try.
  virtual int Write(std::span<const std::uint8_t> bytes, std::size_t& written) = 0;
  int Write(std::span<const std::uint8_t> bytes) {
    std::size_t written = 0;
    return Write(bytes, written);
  }
  // The file's size in bytes now.
  virtual int Size(std::int64_t& size) = 0;
  virtual int Close() = 0;
};

// What a name stands for, as far as the operator needs to be told why it is no data file.
enum class NameKind : std::uint8_t { kNothing, kFile, kFolder, kOther };

class FileSystem {
 public:
  virtual ~FileSystem() = default;
  virtual int OpenForRead(std::string_view name, std::unique_ptr<File>& file) = 0;
  // Creates the file, or empties an existing one, for writing.
  virtual int Create(std::string_view name, std::unique_ptr<File>& file) = 0;
  // Opens for writing at the end, creating the file when it is missing.
  virtual int OpenForAppend(std::string_view name, std::unique_ptr<File>& file) = 0;
  virtual int Delete(std::string_view name) = 0;
  // Replaces the file whole with contents: written beside it and renamed over it, so a
  // failure leaves the old file as it was (and no file of its own behind).
  virtual int ReplaceWhole(std::string_view name, std::string_view contents) = 0;
  virtual bool Exists(std::string_view name) = 0;
  // What the name stands for now, through symbolic links (kOther: a device, a FIFO, a socket).
  virtual NameKind KindOf(std::string_view name) = 0;
  // Reads a whole file (the configuration, a message buffer) into contents.
  virtual int ReadWhole(std::string_view name, std::string& contents) = 0;
};

}  // namespace toblix::config
