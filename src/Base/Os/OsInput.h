// Window input: the x87 precision pair. Graphics back ends and the device window
// procedure wrap calls that may change the floating-point precision with it.
#pragma once

#include <cstdint>

// x87 precision-control field of the control word (bits 8-9; 0 = single precision).
constexpr uint32_t OS_FPU_PRECISION_MASK = 0x300;

// The current precision-control bits (control word & 0x300).
uint32_t OsFpuGetPrecision();
// Sets only the precision-control bits (exception masks and rounding kept; no write
// when they already match) and returns the previous ones. SSE arithmetic (MXCSR) is
// never touched: on x64 this changes nothing but x87 code such as long double maths.
uint32_t OsFpuSetPrecision(uint32_t bits);
