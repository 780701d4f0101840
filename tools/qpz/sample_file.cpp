/*
 * Moves whole files between disk and byte vectors and answers false when a file cannot be read or
 * written. Reads go through ReadFileHead and writes through WriteWholeFile; WriteWav16 builds the
 * complete WAV image in memory before it writes. ReadFailure does not know the earlier error: it
 * tries the path afresh and words what it finds then.
 */
#include "sample_file.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "formats/byte_fields.h"
#include "formats/wav_header.h"
#include "output_file.h"

namespace qpz::tool {

bool ReadFileHead(const std::string& path, size_t limit, std::vector<uint8_t>& head, int64_t& fileBytes) {
  // A folder opens as a stream on some systems and reports no sensible size.
  std::error_code ec;
  if (std::filesystem::is_directory(path, ec)) return false;
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  in.seekg(0, std::ios::end);
  const std::streamoff size = in.tellg();
  if (size < 0) return false;
  in.seekg(0, std::ios::beg);
  fileBytes = size;
  // With SIZE_MAX as the limit the file size alone decides. A 10-byte file read with limit 4 gives
  // 4 bytes in head and 10 in fileBytes.
  head.resize(std::min(limit, static_cast<size_t>(size)));
  in.read(reinterpret_cast<char*>(head.data()), static_cast<std::streamsize>(head.size()));
  return static_cast<bool>(in) || head.empty();
}

bool ReadWholeFile(const std::string& path, std::vector<uint8_t>& bytes) {
  int64_t size = 0;
  return ReadFileHead(path, SIZE_MAX, bytes, size);
}

std::string ReadFailure(const std::string& path) {
  std::error_code ec;
  if (std::filesystem::is_directory(path, ec)) return "it is a folder";
  // Cleared first, so that a value left by an earlier call is not reported; ENOENT stands in when
  // fopen sets none.
  errno = 0;
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) return ErrnoReason(errno ? errno : ENOENT, false);
  std::fclose(f);
  return "read error";
}

bool WriteWholeFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out) return false;
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  // A full disk can show only when the last block is written out at close.
  out.close();
  return !out.fail();
}

bool WriteWav16(const std::string& path, int channels, const std::vector<int16_t>& samples) {
  // Header and data together must fit a signed 32-bit count, which also keeps the cast of the byte
  // count below in range.
  if (samples.size() > (INT32_MAX - kWavHeaderBytes) / 2) return false;
  uint8_t header[kWavHeaderBytes];
  MakeWavHeader(header, channels, static_cast<int32_t>(samples.size() * 2));
  std::vector<uint8_t> bytes(header, header + kWavHeaderBytes);
  bytes.resize(kWavHeaderBytes + samples.size() * 2);
  for (size_t i = 0; i < samples.size(); ++i) {
    StoreLe16(bytes.data() + kWavHeaderBytes + 2 * i, static_cast<uint16_t>(samples[i]));
  }
  return WriteWholeFile(path, bytes);
}

}  // namespace qpz::tool
