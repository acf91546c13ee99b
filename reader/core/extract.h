// Writing a part's content to a file: raw, or with its transfer encoding undone.
//
// Each writer reads the byte range [start, end) of the message file again by name and streams it
// through a fixed-size window, so memory stays flat whatever the size of the part. The output
// file is created or truncated with mode 0666 less the umask. The result is true when the whole
// range was written and, for the decoders, the encoded text was well formed; after a failure the
// output file may exist, empty or with the bytes decoded so far. A failed system call leaves its
// error code in *error when given (EOVERFLOW for a message file of 2 GiB or more); *error is 0
// after success and after bad encoded text. The decoders and the raw copy also leave the code in
// errno; bad encoded text leaves errno as it was.
//
// An output that is the message file itself, under any name (the same path, a hard or symbolic
// link), is refused before anything is written or truncated: every writer returns false (EINVAL)
// and the message stays whole. A message file that is not a regular file is refused too (EISDIR
// for a folder, EINVAL for a pipe or a device), without waiting on it. So is an output that exists
// and is neither a regular file nor a folder (a pipe, a device, a socket), before it is opened:
// kErrorNotAFile (516), as a message file of that kind gives at open.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace orvela {

// The transfer encodings a part can be extracted with; the values are those of OrvEncoding.
enum class TransferEncoding : int32_t {
    kUnknown = 0,
    kSevenBit = 1,
    kEightBit = 2,
    kQuotedPrintable = 3,
    kBase64 = 4,
    kBinary = 5,
    kUuencoded = 6,
    kBinHex = 7,
};

// Maps a content-transfer-encoding value ("7bit", "8bit", "quoted-printable", "base64", "binary",
// "uuencoded", "binhex", any letter case) to its encoding; anything else is Unknown.
TransferEncoding MapTransferEncoding(std::string_view name);

// The bytes of the range unchanged. False when the range is empty or does not lie in the file.
bool CopyRangeToFile(const std::string& message_file, const std::string& output_file, int32_t start,
                     int32_t end, int32_t* error = nullptr);

// The range through the base64 or quoted-printable decoder. Bad encoded text gives false with the
// decoded bytes in the file.
bool DecodeBase64ToFile(const std::string& message_file, const std::string& output_file,
                        int32_t start, int32_t end, int32_t* error = nullptr);
bool DecodeQPToFile(const std::string& message_file, const std::string& output_file, int32_t start,
                    int32_t end, int32_t* error = nullptr);

// How those two decoders share a large range among threads: a range of parallel_from bytes or
// more is cut into pieces of about `piece` bytes (on line starts) that up to `workers` threads,
// the calling one among them, decode at once; the output is what one decoder reading the whole
// range writes, appended in order. ForThisMachine() (what they use) takes the processors this
// process may run on, at most four.
struct DecodeSplit {
    std::size_t piece = 0;
    std::size_t parallel_from = 0;
    unsigned workers = 1;
    static DecodeSplit ForThisMachine();
};

// DecodeBase64ToFile or DecodeQPToFile (by `encoding`) with the split given; false with EINVAL
// for any other encoding.
bool DecodeToFile(TransferEncoding encoding, const std::string& message_file,
                  const std::string& output_file, int32_t start, int32_t end, int32_t* error,
                  const DecodeSplit& split);

// The lines of a uuencoded block (the range runs from after its "begin" line) through the
// uudecoder, up to the line that starts with "end". A failure leaves the system error code in
// *error only (not in errno); the output file is not created when the message file cannot be
// opened or the range does not lie inside it.
bool UudecodeToFile(const std::string& message_file, const std::string& output_file, int32_t start,
                    int32_t end, int32_t* error = nullptr);

}  // namespace orvela
