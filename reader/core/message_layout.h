// The layout of a message file as opening a message reads it: its header block, the boundary its
// body is cut at, whether the body carries uuencoded blocks, and its top-level parts. The Message
// object and the archive scan both open messages through this one function.
#pragma once

#include <cstdint>
#include <string>

#include "headers.h"
#include "parts.h"

namespace orvela {

class CXFile;

// The error of a file whose first line is empty (or that is empty): it has no header block and is
// not read as a message. Above the range of system codes, like kErrorNotAFile.
inline constexpr int32_t kErrorNoHeaderBlock = 517;

struct MessageLayout {
    HeaderLines header_lines;
    // The boundary of a multipart body; a boundary set before the read stands unless the message
    // names one of its own.
    std::string boundary;
    bool uuencoded = false;  // no boundary, and the body holds a uuencoded block
    PartList parts;          // the top-level parts, in file order
};

// Reads the layout of the message in `file` (open for reading, walked from its start; its records
// name `message_file`) into `*layout`, whose boundary may be preset. Returns 0; the operating
// system's error code of a failed read; or kErrorNoHeaderBlock. After a failure `*layout` holds
// what was read so far. Never throws CXFileException.
int32_t ReadMessageLayout(CXFile& file, const std::string& message_file, MessageLayout* layout);

}  // namespace orvela
