/*
 * Keeps file contents as strings in one map, on which open handles, whole-file calls and the test
 * itself all work directly. Opening, deleting, replacing and reading whole check the fault set for
 * the name first, then folders and missing names; counted faults come last, where a call has them,
 * so a call refused earlier uses up no count. Handles report their opening and closing back to the
 * file system, which must outlive them.
 */
#include "fake_file_system.hpp"

#include <algorithm>

namespace toblix::testing {

namespace dos = config::dos;

// One open file: a cursor over its entry in the map. The entry is looked up on every call, so
// a test that changes or deletes the file meanwhile is seen (a deleted file reads as empty).
class FakeFileSystem::FakeFile : public config::File {
 public:
  FakeFile(FakeFileSystem& fs, std::string name, bool writable, std::size_t position)
      : fs_(fs), name_(std::move(name)), writable_(writable), position_(position) {
    ++fs_.openFiles_;
    fs_.openNames_.insert(name_);
  }
  ~FakeFile() override { Release(); }

  // Reads refused for a closed or writable handle return before NextRead and are not counted; a
  // read at the end is counted and gives code 0 with count 0. With no fault set, ten bytes read
  // through a 4-byte buffer come as 4, 4, 2, then 0.
  int Read(std::span<std::uint8_t> buffer, std::size_t& count) override {
    count = 0;
    if (closed_) return dos::kInvalidHandle;
    if (writable_) return dos::kAccessDenied;
    if (int code = fs_.NextRead()) return code;
    const std::string& bytes = Bytes();
    // Also catches an entry that shrank since the last read, where the subtraction below would
    // wrap around.
    if (position_ >= bytes.size()) return 0;
    count = std::min(buffer.size(), bytes.size() - position_);
    std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(position_), count, buffer.begin());
    position_ += count;
    return 0;
  }

  int Write(std::span<const std::uint8_t> bytes, std::size_t& written) override {
    written = 0;
    if (closed_) return dos::kInvalidHandle;
    if (!writable_) return dos::kAccessDenied;
    if (int code = fs_.NextWrite()) return code;
    // The [] brings back an entry deleted while the handle was open, starting from empty.
    std::string& contents = fs_.files[name_];
    contents.append(bytes.begin(), bytes.end());
    written = bytes.size();
    return 0;
  }

  int Size(std::int64_t& size) override {
    if (closed_) return dos::kInvalidHandle;
    size = static_cast<std::int64_t>(Bytes().size());
    return 0;
  }

  int Close() override {
    if (closed_) return dos::kInvalidHandle;
    // Released before the fault is looked up, so the file is closed even when Close reports an
    // error, and a second Close gives kInvalidHandle.
    Release();
    return writable_ ? FaultFor(fs_.closeFaults_, name_) : 0;
  }

 private:
  const std::string& Bytes() {
    static const std::string kEmpty;
    auto it = fs_.files.find(name_);
    return it == fs_.files.end() ? kEmpty : it->second;
  }
  void Release() {
    if (closed_) return;
    closed_ = true;
    --fs_.openFiles_;
    // Erases one entry through its iterator; erasing by name would drop every open handle of that
    // name and make IsOpen false too early.
    fs_.openNames_.erase(fs_.openNames_.find(name_));
  }

  FakeFileSystem& fs_;
  std::string name_;
  bool writable_;
  std::size_t position_;
  bool closed_ = false;
};

bool FakeFileSystem::IsOpen(std::string_view name) const {
  return openNames_.find(name) != openNames_.end();
}

int FakeFileSystem::FaultFor(const NameFaults& faults, std::string_view name) {
  auto it = faults.find(name);
  return it == faults.end() ? 0 : it->second;
}

int FakeFileSystem::CountedFault(const CountFault& fault, int count) {
  // Zero means no fault is set, as counts start at 1. After five reads, FailRead(6, code) hits the
  // next one, while FailRead(2, code) hits none unless andAfter is set.
  if (fault.nth <= 0) return 0;
  const bool hit = fault.andAfter ? count >= fault.nth : count == fault.nth;
  return hit ? fault.code : 0;
}

int FakeFileSystem::FolderCode(std::string_view name) const {
  // "a/b/c" needs the entry "a/b" alone; "a" is not asked for.
  const std::size_t slash = name.rfind('/');
  if (slash == std::string_view::npos) return 0;
  return folders.contains(name.substr(0, slash)) ? 0 : dos::kPathNotFound;
}

int FakeFileSystem::OpenForRead(std::string_view name, std::unique_ptr<config::File>& file) {
  file.reset();
  if (int code = FaultFor(openFaults_, name)) return code;
  if (folders.contains(name)) return dos::kAccessDenied;
  if (!files.contains(name)) return FolderCode(name) ? dos::kPathNotFound : dos::kFileNotFound;
  file = std::make_unique<FakeFile>(*this, std::string(name), false, 0);
  return 0;
}

int FakeFileSystem::OpenForWrite(std::string_view name, bool truncate,
                                 std::unique_ptr<config::File>& file) {
  file.reset();
  // Create and OpenForAppend share this fault. The checks come before the entry is touched, so a
  // refused Create leaves the old contents whole.
  if (int code = FaultFor(createFaults_, name)) return code;
  if (folders.contains(name)) return dos::kAccessDenied;
  if (int code = FolderCode(name)) return code;
  std::string& contents = files[std::string(name)];
  if (truncate) contents.clear();
  file = std::make_unique<FakeFile>(*this, std::string(name), true, contents.size());
  return 0;
}

int FakeFileSystem::Create(std::string_view name, std::unique_ptr<config::File>& file) {
  return OpenForWrite(name, true, file);
}

int FakeFileSystem::OpenForAppend(std::string_view name, std::unique_ptr<config::File>& file) {
  return OpenForWrite(name, false, file);
}

int FakeFileSystem::Delete(std::string_view name) {
  if (int code = FaultFor(deleteFaults_, name)) return code;
  if (folders.contains(name)) return dos::kAccessDenied;
  auto it = files.find(name);
  if (it == files.end()) return FolderCode(name) ? dos::kPathNotFound : dos::kFileNotFound;
  files.erase(it);
  return 0;
}

int FakeFileSystem::ReplaceWhole(std::string_view name, std::string_view contents) {
  if (int code = FaultFor(replaceFaults_, name)) return code;
  if (folders.contains(name)) return dos::kAccessDenied;
  if (int code = FolderCode(name)) return code;
  if (int code = NextWrite()) return code;
  files[std::string(name)] = std::string(contents);
  return 0;
}

bool FakeFileSystem::Exists(std::string_view name) {
  return files.contains(name);
}

config::NameKind FakeFileSystem::KindOf(std::string_view name) {
  // An entry in kinds wins over folders and files, but it is read only here: opening such a name
  // still goes by the other two.
  if (auto it = kinds.find(name); it != kinds.end()) return it->second;
  if (folders.contains(name)) return config::NameKind::kFolder;
  return files.contains(name) ? config::NameKind::kFile : config::NameKind::kNothing;
}

int FakeFileSystem::ReadWhole(std::string_view name, std::string& contents) {
  contents.clear();
  // Shares the FailOpen faults with OpenForRead, and the read count below with File::Read.
  if (int code = FaultFor(openFaults_, name)) return code;
  if (folders.contains(name)) return dos::kAccessDenied;
  auto it = files.find(name);
  if (it == files.end()) return FolderCode(name) ? dos::kPathNotFound : dos::kFileNotFound;
  if (int code = NextRead()) return code;
  contents = it->second;
  return 0;
}

}  // namespace toblix::testing
