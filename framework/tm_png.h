// tm_png.h: a self-contained PNG encoder for 8-bit RGB and RGBA pictures. The
// image data goes into stored (uncompressed) deflate blocks, which every reader
// accepts. One encoder makes the file row by row, so a large picture can be
// written without ever being held whole, byte for byte as if it were.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

// Encodes one picture into `sink`: the signature, IHDR and the IDAT frame at
// once, each row as it is added, the trailers at finish().
class TmPngEncoder {
 public:
  using Sink = std::function<void(const uint8_t* bytes, size_t size)>;
  // `channels` bytes per pixel: 3 (red, green, blue) or 4 (and alpha).
  TmPngEncoder(int width, int height, int channels, Sink sink);
  // One row, width x channels bytes; rows go top to bottom, `height` of them.
  void add_row(const uint8_t* row);
  // After the last row: the zlib trailer, IDAT's CRC and IEND.
  void finish();

 private:
  void image_data(const uint8_t* bytes, size_t size);  // through the stored blocks
  void idat_bytes(const uint8_t* bytes, size_t size);  // counted into IDAT's CRC
  void start_block();

  Sink sink_;
  size_t row_bytes_;
  uint64_t data_left_;       // image data bytes not yet added
  size_t block_left_ = 0;    // room left in the current stored block
  bool block_started_ = false;
  uint32_t crc_ = 0;         // over IDAT's type and data so far
  uint32_t adler_ = 1;       // over the image data so far
};

// A PNG file written row by row as it is encoded.
class TmPngFile {
 public:
  TmPngFile() = default;
  ~TmPngFile();
  TmPngFile(const TmPngFile&) = delete;
  TmPngFile& operator=(const TmPngFile&) = delete;

  // Creates the missing parent directories and the file, and starts the
  // picture. On failure returns false with the reason in `error`.
  bool open(const std::string& path, int width, int height, int channels, std::string& error);
  // After a successful open: the next row, as TmPngEncoder::add_row takes it.
  void add_row(const uint8_t* row);
  // Finishes and closes the file; false with the reason when any write failed.
  bool close(std::string& error);

 private:
  std::string path_;
  std::FILE* file_ = nullptr;
  bool written_ = true;  // every write so far was complete
  std::unique_ptr<TmPngEncoder> encoder_;
};

// The whole PNG file for a width x height picture whose rows (top to bottom,
// 3 bytes per pixel: red, green, blue; or 4 with alpha) fill the buffer;
// empty when the buffer is too short.
std::vector<uint8_t> tm_encode_png_rgb(int width, int height, const std::vector<uint8_t>& rgb);
std::vector<uint8_t> tm_encode_png_rgba(int width, int height, const std::vector<uint8_t>& rgba);

// Encodes the picture and writes it to `path`, creating missing parent
// directories first. On failure returns false with the reason in `error`.
bool tm_write_png_rgb(const std::string& path, int width, int height,
                      const std::vector<uint8_t>& rgb, std::string& error);
bool tm_write_png_rgba(const std::string& path, int width, int height,
                       const std::vector<uint8_t>& rgba, std::string& error);

// CRC-32 of the PNG and zlib standards, continuing `crc`.
uint32_t tm_crc32(const uint8_t* data, size_t size, uint32_t crc = 0);
// Adler-32 of zlib, continuing `adler`.
uint32_t tm_adler32(const uint8_t* data, size_t size, uint32_t adler = 1);
