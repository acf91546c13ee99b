// Vector inner loops of the decoders in codecs.cpp. Each does only the part of a step that needs
// no decision: the caller's scalar loop takes over where a kernel stops, so the bytes, the
// verdict and every stopping rule stay those of the scalar code.
#pragma once

#include <cstddef>
#include <cstdint>

#include "codecs.h"

namespace orvela::simd {

// Decodes from the start of `in` while whole vector blocks (32 characters for Avx2, 16 for Ssse3)
// lie before `n`: every whole group of four alphabet characters, and the line breaks and white
// space (CR, LF, space, TAB) between groups, which are skipped as the scalar decoder skips them.
// Stops at a group that holds anything else (a pad, a foreign byte, white space inside it), or
// where less than a block is left; the scalar code takes over there, at a group boundary. Returns
// the number of characters consumed; *written is the number of bytes written to `out`, three for
// each group, and nothing is written beyond them. Scalar consumes nothing.
std::size_t DecodeBase64Run(CodecPath path, const uint8_t* in, std::size_t n, char* out,
                            std::size_t* written);

// How many bytes at the start of in[0..n) are known to hold no "=", LF or NUL: the position of the
// first such byte when a vector block finds it, else the whole blocks scanned. Scalar scans
// nothing (0); the caller's byte loop finishes the run in every case.
std::size_t QPPlainRun(CodecPath path, const uint8_t* in, std::size_t n);

}  // namespace orvela::simd
