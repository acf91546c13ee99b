// Base64 and quoted-printable coding of 8-bit bytes.
//
// The one-shot functions work on a pointer and a count, report 0 for success and -1 for failure,
// and hand back the number of bytes they produced through an out-argument. They keep no state,
// touch no file and convert no character sets: bytes in, bytes out.
//
// Base64Decoder and QPDecoder decode the same text piece by piece, for the file writers that read
// a part in windows: fed the whole text in pieces of any size, they produce exactly the bytes and
// the result of the one-shot decoders.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace orvela {

// The instruction sets a decoder's inner loop can run on, narrowest first. Scalar is the
// reference; Ssse3, Avx2 and Avx512 (with VBMI and VBMI2) decode 16, 32 or 64 bytes a step and
// give exactly Scalar's results.
enum class CodecPath { kScalar, kSsse3, kAvx2, kAvx512 };

// The widest path this processor runs (asked once; the environment variable ORVELA_CODEC_PATH,
// "scalar", "ssse3" or "avx2", narrows it for timing the paths). A decoder given a wider path than
// this uses this one.
CodecPath BestCodecPath();

// True exactly for the 64 characters of the base64 alphabet (not for "=", nor any byte >= 128).
bool IsBase64Char(unsigned char ch);

// Decodes base64 text. Fails (-1, nothing written) when a pointer is absent or dst_cap is less than
// ((src_len + 3) / 4) * 3. Decoding stops after the first padded group or a misplaced "="; an
// unpadded tail of two or three characters at the end gives the bytes it holds. CR, LF, space and
// TAB are skipped; any other foreign byte is skipped too but makes the result -1, as does a single
// character left over at the end. Bytes decoded before a -1 stay written. No NUL is appended.
int DecodeBase64Bytes(const char* src, std::size_t src_len, char* dst, std::size_t dst_cap,
                      std::size_t* out_len, CodecPath path = BestCodecPath());

// Decodes quoted-printable text line by line. The caller provides at least src_len + (number of LF
// bytes in src) + 1 bytes at dst. The input ends at src_len or at its first NUL byte. Trailing
// space, TAB, CR and LF are trimmed from every line, a final "=" is a soft line break, every hard
// line break comes out as CR LF. Malformed escapes make the result -1 but every line is still
// decoded. The output is NUL-terminated; out_len does not count the NUL.
int DecodeQPBytes(const char* src, std::size_t src_len, char* dst, std::size_t* out_len);

// Encodes bytes as one unbroken line of base64 with padding, NUL-terminated. Fails (-1, nothing
// written) when a pointer is absent or dst_cap is less than ((src_len + 2) / 3) * 4 + 1.
int EncodeBase64Bytes(const char* src, std::size_t src_len, char* dst, std::size_t dst_cap,
                      std::size_t* out_len);

// Encodes bytes in the "Q" form of header encoded words: space as "_", the printable characters
// other than "=", "?" and "_" as themselves, everything else as "=XX". Writes only what fits in
// dst_cap (an escape whole or not at all), NUL-terminates when there is room, and stores the full
// length in out_len when given; dst may be null with dst_cap 0 to measure. -1 only when src is
// null.
int EncodeQBytes(const char* src, std::size_t src_len, char* dst, std::size_t dst_cap,
                 std::size_t* out_len);

// An upper bound of the length that DecodeQPBytes produces from the bytes (the length they would
// have as quoted-printable text with soft line breaks). 0 for absent or empty input.
std::size_t EstimateQPLength(const char* data, std::size_t len);

// Decode text read from a message file into out. On success (0) out holds the decoded bytes, cut
// at the first NUL among them. On bad input (-1) out is left as a run of NUL bytes of the work
// buffer's size.
int DecodeBase64Text(const char* data, std::size_t len, std::string* out);
int DecodeQPText(const char* data, std::size_t len, std::string* out);

// Streaming base64 decoder. Feed() takes the next piece of the text and writes the bytes it
// completes to out, which must have room for MaxOutput(n) bytes; Finish() ends the text and
// writes the bytes of a tail group. Bad() is the one-shot decoder's -1.
//
// A text can also be decoded in pieces by separate decoders (on separate threads): where the
// decoder of the text before a cut is AtRest(), a new decoder fed the text after the cut writes
// what the first one would have, and ContinueAfter() hands it what the first one found wrong.
class Base64Decoder {
  public:
    explicit Base64Decoder(CodecPath path = BestCodecPath());
    static constexpr std::size_t MaxOutput(std::size_t n) { return n / 4 * 3 + 3; }
    std::size_t Feed(const char* data, std::size_t n, char* out);
    std::size_t Finish(char* out);
    bool Bad() const { return invalid_; }
    // No group begun and not stopped by padding: where a new decoder starts.
    bool AtRest() const { return filled_ == 0 && !stopped_; }
    void ContinueAfter(const Base64Decoder& before) { invalid_ = invalid_ || before.invalid_; }

  private:
    CodecPath path_;
    uint8_t slot_[4] = {};  // table values of the slots filled so far
    int filled_ = 0;
    bool invalid_ = false;
    bool stopped_ = false;
};

// Streaming quoted-printable decoder with the rules of DecodeQPBytes. Trailing white space of a
// line is held back until the line shows whether it is trailing, so out must have room for
// MaxOutput(n) bytes, which depends on what is held. AtRest() and ContinueAfter() as for base64:
// the decoder is at rest at the start of every line.
class QPDecoder {
  public:
    explicit QPDecoder(CodecPath path = BestCodecPath());
    std::size_t MaxOutput(std::size_t n) const { return held_.size() + 2 * n + 8; }
    std::size_t Feed(const char* data, std::size_t n, char* out);
    std::size_t Finish(char* out);
    bool Bad() const { return bad_; }
    // Nothing held, no escape open and not stopped by a NUL byte.
    bool AtRest() const { return !in_escape_ && held_.empty() && !stopped_; }
    void ContinueAfter(const QPDecoder& before) { bad_ = bad_ || before.bad_; }

  private:
    std::size_t EndLine(bool had_lf, char* out);
    CodecPath path_;
    std::string held_;  // white space (space, TAB, CR) not yet known to be inside the line
    char esc_[2] = {};  // bytes seen after an "=" whose meaning is still open
    int esc_count_ = 0;
    bool in_escape_ = false;
    bool bad_ = false;
    bool stopped_ = false;  // a NUL byte ended the text
};

}  // namespace orvela
