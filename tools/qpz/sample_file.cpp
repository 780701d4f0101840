#include "sample_file.h"

#include <algorithm>
#include <cstdint>
#include <fstream>

#include "formats/byte_fields.h"
#include "formats/wav_header.h"

namespace qpz::tool {

bool ReadFileHead(const std::string& path, size_t limit, std::vector<uint8_t>& head, int64_t& fileBytes) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  in.seekg(0, std::ios::end);
  const std::streamoff size = in.tellg();
  if (size < 0) return false;
  in.seekg(0, std::ios::beg);
  fileBytes = size;
  head.resize(std::min(limit, static_cast<size_t>(size)));
  in.read(reinterpret_cast<char*>(head.data()), static_cast<std::streamsize>(head.size()));
  return static_cast<bool>(in) || head.empty();
}

bool ReadWholeFile(const std::string& path, std::vector<uint8_t>& bytes) {
  int64_t size = 0;
  return ReadFileHead(path, SIZE_MAX, bytes, size);
}

bool WriteWav16(const std::string& path, int channels, const std::vector<int16_t>& samples) {
  if (samples.size() > (INT32_MAX - kWavHeaderBytes) / 2) return false;
  uint8_t header[kWavHeaderBytes];
  MakeWavHeader(header, channels, static_cast<int32_t>(samples.size() * 2));
  std::vector<uint8_t> data(samples.size() * 2);
  for (size_t i = 0; i < samples.size(); ++i) StoreLe16(data.data() + 2 * i, static_cast<uint16_t>(samples[i]));
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out) return false;
  out.write(reinterpret_cast<const char*>(header), kWavHeaderBytes);
  out.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
  return static_cast<bool>(out.flush());
}

}  // namespace qpz::tool
