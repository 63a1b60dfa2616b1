// CRC-32 of the data archive's streams and of downloaded data: the reflected
// IEEE 802.3 CRC (polynomial 0xEDB88320), register inverted before and after.
#pragma once

#include <cstddef>
#include <cstdint>

// The CRC of the bytes continued from previous (0 to start), so that
// CrcCompute(CrcCompute(0, a, n), b, m) is the CRC of a followed by b.
// data may be null only when bytes is 0. Pure: safe from any thread.
uint32_t CrcCompute(uint32_t previous, const void* data, size_t bytes);

// The implementations behind CrcCompute, callable one by one so that each can be
// held against the others and against a reference.
// Portable slicing-by-8 over tables.
uint32_t ICrcComputeTable(uint32_t previous, const void* data, size_t bytes);
// Folding with carry-less multiply; only where ICrcClmulAvailable() is true.
uint32_t ICrcComputeClmul(uint32_t previous, const void* data, size_t bytes);
bool ICrcClmulAvailable();
// Folding two 128-bit lanes per instruction (AVX2 with VPCLMULQDQ, 64-bit builds);
// only where ICrcWideClmulAvailable() is true.
uint32_t ICrcComputeWideClmul(uint32_t previous, const void* data, size_t bytes);
bool ICrcWideClmulAvailable();

// Internal to the paths: the inverted register folded over bytes (a multiple of 16,
// at least 64, or at least 128 for the wide fold) with carry-less multiply.
uint32_t ICrcFoldClmul(uint32_t reg, const uint8_t* data, size_t bytes);
uint32_t ICrcFoldWideClmul(uint32_t reg, const uint8_t* data, size_t bytes);
