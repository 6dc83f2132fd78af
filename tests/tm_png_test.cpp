// PNG encoder: exact bytes of small files, the stored-block split, CRCs, and
// acceptance by the standard decoders when they are installed.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tm_png.h"

namespace {

// The encoder's output is checked here against bytes assembled by hand, a slow bitwise CRC, and
// outside decoders if they are installed. `be32` reads the big-endian numbers of PNG chunks,
// widening each byte first so that no shift reaches a sign bit, and `idat_payload` uses it to cut
// out the compressed stream whose block headers are then walked. The later tests write real files,
// below a directory named after the process or to fixed paths, and check both the result and the
// error text.
uint32_t be32(const std::vector<uint8_t>& bytes, size_t at) {
  return uint32_t(bytes[at]) << 24 | uint32_t(bytes[at + 1]) << 16 | uint32_t(bytes[at + 2]) << 8 |
         bytes[at + 3];
}

// The process id keeps test programs running at the same time apart. Within one process the tests
// share the name, so each removes the directory when it is done; creating one that already exists
// is no error.
std::filesystem::path temp_dir() {
  auto dir = std::filesystem::temp_directory_path() /
             ("mivane_png_test_" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  return dir;
}

// The zlib payload of the single IDAT chunk of a file made by the encoder.
std::vector<uint8_t> idat_payload(const std::vector<uint8_t>& png) {
  // This is 33, where the IDAT chunk starts: four bytes of length, four of type, then the payload.
  // It holds only while no other chunk comes between IHDR and IDAT.
  size_t at = 8 + 12 + 13;  // signature, IHDR frame and data
  size_t length = be32(png, at);
  EXPECT_EQ(std::string(png.begin() + long(at) + 4, png.begin() + long(at) + 8), "IDAT");
  return {png.begin() + long(at) + 8, png.begin() + long(at) + 8 + long(length)};
}

TEST(TmPng, OnePixelByteForByte) {
  struct Case {
    const char* what;
    std::vector<uint8_t> png;
    uint8_t colour_type;
    // The checksum can be followed by hand. For 0, 255, 255, 255 the plain sum, starting at 1,
    // ends at 766 (0x02fe), and the sum of its running values 1, 257, 768 ends at 1534 (0x05fe),
    // which gives 05 fe 02 fe.
    std::vector<uint8_t> ihdr_crc, data, adler;  // data: filter byte 0 and the pixel
  };
  const Case cases[] = {
      {"white RGB", tm_encode_png_rgb(1, 1, {255, 255, 255}), 2, {0x90, 0x77, 0x53, 0xde},
       {0, 255, 255, 255}, {0x05, 0xfe, 0x02, 0xfe}},
      {"transparent RGBA", tm_encode_png_rgba(1, 1, {10, 20, 30, 0}), 6,
       {0x1f, 0x15, 0xc4, 0x89}, {0, 10, 20, 30, 0}, {0x00, 0xa5, 0x00, 0x3d}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const uint8_t n = uint8_t(c.data.size());
    std::vector<uint8_t> expected = {
        137, 80, 78, 71, 13, 10, 26, 10,                          // signature
        0, 0, 0, 13, 'I', 'H', 'D', 'R', 0, 0, 0, 1, 0, 0, 0, 1,  // IHDR 1 x 1
        8, c.colour_type, 0, 0, 0};                               // 8-bit
    expected.insert(expected.end(), c.ihdr_crc.begin(), c.ihdr_crc.end());
    // The payload is 2 header bytes, 5 of block header, n of data and 4 of checksum: 15 for the
    // RGB pixel with n = 4. The block length is followed by its complement, here 0xfb 0xff.
    expected.insert(expected.end(), {0, 0, 0, uint8_t(2 + 5 + n + 4), 'I', 'D', 'A', 'T',
                                     0x78, 0x01,                        // zlib header
                                     1, n, 0, uint8_t(~n), 0xff});     // last stored block
    expected.insert(expected.end(), c.data.begin(), c.data.end());
    expected.insert(expected.end(), c.adler.begin(), c.adler.end());
    // Must be an ASSERT: the reads below rely on the 4 CRC bytes and the 12 of IEND being there.
    ASSERT_EQ(c.png.size(), expected.size() + 4 + 12);
    // Offset 37 is the chunk type, 33 plus the 4 length bytes, which the CRC leaves out. For n = 4
    // it covers 19 bytes and ends at 56, just where the stored CRC begins.
    EXPECT_EQ(std::vector<uint8_t>(c.png.begin(), c.png.begin() + long(expected.size())), expected);
    // IDAT's CRC covers its type and data; IEND's is the fixed CRC of "IEND".
    EXPECT_EQ(be32(c.png, expected.size()), tm_crc32(c.png.data() + 37, 4 + 2 + 5 + n + 4));
    const std::vector<uint8_t> iend = {0, 0, 0, 0, 'I', 'E', 'N', 'D', 0xae, 0x42, 0x60, 0x82};
    EXPECT_EQ(std::vector<uint8_t>(c.png.end() - 12, c.png.end()), iend);
  }
  EXPECT_TRUE(tm_encode_png_rgba(2, 2, {1, 2, 3, 4}).empty());  // too short a buffer
}

// The CRC of the standards one bit at a time, as they define it: what the
// encoder's faster form must equal for every length and starting offset.
uint32_t crc32_bit_by_bit(const uint8_t* data, size_t size, uint32_t crc) {
  // Inverting on entry and again on exit lets a finished CRC be passed back in as `crc` to
  // continue over more data.
  crc = ~crc;
  for (size_t i = 0; i < size; ++i) {
    crc ^= data[i];
    for (int bit = 0; bit < 8; ++bit) crc = crc & 1 ? (crc >> 1) ^ 0xEDB88320u : crc >> 1;
  }
  return ~crc;
}

TEST(TmPng, Crc32IsTheStandardOneAtEveryLengthAndSplit) {
  const std::string check = "123456789";  // the standard check value
  EXPECT_EQ(tm_crc32(reinterpret_cast<const uint8_t*>(check.data()), check.size()), 0xCBF43926u);
  EXPECT_EQ(tm_crc32(nullptr, 0), 0u);
  std::vector<uint8_t> bytes(300);
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = uint8_t(i * 37 + (i >> 3) * 11);
  // Short sizes at eight neighbouring start addresses reach any separate handling of leading and
  // trailing bytes. The nonzero seed shows that the starting value is used.
  for (size_t offset = 0; offset < 8; ++offset)
    for (size_t size = 0; offset + size <= 80; ++size)
      ASSERT_EQ(tm_crc32(bytes.data() + offset, size, 0x12345678u),
                crc32_bit_by_bit(bytes.data() + offset, size, 0x12345678u))
          << "offset " << offset << ", " << size << " bytes";
  const uint32_t whole = tm_crc32(bytes.data(), bytes.size());
  // Both ends are included: at split 0 the first call covers nothing and returns 0, which must
  // then act as a fresh start.
  for (size_t split = 0; split <= bytes.size(); ++split)
    ASSERT_EQ(tm_crc32(bytes.data() + split, bytes.size() - split, tm_crc32(bytes.data(), split)),
              whole)
        << "split at " << split;
}

TEST(TmPng, StoredBlocksSplitAt65535Bytes) {
  struct Case {
    // A stored block's length has 16 bits, hence the limit of 65535. Each row adds a filter byte,
    // so 15 rows of 1456 pixels make 15 * 4369 = 65535 bytes, and one row of 21845 pixels makes
    // 65536.
    int width, height;  // image data: height * (width * 3 + 1) bytes
    std::vector<size_t> blocks;
  };
  const Case cases[] = {
      {1456, 15, {65535}},     // exactly 65535 bytes: one block, marked last
      {21845, 1, {65535, 1}},  // 65536 bytes: a full block and a last block of 1
      {1, 1, {4}},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> rgb(size_t(c.width) * size_t(c.height) * 3, 7);
    std::vector<uint8_t> z = idat_payload(tm_encode_png_rgb(c.width, c.height, rgb));
    // Skips the two zlib header bytes; from here `at` stands on the first byte of a block header,
    // which is 1 for the last block and 0 before it.
    size_t at = 2;
    for (size_t i = 0; i < c.blocks.size(); ++i) {
      EXPECT_EQ(z[at], i + 1 == c.blocks.size() ? 1 : 0);
      // Block lengths are little-endian, unlike the chunk lengths that `be32` reads.
      size_t n = z[at + 1] | size_t(z[at + 2]) << 8;
      size_t complement = z[at + 3] | size_t(z[at + 4]) << 8;
      EXPECT_EQ(n, c.blocks[i]);
      EXPECT_EQ(complement, 0xffff - n);
      at += 5 + n;
    }
    // Only the 4 checksum bytes may remain after the last block.
    EXPECT_EQ(at + 4, z.size()) << c.width << "x" << c.height;
  }
}

TEST(TmPng, WritesFileCreatingDirectoriesAndDecoders) {
  auto dir = temp_dir();
  std::string path = (dir / "a" / "b" / "shot.png").string();
  std::vector<uint8_t> rgb(40 * 30 * 3);
  for (size_t i = 0; i < rgb.size(); ++i) rgb[i] = uint8_t(i * 7);
  std::string error;
  ASSERT_TRUE(tm_write_png_rgb(path, 40, 30, rgb, error)) << error;
  std::ifstream in(path, std::ios::binary);
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
  EXPECT_EQ(bytes, tm_encode_png_rgb(40, 30, rgb));

  const std::string rgba_path = (dir / "alpha.png").string();
  std::vector<uint8_t> rgba(40 * 30 * 4);
  for (size_t i = 0; i < rgba.size(); ++i) rgba[i] = uint8_t(i * 5);
  ASSERT_TRUE(tm_write_png_rgba(rgba_path, 40, 30, rgba, error)) << error;
  // A decoder that is not installed is passed over without failing the test, so the byte
  // comparison above is the check that runs everywhere.
  if (std::system("command -v pngcheck >/dev/null 2>&1") == 0) {
    EXPECT_EQ(std::system(("pngcheck -q " + path + " >/dev/null").c_str()), 0);
    EXPECT_EQ(std::system(("pngcheck -q " + rgba_path + " >/dev/null").c_str()), 0);
  }
  if (std::system("command -v identify >/dev/null 2>&1") == 0) {
    EXPECT_EQ(std::system(("identify " + path + " | grep -q ' 40x30 '").c_str()), 0);
    EXPECT_EQ(std::system(("identify -format %A " + rgba_path + " | grep -qi 'blend\\|true'").c_str()), 0);
  }
  std::filesystem::remove_all(dir);
}

TEST(TmPng, UnwritablePathFails) {
  auto dir = temp_dir();
  std::string blocker = (dir / "file").string();
  std::ofstream(blocker) << "x";
  std::string path = blocker + "/sub/shot.png";  // a file stands where a directory must be
  std::string error;
  EXPECT_FALSE(tm_write_png_rgb(path, 1, 1, {0, 0, 0}, error));
  EXPECT_EQ(error, "cannot write screenshot " + path);
  std::filesystem::remove_all(dir);
}

TEST(TmPng, ShortBufferIsRefusedNotOverread) {
  std::string error;
  // A 2 x 2 RGB picture needs 12 bytes and gets 3. The refusal has to come before the file is
  // opened, or an empty one would be left behind.
  EXPECT_FALSE(tm_write_png_rgb("/tmp/never-written.png", 2, 2, {1, 2, 3}, error));
  EXPECT_FALSE(std::filesystem::exists("/tmp/never-written.png"));
}

// Opening /dev/full succeeds and writing to it fails for lack of space, so the error can only be
// noticed by checking the write, or the flush if the bytes were buffered.
TEST(TmPng, FullDiskIsReportedAsFailure) {
  if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  std::string error;
  EXPECT_FALSE(tm_write_png_rgb("/dev/full", 1, 1, {1, 2, 3}, error));
  EXPECT_EQ(error, "cannot write screenshot /dev/full");
}

}  // namespace
