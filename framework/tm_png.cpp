// tm_png.cpp: PNG file assembly in memory (signature, IHDR, one IDAT of
// stored deflate blocks, IEND) and the one function that writes it out.
#include "tm_png.h"

#include <algorithm>
#include <cstdio>

#include "tm_csv_file.h"

namespace {

constexpr size_t kMaxStoredBlock = 65535;

void put_be32(std::vector<uint8_t>& out, uint32_t value) {
  out.push_back(uint8_t(value >> 24));
  out.push_back(uint8_t(value >> 16));
  out.push_back(uint8_t(value >> 8));
  out.push_back(uint8_t(value));
}

void put_chunk(std::vector<uint8_t>& out, const char type[4], const std::vector<uint8_t>& data) {
  put_be32(out, uint32_t(data.size()));
  size_t type_at = out.size();
  out.insert(out.end(), type, type + 4);
  out.insert(out.end(), data.begin(), data.end());
  put_be32(out, tm_crc32(out.data() + type_at, 4 + data.size()));
}

// zlib header, stored blocks of at most 65535 bytes, Adler-32 trailer.
std::vector<uint8_t> zlib_stored(const std::vector<uint8_t>& raw) {
  std::vector<uint8_t> out{0x78, 0x01};
  size_t blocks = raw.empty() ? 1 : (raw.size() + kMaxStoredBlock - 1) / kMaxStoredBlock;
  out.reserve(raw.size() + blocks * 5 + 6);
  size_t at = 0;
  for (size_t i = 0; i < blocks; ++i) {
    size_t n = std::min(kMaxStoredBlock, raw.size() - at);
    out.push_back(i + 1 == blocks ? 1 : 0);
    out.push_back(uint8_t(n));
    out.push_back(uint8_t(n >> 8));
    out.push_back(uint8_t(~n));
    out.push_back(uint8_t(~n >> 8));
    out.insert(out.end(), raw.begin() + at, raw.begin() + at + n);
    at += n;
  }
  put_be32(out, tm_adler32(raw.data(), raw.size()));
  return out;
}

}  // namespace

uint32_t tm_crc32(const uint8_t* data, size_t size, uint32_t crc) {
  crc = ~crc;
  for (size_t i = 0; i < size; ++i) {
    crc ^= data[i];
    for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

uint32_t tm_adler32(const uint8_t* data, size_t size) {
  uint32_t a = 1, b = 0;
  for (size_t i = 0; i < size; ++i) {
    a = (a + data[i]) % 65521;
    b = (b + a) % 65521;
  }
  return (b << 16) | a;
}

std::vector<uint8_t> tm_encode_png_rgb(int width, int height, const std::vector<uint8_t>& rgb) {
  std::vector<uint8_t> out{137, 80, 78, 71, 13, 10, 26, 10};

  std::vector<uint8_t> ihdr;
  put_be32(ihdr, uint32_t(width));
  put_be32(ihdr, uint32_t(height));
  ihdr.insert(ihdr.end(), {8, 2, 0, 0, 0});
  put_chunk(out, "IHDR", ihdr);

  size_t row_bytes = size_t(width) * 3;
  std::vector<uint8_t> raw;
  raw.reserve((row_bytes + 1) * size_t(height));
  for (int y = 0; y < height; ++y) {
    raw.push_back(0);  // filter type: none
    auto row = rgb.begin() + std::ptrdiff_t(size_t(y) * row_bytes);
    raw.insert(raw.end(), row, row + std::ptrdiff_t(row_bytes));
  }
  put_chunk(out, "IDAT", zlib_stored(raw));
  put_chunk(out, "IEND", {});
  return out;
}

bool tm_write_png_rgb(const std::string& path, int width, int height,
                      const std::vector<uint8_t>& rgb, std::string& error) {
  if (width <= 0 || height <= 0 || rgb.size() < size_t(width) * size_t(height) * 3) {
    error = "cannot write screenshot " + path;
    return false;
  }
  tm_make_parent_dirs(path);
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) {
    error = "cannot write screenshot " + path;
    return false;
  }
  std::vector<uint8_t> png = tm_encode_png_rgb(width, height, rgb);
  bool written = std::fwrite(png.data(), 1, png.size(), file) == png.size();
  // A short write or a failing close (disk full) must not pass for success.
  if (std::fclose(file) != 0 || !written) {
    error = "cannot write screenshot " + path;
    return false;
  }
  return true;
}
