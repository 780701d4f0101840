// A named file mapped as one block: read-only, or created at a fixed size and
// mapped read-write. All data passes through the view; nothing is read or
// written with file calls but the zeros a created file starts with.
#pragma once
#include <atomic>
#include <cstdint>
#include <string>

#include "platform/files.h"
#include "platform/mapping.h"

namespace qpz::stretch {

class MappedFile {
 public:
  MappedFile() = default;
  ~MappedFile() { Close(); }
  MappedFile(const MappedFile&) = delete;
  MappedFile& operator=(const MappedFile&) = delete;

  // Maps an existing file read-only, sharing read access with others. Returns
  // the view, or nullptr (then the object holds nothing open).
  void* OpenRead(const std::string& fileName);
  // Creates (or truncates) a file of exactly `bytes` bytes, shared with
  // nobody, with its disk space reserved (and written with zeros when
  // `zeroed`), and maps it read-write. Returns the view, or nullptr (a full
  // disk among the causes), and then no file is left at the name.
  void* Create(const std::string& fileName, int32_t bytes, bool zeroed = true);
  // Writes zeros over the whole file with file calls. A file's pages that
  // writes bring into the system's cache come in large pieces; pages that
  // the first writes through a mapping bring in come one fault at a time,
  // at several times the cost; the mapping's writes then find their pages in
  // place. Not over bytes the view has written, nor beside other calls on
  // this file (they share its position). `written`, when given, follows the
  // bytes written so far. False when a write fails.
  bool WriteZeros(std::atomic<int32_t>* written = nullptr);
  int32_t Size() const { return size_; }
  // Moves the file pointer to `bytes` and ends the file there.
  void SetLength(int32_t bytes);
  // Unmaps the view and closes the mapping; the file stays open.
  void Unmap();
  // Unmaps, closes the mapping and the file.
  void Close();

  const std::string& Name() const { return name_; }
  void* View() const { return view_; }
  bool IsOpen() const { return plat::IsFile(file_); }

 private:
  void* MapWhole(bool writable);

  std::string name_;
  plat::FileHandle file_ = plat::kNoFile;
  plat::MappingHandle mapping_ = plat::kNoMapping;
  void* view_ = nullptr;
  int32_t size_ = 0;
};

}  // namespace qpz::stretch
