// An in-memory file system for tests: files are byte strings in a map keyed by the name as
// given, folders are a set of names ("a/b" needs folder "a"; a name without a folder is in the
// current directory, which always exists). Faults are injected by call count or by name, each
// with the DOS code the caller is to see, so every disk-fault path can be driven without a
// faulty disk. Files written show their bytes in the map at once.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "base/file_system.hpp"
#include "config/dos_error.hpp"

namespace toblix::testing {

class FakeFileSystem : public config::FileSystem {
 public:
  std::map<std::string, std::string, std::less<>> files;
  std::set<std::string, std::less<>> folders;
  std::map<std::string, config::NameKind, std::less<>> kinds;

  // The nth read (File::Read or ReadWhole, counted from 1 over every file since the fake was
  // made) fails with code; with `andAfter`, every later one fails too.
  void FailRead(int nth, int code, bool andAfter = false) { readFault_ = {nth, code, andAfter}; }
  // The same for writes (File::Write, ReplaceWhole).
  void FailWrite(int nth, int code, bool andAfter = false) { writeFault_ = {nth, code, andAfter}; }
  // One operation on one name fails with code, every time it is tried.
  void FailOpen(std::string_view name, int code) { openFaults_[std::string(name)] = code; }
  void FailCreate(std::string_view name, int code) { createFaults_[std::string(name)] = code; }
  void FailDelete(std::string_view name, int code) { deleteFaults_[std::string(name)] = code; }
  void FailReplace(std::string_view name, int code) { replaceFaults_[std::string(name)] = code; }
  void FailClose(std::string_view name, int code) { closeFaults_[std::string(name)] = code; }

  int Reads() const { return reads_; }
  int Writes() const { return writes_; }
  // Files opened and not yet closed (a teardown must leave none).
  int OpenFiles() const { return openFiles_; }
  bool IsOpen(std::string_view name) const;

  int OpenForRead(std::string_view name, std::unique_ptr<config::File>& file) override;
  int Create(std::string_view name, std::unique_ptr<config::File>& file) override;
  int OpenForAppend(std::string_view name, std::unique_ptr<config::File>& file) override;
  int Delete(std::string_view name) override;
  int ReplaceWhole(std::string_view name, std::string_view contents) override;
  bool Exists(std::string_view name) override;
  // A file, a folder of `folders`, or what `kinds` says (a device, a FIFO).
  config::NameKind KindOf(std::string_view name) override;
  int ReadWhole(std::string_view name, std::string& contents) override;

 private:
  class FakeFile;
  struct CountFault {
    int nth = 0;
    int code = 0;
    bool andAfter = false;
  };
  using NameFaults = std::map<std::string, int, std::less<>>;

  static int FaultFor(const NameFaults& faults, std::string_view name);
  static int CountedFault(const CountFault& fault, int count);
  // 0 when the name's folder exists, else "path not found".
  int FolderCode(std::string_view name) const;
  int NextRead() { return CountedFault(readFault_, ++reads_); }
  int NextWrite() { return CountedFault(writeFault_, ++writes_); }
  int OpenForWrite(std::string_view name, bool truncate, std::unique_ptr<config::File>& file);

  CountFault readFault_;
  CountFault writeFault_;
  NameFaults openFaults_, createFaults_, deleteFaults_, replaceFaults_, closeFaults_;
  int reads_ = 0;
  int writes_ = 0;
  int openFiles_ = 0;
  std::multiset<std::string, std::less<>> openNames_;
};

}  // namespace toblix::testing
