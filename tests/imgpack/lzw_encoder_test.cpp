#include "imgpack/lzw_encoder.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "imgpack/lzw_dictionary.h"
#include "tests/imgpack/memory_file.h"
#include "tests/imgpack/reference_packer.h"

namespace imgpack_test {
namespace {

using Bytes = std::vector<std::uint8_t>;

// GIF LZW with an ordered map for the string table. Code widths follow the
// encoder's rule (widen once an added code passes the width's range; at 13
// bits send a 12-bit clear and start over); a decoder's view of the widths
// runs beside it and must agree on every code but the end code, which is
// sent at the decoder's width.
Bytes ReferenceLzw(const Bytes& pixels, std::uint8_t mask, unsigned min_code_size) {
  const std::uint32_t clear = 1u << min_code_size;
  const std::uint32_t end = clear + 1;
  std::map<std::pair<std::uint32_t, std::uint32_t>, std::uint32_t> table;
  std::uint32_t next = clear + 2;
  unsigned width = min_code_size + 1;

  unsigned decoder_width = min_code_size + 1;
  std::uint32_t read_since_clear = 0;
  ReferencePacker packer;
  auto emit = [&](std::uint32_t code, unsigned w) {
    EXPECT_EQ(w, decoder_width) << "code " << code;
    packer.Put(code, w);
    if (code == clear) {
      decoder_width = min_code_size + 1;
      read_since_clear = 0;
      return;
    }
    ++read_since_clear;
    const std::uint32_t next_entry = clear + 2 + read_since_clear - 1;
    if (next_entry >= (1u << decoder_width) && decoder_width < 12) ++decoder_width;
  };

  emit(clear, width);
  bool have_current = false;
  std::uint32_t current = 0;
  for (std::uint8_t byte : pixels) {
    const std::uint32_t c = byte & mask;
    if (!have_current) {
      current = c;
      have_current = true;
      continue;
    }
    const auto found = table.find({current, c});
    if (found != table.end()) {
      current = found->second;
      continue;
    }
    emit(current, width);
    std::uint32_t added = 0xFFFF;
    if (next <= 4095) {
      added = next++;
      table[{current, c}] = added;
    }
    if (added > (1u << width) - 1) {
      ++width;
      if (width == 13) {
        emit(clear, 12);
        table.clear();
        next = clear + 2;
        width = min_code_size + 1;
      }
    }
    current = c;
  }
  if (have_current) emit(current, width);
  packer.Put(end, decoder_width);
  packer.Flush();
  return packer.bytes();
}

Bytes Noise(std::size_t count, unsigned alphabet, std::uint32_t seed) {
  Bytes out(count);
  std::uint32_t state = seed;
  for (auto& pixel : out) {
    state = state * 1664525u + 1013904223u;
    pixel = static_cast<std::uint8_t>((state >> 16) % alphabet);
  }
  return out;
}

// Runs of random length and value: long strings and repeated ones.
Bytes Runs(std::size_t count, unsigned alphabet, std::uint32_t seed) {
  Bytes out;
  std::uint32_t state = seed;
  while (out.size() < count) {
    state = state * 1664525u + 1013904223u;
    const std::size_t run = 1 + (state >> 24) % 40;
    const auto value = static_cast<std::uint8_t>((state >> 8) % alphabet);
    for (std::size_t i = 0; i < run && out.size() < count; ++i) out.push_back(value);
  }
  return out;
}

TEST(LzwEncoder, MatchesAReferenceStringTable) {
  struct Case {
    std::string name;
    unsigned min_code_size;
    Bytes pixels;
    std::uint8_t mask = 0;  // 0: all of the min_code_size bits
  };
  std::vector<Case> cases = {
      {"empty", 8, {}},
      {"one pixel", 8, {7}},
      {"two pixels", 2, {1, 1}},
      {"one value, long", 2, Bytes(200000, 0)},
      {"one value, 256 colours", 8, Bytes(100000, 255)},
      {"pixels beyond the mask", 3, Noise(5000, 256, 3)},
      // Two colours: one bit of each pixel, codes of at least three bits.
      {"two colours of noise", 2, Noise(60000, 256, 4), 1},
      {"two colours in runs", 2, Runs(60000, 2, 5), 1},
  };
  for (unsigned n = 2; n <= 8; ++n) {
    const unsigned alphabet = 1u << n;
    for (std::uint32_t seed = 1; seed <= 3; ++seed) {
      const std::string tag = "n=" + std::to_string(n) + " seed " + std::to_string(seed);
      cases.push_back({"noise " + tag, n, Noise(seed * 9000, alphabet, seed)});
      cases.push_back({"runs " + tag, n, Runs(seed * 20000, alphabet, seed)});
      cases.push_back({"short noise " + tag, n, Noise(seed * 37, alphabet, seed + 100)});
    }
  }
  // Flat stretches and noise in turn, so that the encoder's way of looking
  // pairs up changes many times, also while the dictionary fills and clears.
  for (unsigned n : {2u, 8u}) {
    Bytes mixed;
    for (std::uint32_t part = 1; part <= 12; ++part) {
      const Bytes next = part % 2 ? Runs(part * 1500, 1u << n, part) : Noise(part * 700, 1u << n, part);
      mixed.insert(mixed.end(), next.begin(), next.end());
    }
    cases.push_back({"runs and noise in turn, n=" + std::to_string(n), n, mixed});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto mask = static_cast<std::uint8_t>(c.mask != 0 ? c.mask : (1u << c.min_code_size) - 1);
    imgpack::LzwStorage dictionary(imgpack::kHeapAllocator);
    ASSERT_TRUE(dictionary.Allocate());
    MemoryFile file;
    ASSERT_GE(file.get(), 0);
    ASSERT_EQ(
        imgpack::EncodeLzw(c.pixels.data(), c.pixels.size(), mask, c.min_code_size, dictionary, 0, file.get()),
        imgpack::Status::kOk);
    Bytes want = ReferenceLzw(c.pixels, mask, c.min_code_size);
    want.push_back(0);  // the block terminator
    EXPECT_EQ(file.Bytes(), want);
  }
}

// One storage serves image after image: each compression starts from an
// empty table, whatever the one before left in it.
TEST(LzwEncoder, ReusedStorageGivesTheSameBytes) {
  imgpack::LzwStorage dictionary(imgpack::kHeapAllocator);
  ASSERT_TRUE(dictionary.Allocate());
  const std::uint8_t* const output = dictionary.output();
  ASSERT_TRUE(dictionary.Allocate());  // held already: the same memory
  EXPECT_EQ(dictionary.output(), output);
  struct Case {
    const char* name;
    unsigned min_code_size;
    Bytes pixels;
  };
  const Case cases[] = {
      {"noise filling the table", 8, Noise(90000, 256, 7)},
      {"runs, fewer colours", 4, Runs(30000, 16, 8)},
      {"noise again", 8, Noise(90000, 256, 7)},
      {"short", 2, Noise(40, 4, 9)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto mask = static_cast<std::uint8_t>((1u << c.min_code_size) - 1);
    MemoryFile file;
    ASSERT_GE(file.get(), 0);
    ASSERT_EQ(
        imgpack::EncodeLzw(c.pixels.data(), c.pixels.size(), mask, c.min_code_size, dictionary, 0, file.get()),
        imgpack::Status::kOk);
    Bytes want = ReferenceLzw(c.pixels, mask, c.min_code_size);
    want.push_back(0);
    EXPECT_EQ(file.Bytes(), want);
  }
}

TEST(LzwEncoder, ReportsAFailedWrite) {
  const int full = open("/dev/full", O_WRONLY);
  ASSERT_GE(full, 0);
  imgpack::LzwStorage dictionary(imgpack::kHeapAllocator);
  ASSERT_TRUE(dictionary.Allocate());
  const Bytes pixels = Noise(50000, 256, 1);  // far more than one stream buffer
  EXPECT_EQ(imgpack::EncodeLzw(pixels.data(), pixels.size(), 0xFF, 8, dictionary, 0, full),
            imgpack::Status::kWriteFailed);
  close(full);
}

}  // namespace
}  // namespace imgpack_test
