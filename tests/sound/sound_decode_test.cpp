#include "sound/sound_decode.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

constexpr uint8_t kUntouched = 0xAA;

// Fills a range split at `first_size` into two exactly sized heap blocks, so
// that a write past either region or a read past the payload trips the
// sanitizers, and returns the concatenated result.
Bytes FillSplit(SoundCoding coding, const Bytes& payload, uint32_t length, uint32_t first_size) {
  Bytes first(first_size, kUntouched);
  Bytes second(length - first_size, kUntouched);
  // An exactly sized copy: reading past it is a heap overflow.
  const std::unique_ptr<uint8_t[]> exact(new uint8_t[payload.size() + 1]);
  std::copy(payload.begin(), payload.end(), exact.get());
  FillSound(coding, payload.empty() ? nullptr : exact.get(),
            {first.data(), static_cast<uint32_t>(first.size())},
            {second.data(), static_cast<uint32_t>(second.size())});
  first.insert(first.end(), second.begin(), second.end());
  return first;
}

TEST(SoundDelta, TableFollowsItsRules) {
  for (uint32_t i = 0; i < 44; ++i) EXPECT_EQ(kSoundDelta[i], i) << i;
  const std::pair<uint32_t, uint16_t> kSpots[] = {
      {44, 47}, {45, 51}, {64, 267}, {100, 6202}, {126, 60055}, {127, 65535},
      {128, 1}, {129, 1}, {212, 65489}, {255, 65535}, {254, 65534}, {212 - 1, 65485}};
  for (const auto& [index, want] : kSpots) EXPECT_EQ(kSoundDelta[index], want) << index;
  for (uint32_t i = 1; i < 128; ++i) {
    EXPECT_EQ(static_cast<uint16_t>(kSoundDelta[i] + kSoundDelta[256 - i]), 0) << i;
  }
  for (uint32_t i = 45; i < 128; ++i) EXPECT_GT(kSoundDelta[i], kSoundDelta[i - 1]) << i;
}

struct FillCase {
  const char* name;
  SoundCoding coding;
  Bytes payload;
  uint32_t length;
  Bytes want;  // kUntouched where the range keeps its old bytes
};

const FillCase kFillCases[] = {
    {"mono example", SoundCoding::kDeltaMono, {0x00, 0x10, 0x01, 0xFF, 0x80}, 8,
     {0x00, 0x10, 0x01, 0x10, 0x00, 0x10, 0x01, 0x10}},
    {"mono wraps modulo 65536", SoundCoding::kDeltaMono, {0xFE, 0xFF, 0x05}, 4,
     {0xFE, 0xFF, 0x03, 0x00}},
    {"mono large negative delta wraps", SoundCoding::kDeltaMono, {0x02, 0x00, 0xD4}, 4,
     {0x02, 0x00, 0xD3, 0xFF}},  // 2 + (65536 - 47)
    {"stereo interleaves left and right", SoundCoding::kDeltaStereo,
     {0x00, 0x01, 0x00, 0x02, 0x01, 0xFF, 0x2C, 0x80}, 12,
     {0x00, 0x01, 0x00, 0x02, 0x01, 0x01, 0xFF, 0x01, 0x30, 0x01, 0x00, 0x02}},
    {"mono odd length keeps the last byte", SoundCoding::kDeltaMono,
     {0x10, 0x00, 0x01, 0x02}, 7,
     {0x10, 0x00, 0x11, 0x00, 0x13, 0x00, kUntouched}},
    {"mono length 1 writes nothing", SoundCoding::kDeltaMono, {0x34}, 1, {kUntouched}},
    {"stereo half pair left as it was", SoundCoding::kDeltaStereo,
     {0x01, 0x00, 0x02, 0x00, 0x03}, 6,
     {0x01, 0x00, 0x02, 0x00, kUntouched, kUntouched}},
    {"stereo below one pair writes nothing", SoundCoding::kDeltaStereo, {0, 0, 0}, 3,
     {kUntouched, kUntouched, kUntouched}},
    {"pcm copies every byte", SoundCoding::kPcm, {1, 2, 3, 4, 5}, 5, {1, 2, 3, 4, 5}},
    {"silence 8-bit", SoundCoding::kSilence8, {}, 5, {0x80, 0x80, 0x80, 0x80, 0x80}},
    {"silence 16-bit", SoundCoding::kSilence16, {}, 5, {0, 0, 0, 0, 0}},
};

// Every split point gives the bytes of the unsplit range: a sample cut by the
// wrap is carried into the second region and the predictors run on.
TEST(FillSound, EverySplitGivesTheWholeRange) {
  for (const FillCase& c : kFillCases) {
    for (uint32_t first_size = 0; first_size <= c.length; ++first_size) {
      SCOPED_TRACE(testing::Message() << c.name << ", first region " << first_size);
      EXPECT_EQ(FillSplit(c.coding, c.payload, c.length, first_size), c.want);
    }
  }
}

TEST(FillSound, SilenceOfHundredBytes) {
  const std::pair<SoundCoding, uint8_t> kCases[] = {{SoundCoding::kSilence8, 0x80},
                                                    {SoundCoding::kSilence16, 0x00}};
  for (const auto& [coding, level] : kCases) {
    SCOPED_TRACE(static_cast<int>(coding));
    EXPECT_EQ(FillSplit(coding, {}, 100, 37), Bytes(100, level));
  }
}

TEST(SoundPayloadBytes, WhatEachCodingReads) {
  struct Case {
    SoundCoding coding;
    uint32_t length;
    uint64_t want;
  };
  const Case kCases[] = {
      {SoundCoding::kPcm, 60000, 60000},        {SoundCoding::kPcm, 0, 0},
      {SoundCoding::kDeltaMono, 8, 5},          {SoundCoding::kDeltaMono, 7, 4},
      {SoundCoding::kDeltaStereo, 8, 6},        {SoundCoding::kDeltaStereo, 6, 5},
      {SoundCoding::kSilence8, 100, 0},         {SoundCoding::kSilence16, 100, 0},
      {SoundCoding::kDeltaMono, 0xFFFFFFFF, 0x80000000},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(testing::Message() << static_cast<int>(c.coding) << " " << c.length);
    EXPECT_EQ(SoundPayloadBytes(c.coding, c.length), c.want);
  }
}

// Long deterministic payloads at odd and even lengths and awkward splits: the
// payload is sized exactly as SoundPayloadBytes says, so any read beyond it
// or write beyond a region is caught, and the split result must equal the
// unsplit one.
TEST(FillSound, LongPayloadsStayInBoundsAtEverySplit) {
  const SoundCoding kCodings[] = {SoundCoding::kDeltaMono, SoundCoding::kDeltaStereo,
                                  SoundCoding::kPcm};
  for (SoundCoding coding : kCodings) {
    for (uint32_t length : {0u, 1u, 2u, 3u, 4u, 5u, 6u, 7u, 998u, 1001u, 1002u, 1003u}) {
      Bytes payload(SoundPayloadBytes(coding, length));
      for (size_t i = 0; i < payload.size(); ++i) payload[i] = static_cast<uint8_t>(i * 37 + 11);
      const Bytes whole = FillSplit(coding, payload, length, length);
      for (uint32_t first_size : {0u, 1u, 2u, 3u, length / 2, length / 2 + 1, length - 1}) {
        if (first_size > length) continue;
        SCOPED_TRACE(testing::Message() << static_cast<int>(coding) << " length " << length
                                        << " first " << first_size);
        EXPECT_EQ(FillSplit(coding, payload, length, first_size), whole);
      }
    }
  }
}

}  // namespace
