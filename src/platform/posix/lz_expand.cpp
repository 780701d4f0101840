// The LZ expansion service over the file service and the SZDD decoder.
#include "platform/lz_expand.h"

#include <cstring>
#include <memory>
#include <mutex>
#include <unordered_map>

#include "platform/files.h"
#include "platform/szdd.h"

namespace qpz::plat {
namespace {

// Opens files that may be SZDD-compressed and reads them as plain bytes. LzOpen looks at the first
// bytes and attaches a decoder only when the signature is there; LzRead then either passes
// straight through to the file or pulls 4096-byte chunks through the decoder. Input left over
// between reads stays in the record, so a file can be read in pieces of any size. LzClose takes
// the record out of the table and closes the file.
struct LzFile {
  FileHandle file = kNoFile;
  std::unique_ptr<SzddDecoder> decoder;  // null: the file is read as it stands
  uint8_t input[4096];
  size_t inputLen = 0;
  size_t inputPos = 0;
  bool inputEnded = false;
};

// The open files; never destroyed, so that a close during process exit
// still finds its table.
struct LzTable {
  std::mutex mutex;
  std::unordered_map<LzHandle, std::unique_ptr<LzFile>> files;
  LzHandle next = 1;
};
LzTable& Table() {
  static LzTable* table = new LzTable;
  return *table;
}

// Alternates between refilling the input and decoding until the request is met, the decoder has
// nothing remaining or the file ends. The result may therefore be short.
int32_t ReadExpanded(LzFile& f, uint8_t* out, int32_t bytes) {
  int32_t total = 0;
  while (total < bytes && f.decoder->Remaining() > 0) {
    if (f.inputPos == f.inputLen) {
      if (f.inputEnded) break;
      const int32_t got = FileRead(f.file, f.input, static_cast<int32_t>(sizeof f.input));
      // Bytes already decoded are handed over first; -1 is returned only when this call has
      // produced nothing.
      if (got < 0) return total > 0 ? total : -1;
      if (got == 0) f.inputEnded = true;
      f.inputLen = static_cast<size_t>(got);
      f.inputPos = 0;
      continue;
    }
    size_t used = 0;
    total += static_cast<int32_t>(f.decoder->Decode(f.input + f.inputPos, f.inputLen - f.inputPos, &used,
                                                    out + total, static_cast<size_t>(bytes - total)));
    f.inputPos += used;
  }
  return total;
}

}  // namespace

LzHandle LzOpen(const char* path) {
  auto f = std::make_unique<LzFile>();
  f->file = FileOpen(path, kAccessRead, kShareRead, Creation::kOpenExisting);
  if (!IsFile(f->file)) return -1;
  uint8_t head[kSzddHeaderBytes];
  const int32_t got = FileRead(f->file, head, static_cast<int32_t>(sizeof head));
  SzddHeader header;
  if (got >= 4 && std::memcmp(head, "SZDD", 4) == 0) {
    if (!ParseSzddHeader(head, static_cast<size_t>(got), &header)) {
      FileClose(f->file);
      return -1;
    }
    // No seek back here: decoding starts right behind the header. A plain file is rewound below,
    // so its first bytes are read again.
    f->decoder = std::make_unique<SzddDecoder>(header.expandedBytes);
  } else if (FileSeek(f->file, 0, SeekFrom::kBegin) != 0) {
    FileClose(f->file);
    return -1;
  }
  LzTable& t = Table();
  std::lock_guard<std::mutex> guard(t.mutex);
  const LzHandle h = t.next;
  // Wraps to 1, so handles stay positive and never equal the -1 of a failed open.
  t.next = t.next == 0x7FFFFFFF ? 1 : t.next + 1;
  t.files[h] = std::move(f);
  return h;
}

int32_t LzRead(LzHandle h, void* buffer, int32_t bytes) {
  LzTable& t = Table();
  // Held during the whole read, so LzClose cannot free the record in use.
  std::lock_guard<std::mutex> guard(t.mutex);
  auto it = t.files.find(h);
  if (it == t.files.end() || buffer == nullptr || bytes < 0) return -1;
  LzFile& f = *it->second;
  if (!f.decoder) return FileRead(f.file, buffer, bytes);
  return ReadExpanded(f, static_cast<uint8_t*>(buffer), bytes);
}

void LzClose(LzHandle h) {
  // Taken out under the lock but closed after it, so a slow close does not hold up other handles.
  std::unique_ptr<LzFile> f;
  {
    LzTable& t = Table();
    std::lock_guard<std::mutex> guard(t.mutex);
    auto it = t.files.find(h);
    if (it == t.files.end()) return;
    f = std::move(it->second);
    t.files.erase(it);
  }
  FileClose(f->file);
}

}  // namespace qpz::plat
