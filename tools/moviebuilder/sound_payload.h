// Sound payloads of opSoundData records. Samples are 16-bit signed values
// stored little-endian; the delta code adds one table entry (modulo 65536) per
// code byte to the previous sample of its channel.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

namespace moviebuilder {

// The 256 deltas of the compressed sound code.
const std::array<uint16_t, 256>& SoundDeltaTable();

// Payload of a compressed mono record: the initial sample, then the codes.
// Its record length is 2 x (codes + 1): the bytes the decoder writes.
std::vector<uint8_t> CompressedMonoPayload(uint16_t initial, std::span<const uint8_t> codes);
// Initial left and right samples, then codes alternating left and right.
std::vector<uint8_t> CompressedStereoPayload(uint16_t initial_left, uint16_t initial_right,
                                             std::span<const uint8_t> codes);

// Encodes samples (interleaved left/right when `channels` is 2) with the code
// whose reconstruction stays nearest to each sample; the first sample (pair) is
// stored as is. Returns the payload; its record length is 2 x samples.size().
std::vector<uint8_t> EncodeCompressedSound(std::span<const int16_t> samples, int channels);

// 16-bit PCM bytes of `samples`.
std::vector<uint8_t> Pcm16Payload(std::span<const int16_t> samples);

}  // namespace moviebuilder
