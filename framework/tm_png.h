// tm_png.h: a self-contained PNG encoder for 8-bit RGB pictures. The image
// data goes into stored (uncompressed) deflate blocks, which every reader accepts.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The whole PNG file for a width x height picture whose rows (top to bottom,
// 3 bytes per pixel: red, green, blue) fill `rgb`.
std::vector<uint8_t> tm_encode_png_rgb(int width, int height, const std::vector<uint8_t>& rgb);

// Encodes the picture and writes it to `path`, creating missing parent
// directories first. On failure returns false with the reason in `error`.
bool tm_write_png_rgb(const std::string& path, int width, int height,
                      const std::vector<uint8_t>& rgb, std::string& error);

// CRC-32 of the PNG and zlib standards, computed bit by bit.
uint32_t tm_crc32(const uint8_t* data, size_t size, uint32_t crc = 0);
// Adler-32 of zlib.
uint32_t tm_adler32(const uint8_t* data, size_t size);
