// Vector inner loops of the decoders in codecs.cpp. Each does only the part of a step that needs
// no decision: the caller's scalar loop takes over where a kernel stops, so the bytes, the
// verdict and every stopping rule stay those of the scalar code.
#pragma once

#include <cstddef>
#include <cstdint>

#include "codecs.h"

namespace orvela::simd {

// Decodes whole vector blocks (32 characters for Avx2, 16 for Ssse3) from the start of `in` for
// as long as a block holds base64 alphabet characters only, and stops before the first block that
// holds anything else (a line break, a pad, a foreign byte) or runs past `n`. Returns the number
// of characters consumed (a multiple of 4); exactly consumed / 4 * 3 bytes were written to `out`,
// and nothing beyond them. Scalar consumes nothing.
std::size_t DecodeBase64Run(CodecPath path, const uint8_t* in, std::size_t n, char* out);

// How many bytes at the start of in[0..n) are known to hold no "=", LF or NUL: the position of the
// first such byte when a vector block finds it, else the whole blocks scanned. Scalar scans
// nothing (0); the caller's byte loop finishes the run in every case.
std::size_t QPPlainRun(CodecPath path, const uint8_t* in, std::size_t n);

}  // namespace orvela::simd
