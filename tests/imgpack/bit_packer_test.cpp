/*
 * Checks that BitPacker turns a sequence of variable-width codes into the right bytes on a file
 * descriptor. The same codes go through it and through ReferencePacker, and the file must equal
 * the reference bytes plus a closing zero. Code lists are chosen around the limits of 255-byte
 * sub-blocks and of the packer's buffer, with random lists for the rest. The buffer belongs to the
 * caller, who may place lead bytes at its start before constructing the packer. Output is complete
 * only after Flush, and write errors are read from failed().
 */
#include "imgpack/bit_packer.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tests/imgpack/memory_file.h"
#include "tests/imgpack/reference_packer.h"

namespace imgpack_test {
namespace {

struct Code {
  std::uint32_t value;
  unsigned width;
};

std::vector<Code> Repeat(std::size_t count, std::uint32_t value, unsigned width) {
  return std::vector<Code>(count, Code{value, width});
}

// Repeatable for a given seed, so a failing case can be run again. Each code takes two steps of
// the generator, one for the width and one for the value, using the high bits each time because
// the low bits of such a generator repeat quickly.
std::vector<Code> RandomCodes(std::size_t count, std::uint32_t seed) {
  std::vector<Code> out;
  std::uint32_t state = seed;
  for (std::size_t i = 0; i < count; ++i) {
    state = state * 1664525u + 1013904223u;
    // The top four bits, 0 to 15, are reduced to a width of 1 to 12.
    const unsigned width = 1 + (state >> 28) % 12;
    state = state * 1664525u + 1013904223u;
    // Keeps the top width bits, so the value always fits its width. The shift is between 20 and 31
    // and never reaches 32, which would be undefined.
    out.push_back({state >> (32 - width), width});
  }
  return out;
}

TEST(BitPacker, MatchesFieldByFieldPacking) {
  struct Case {
    std::string name;
    std::vector<Code> codes;
  };
  // 170 codes of 12 bits are 2040 bits, exactly 255 bytes; one more code needs 257 bytes and opens
  // a second sub-block. The 6121 single bits fill three sub-blocks and leave one bit to be padded.
  // The three-buffer case has 32640 codes, which fill the buffers exactly, plus 7 more.
  std::vector<Case> cases = {
      {"nothing", {}},
      {"one bit", {{1, 1}}},
      {"254 bytes", Repeat(254, 0xA5, 8)},
      {"255 bytes: one full sub-block", Repeat(255, 0x5A, 8)},
      {"256 bytes", Repeat(256, 0x3C, 8)},
      {"510 bytes: two full sub-blocks", Repeat(510, 0xFF, 8)},
      {"12-bit codes over 255 bytes", Repeat(170, 0xABC, 12)},  // exactly 255 bytes
      {"12-bit codes past 255 bytes", Repeat(171, 0x123, 12)},
      {"9-bit codes", Repeat(1000, 0x1FF, 9)},
      {"single bits", Repeat(255 * 8 * 3 + 1, 1, 1)},
      // The packer writes its buffer whenever 64 sub-blocks are full.
      {"64 sub-blocks: one full buffer", Repeat(64 * 255, 0xC3, 8)},
      {"64 sub-blocks and one byte", Repeat(64 * 255 + 1, 0x3C, 8)},
      {"12-bit codes over three buffers", Repeat(64 * 255 * 3 * 8 / 12 + 7, 0x9A5, 12)},
      {"random codes over many buffers", RandomCodes(200000, 77)},
  };
  for (std::uint32_t seed = 1; seed <= 40; ++seed) {
    cases.push_back({"random " + std::to_string(seed), RandomCodes(seed * 97, seed)});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MemoryFile file;
    ASSERT_GE(file.get(), 0);
    std::vector<std::uint8_t> buffer(imgpack::BitPacker::kBufferBytes);
    imgpack::BitPacker packer(buffer.data(), 0, file.get());
    ReferencePacker reference;
    for (const Code& code : c.codes) {
      packer.Put(code.value, code.width);
      reference.Put(code.value, code.width);
    }
    packer.Flush();
    reference.Flush();
    EXPECT_FALSE(packer.failed());
    std::vector<std::uint8_t> want = reference.bytes();
    // Flush writes this zero even when no code was put, so the case without codes expects a file
    // of one byte.
    want.push_back(0);  // the block terminator
    EXPECT_EQ(file.Bytes(), want);
  }
}

// Bytes the caller put in front of the buffer go out first, however long,
// and the sub-blocks after them are the same as without them.
TEST(BitPacker, LeadGoesOutBeforeTheData) {
  struct Case {
    std::string name;
    std::size_t lead;
    std::vector<Code> codes;
  };
  constexpr std::size_t kMaxLead = imgpack::BitPacker::kMaxLead;
  // The sizes vary where the data starts in the buffer, from byte 1 up to kMaxLead, so the
  // sub-block limits fall at different places. The sum in the second case is 792, the same lead
  // the last case uses with far more data.
  const std::vector<Case> cases = {
      {"one byte, no codes", 1, {}},
      {"header, table and descriptor", 13 + 768 + 10 + 1, RandomCodes(3000, 5)},
      {"not a whole sub-block", 300, Repeat(64 * 255, 0xC3, 8)},
      {"largest lead, one sub-block", kMaxLead, Repeat(255, 0x5A, 8)},
      {"largest lead, past the buffer", kMaxLead, Repeat(256, 0x3C, 8)},
      {"largest lead, many buffers", kMaxLead, RandomCodes(100000, 9)},
      {"792 bytes, codes over many buffers", 792, RandomCodes(200000, 11)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MemoryFile file;
    ASSERT_GE(file.get(), 0);
    std::vector<std::uint8_t> buffer(imgpack::BitPacker::kBufferBytes);
    std::vector<std::uint8_t> want;
    for (std::size_t i = 0; i < c.lead; ++i) {
      // Neighbouring bytes differ and the pattern repeats only after 256, so a lead that is
      // shifted or cut short shows up in the comparison.
      buffer[i] = static_cast<std::uint8_t>(i * 7 + 1);
      want.push_back(buffer[i]);
    }
    imgpack::BitPacker packer(buffer.data(), c.lead, file.get());
    ReferencePacker reference;
    for (const Code& code : c.codes) {
      packer.Put(code.value, code.width);
      reference.Put(code.value, code.width);
    }
    packer.Flush();
    reference.Flush();
    EXPECT_FALSE(packer.failed());
    want.insert(want.end(), reference.bytes().begin(), reference.bytes().end());
    want.push_back(0);
    EXPECT_EQ(file.Bytes(), want);
  }
}

// /dev/full opens normally but fails every write for lack of space. The 300 bytes do not fill the
// packer's 64 sub-blocks, so the error arises in Flush, and failed() must still report it
// afterwards.
TEST(BitPacker, RemembersAFailedWrite) {
  const int full = open("/dev/full", O_WRONLY);
  ASSERT_GE(full, 0);
  std::vector<std::uint8_t> buffer(imgpack::BitPacker::kBufferBytes);
  imgpack::BitPacker packer(buffer.data(), 0, full);
  for (int i = 0; i < 300; ++i) packer.Put(0x55, 8);
  packer.Flush();
  EXPECT_TRUE(packer.failed());
  close(full);
}

}  // namespace
}  // namespace imgpack_test
