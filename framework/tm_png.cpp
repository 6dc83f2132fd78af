// tm_png.cpp: the row-by-row PNG encoder (signature, IHDR, one IDAT of stored
// deflate blocks, IEND), its memory and file sinks, and the checksums.
#include "tm_png.h"

#include <algorithm>

#include "tm_csv_file.h"

namespace {

// A stored block gives its length in 16 bits, so this is the most that one block can carry.
constexpr size_t kMaxStoredBlock = 65535;

void put_be32(uint8_t* out, uint32_t value) {
  out[0] = uint8_t(value >> 24);
  out[1] = uint8_t(value >> 16);
  out[2] = uint8_t(value >> 8);
  out[3] = uint8_t(value);
}

// A whole chunk whose data is at hand (IHDR, IEND).
void put_chunk(const TmPngEncoder::Sink& sink, const char type[4], const uint8_t* data,
               size_t size) {
  uint8_t frame[8];
  put_be32(frame, uint32_t(size));
  std::copy(type, type + 4, frame + 4);
  sink(frame, 8);
  if (size > 0) sink(data, size);
  uint8_t crc[4];
  // The CRC covers the type and the data but not the length, so it starts at frame + 4 and is then
  // continued over the data. For IEND the size is 0 and the null pointer is never read.
  put_be32(crc, tm_crc32(data, size, tm_crc32(frame + 4, 4)));
  sink(crc, 4);
}

using Buffer = std::vector<uint8_t>;

// The signs are checked first because a negative size cast to size_t would become huge. A zero
// width or height passes even with an empty buffer, and surplus bytes are ignored.
bool complete(int width, int height, int channels, const Buffer& pixels) {
  return width >= 0 && height >= 0 &&
         pixels.size() >= size_t(width) * size_t(height) * size_t(channels);
}

// Every row of a complete buffer, in order.
template <typename Target>
void add_rows(Target& target, int width, int height, int channels, const Buffer& pixels) {
  const size_t row_bytes = size_t(width) * size_t(channels);
  for (int y = 0; y < height; ++y) target.add_row(pixels.data() + size_t(y) * row_bytes);
}

Buffer encode(int width, int height, int channels, const Buffer& pixels) {
  Buffer out;
  if (!complete(width, height, channels, pixels)) return out;
  out.reserve((size_t(width) * size_t(channels) + 1) * size_t(height) + 64);
  TmPngEncoder encoder(width, height, channels, [&out](const uint8_t* bytes, size_t size) {
    out.insert(out.end(), bytes, bytes + size);
  });
  add_rows(encoder, width, height, channels, pixels);
  encoder.finish();
  return out;
}

bool write(const std::string& path, int width, int height, int channels, const Buffer& pixels,
           std::string& error) {
  // Unlike encode, this refuses an empty picture. The check comes before open, so a bad picture
  // neither creates nor truncates a file.
  if (width <= 0 || height <= 0 || !complete(width, height, channels, pixels)) {
    error = "cannot write screenshot " + path;
    return false;
  }
  TmPngFile file;
  if (!file.open(path, width, height, channels, error)) return false;
  // add_row reports nothing; a failed write is remembered in the file object and comes out of
  // close.
  add_rows(file, width, height, channels, pixels);
  return file.close(error);
}

}  // namespace

TmPngEncoder::TmPngEncoder(int width, int height, int channels, Sink sink)
    : sink_(std::move(sink)),
      row_bytes_(size_t(std::max(width, 0)) * size_t(channels)),
      data_left_(uint64_t(row_bytes_ + 1) * uint64_t(std::max(height, 0))) {
  static const uint8_t kSignature[8] = {137, 80, 78, 71, 13, 10, 26, 10};
  sink_(kSignature, 8);

  uint8_t ihdr[13];
  put_be32(ihdr, uint32_t(width));
  put_be32(ihdr + 4, uint32_t(height));
  const uint8_t colour_type = channels == 4 ? 6 : 2;  // truecolour, with alpha for 4
  const uint8_t rest[5] = {8, colour_type, 0, 0, 0};
  std::copy(rest, rest + 5, ihdr + 8);
  put_chunk(sink_, "IHDR", ihdr, sizeof ihdr);

  // IDAT's length is known before its data: zlib header, the image data, a
  // 5-byte head per stored block (at least one) and the Adler-32 trailer.
  const uint64_t blocks = data_left_ == 0 ? 1 : (data_left_ + kMaxStoredBlock - 1) / kMaxStoredBlock;
  static const char kIdat[4] = {'I', 'D', 'A', 'T'};
  uint8_t frame[8];
  put_be32(frame, uint32_t(2 + data_left_ + 5 * blocks + 4));
  std::copy(kIdat, kIdat + 4, frame + 4);
  // The length goes straight to the sink, since IDAT's CRC begins with the type.
  sink_(frame, 4);
  idat_bytes(frame + 4, 4);
  static const uint8_t kZlibHeader[2] = {0x78, 0x01};
  idat_bytes(kZlibHeader, 2);
}

void TmPngEncoder::add_row(const uint8_t* row) {
  static const uint8_t kNoFilter = 0;
  image_data(&kNoFilter, 1);
  image_data(row, row_bytes_);
}

void TmPngEncoder::finish() {
  // With a height of 0 no row ever started a block, yet a deflate stream needs a final one.
  if (!block_started_) start_block();  // no image data: one empty last block
  uint8_t trailer[4];
  put_be32(trailer, adler_);
  // The Adler-32 value is itself part of IDAT's data, so it must pass through idat_bytes before
  // crc_ is read below.
  idat_bytes(trailer, 4);
  put_be32(trailer, crc_);
  sink_(trailer, 4);
  put_chunk(sink_, "IEND", nullptr, 0);
}

void TmPngEncoder::image_data(const uint8_t* bytes, size_t size) {
  while (size > 0) {
    // Blocks ignore row boundaries, so a row may span several. Rows beyond the declared height
    // would get blocks of length 0 and this loop would never end.
    if (block_left_ == 0) start_block();
    const size_t n = std::min(size, block_left_);
    // Adler-32 covers only the uncompressed image data, which is why block heads and the zlib
    // header bypass this method.
    adler_ = tm_adler32(bytes, n, adler_);
    idat_bytes(bytes, n);
    block_left_ -= n;
    bytes += n;
    size -= n;
  }
}

void TmPngEncoder::start_block() {
  const size_t n = size_t(std::min<uint64_t>(kMaxStoredBlock, data_left_));
  // The whole block is deducted when it starts, so 0 here means that this block is the last and
  // its final bit must be set.
  data_left_ -= n;
  // The length is followed by its complement, both low byte first: a last block of 14 bytes gets
  // 01 0E 00 F1 FF.
  const uint8_t head[5] = {uint8_t(data_left_ == 0 ? 1 : 0), uint8_t(n), uint8_t(n >> 8),
                           uint8_t(~n), uint8_t(~n >> 8)};
  idat_bytes(head, 5);
  block_left_ = n;
  block_started_ = true;
}

void TmPngEncoder::idat_bytes(const uint8_t* bytes, size_t size) {
  crc_ = tm_crc32(bytes, size, crc_);
  sink_(bytes, size);
}

TmPngFile::~TmPngFile() {
  if (file_) std::fclose(file_);
}

bool TmPngFile::open(const std::string& path, int width, int height, int channels,
                     std::string& error) {
  path_ = path;
  tm_make_parent_dirs(path);
  file_ = std::fopen(path.c_str(), "wb");
  if (!file_) {
    error = "cannot write screenshot " + path;
    return false;
  }
  // Must precede the encoder, whose constructor already writes the signature and IHDR through the
  // sink.
  written_ = true;
  encoder_ = std::make_unique<TmPngEncoder>(width, height, channels,
                                            [this](const uint8_t* bytes, size_t size) {
                                              written_ &= std::fwrite(bytes, 1, size, file_) == size;
                                            });
  return true;
}

void TmPngFile::add_row(const uint8_t* row) { encoder_->add_row(row); }

bool TmPngFile::close(std::string& error) {
  // Still writes through file_, so it has to come before fclose.
  encoder_->finish();
  encoder_.reset();
  // A short write or a failing close (disk full) must not pass for success.
  const bool closed = std::fclose(file_) == 0;
  file_ = nullptr;
  if (closed && written_) return true;
  error = "cannot write screenshot " + path_;
  return false;
}

namespace {

// Slicing by 8: table k holds the CRC of a byte followed by k zero bytes, so
// eight bytes take eight lookups instead of 64 shifts, with the same result.
struct Crc32Tables {
  uint32_t t[8][256];
};

constexpr Crc32Tables make_crc32_tables() {
  Crc32Tables tables{};
  for (uint32_t n = 0; n < 256; ++n) {
    uint32_t c = n;
    // The subtraction makes a mask of all ones when the low bit is set and 0 otherwise, so the
    // polynomial is applied without a branch.
    for (int bit = 0; bit < 8; ++bit) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1u)));
    tables.t[0][n] = c;
  }
  for (int k = 1; k < 8; ++k)
    for (uint32_t n = 0; n < 256; ++n)
      tables.t[k][n] = (tables.t[k - 1][n] >> 8) ^ tables.t[0][tables.t[k - 1][n] & 0xff];
  return tables;
}

constexpr Crc32Tables kCrc32 = make_crc32_tables();

}  // namespace

uint32_t tm_crc32(const uint8_t* data, size_t size, uint32_t crc) {
  const auto& t = kCrc32.t;
  // Inverting on entry and on return lets a result be passed back in as `crc`: the two inversions
  // cancel and the sum goes on as if the data were one piece.
  crc = ~crc;
  for (; size >= 8; data += 8, size -= 8) {
    // Assembling the word byte by byte gives the same result on any byte order and needs no
    // alignment.
    const uint32_t low = crc ^ (uint32_t(data[0]) | uint32_t(data[1]) << 8 |
                                uint32_t(data[2]) << 16 | uint32_t(data[3]) << 24);
    // The first of the eight bytes has seven more after it and so uses t[7]; the last uses t[0].
    crc = t[7][low & 0xff] ^ t[6][(low >> 8) & 0xff] ^ t[5][(low >> 16) & 0xff] ^
          t[4][low >> 24] ^ t[3][data[4]] ^ t[2][data[5]] ^ t[1][data[6]] ^ t[0][data[7]];
  }
  for (; size > 0; ++data, --size) crc = (crc >> 8) ^ t[0][(crc ^ *data) & 0xff];
  return ~crc;
}

uint32_t tm_adler32(const uint8_t* data, size_t size, uint32_t adler) {
  constexpr uint32_t kBase = 65521;
  constexpr size_t kMaxUnreduced = 5552;  // bytes before b could pass 2^32
  uint32_t a = adler & 0xffff, b = adler >> 16;
  while (size > 0) {
    const size_t n = std::min(size, kMaxUnreduced);
    for (size_t i = 0; i < n; ++i) {
      a += data[i];
      b += a;
    }
    // Reducing once per run instead of per byte saves divisions, and leaves both sums below 65521
    // so that each fits its 16-bit half. From the initial 1, a single byte 1 gives a = 2 and b =
    // 2, hence 0x00020002.
    a %= kBase;
    b %= kBase;
    data += n;
    size -= n;
  }
  return (b << 16) | a;
}

std::vector<uint8_t> tm_encode_png_rgb(int width, int height, const std::vector<uint8_t>& rgb) {
  return encode(width, height, 3, rgb);
}

std::vector<uint8_t> tm_encode_png_rgba(int width, int height, const std::vector<uint8_t>& rgba) {
  return encode(width, height, 4, rgba);
}

bool tm_write_png_rgb(const std::string& path, int width, int height,
                      const std::vector<uint8_t>& rgb, std::string& error) {
  return write(path, width, height, 3, rgb, error);
}

bool tm_write_png_rgba(const std::string& path, int width, int height,
                       const std::vector<uint8_t>& rgba, std::string& error) {
  return write(path, width, height, 4, rgba, error);
}
