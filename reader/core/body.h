// A message's body texts and the decoded content of its parts, read from the message file: the
// plain and the HTML body as the Message object gives them, a part's text with its transfer
// encoding undone, and how many bytes a part decodes to.
//
// Every function reads only the part's own byte range, in windows, so memory stays flat whatever
// the size of the message. `open` is the caller's open copy of the part's message file (a file of
// its own or a window of an mbox); when null, the file is opened again by name
// (CMimePart::message_file) for the read.
#pragma once

#include <cstdint>
#include <string>

#include "parts.h"

namespace orvela {

class CXFile;

// The text of a part with its transfer encoding undone (quoted-printable or base64, any letter
// case; anything else is taken as it stands), cut at its first NUL byte. No character set is
// converted. False when the decoder finds bad data or the file cannot be read; `*out` is then left
// as it was (and also when a part taken as it stands holds nothing).
bool LoadPartText(CXFile* open, CMimePart& part, std::string* out);

// Which body a message's first part is asked for: the plain text (text/plain) or the HTML.
enum class BodyKind { kPlain, kHtml };

// The body of a message whose top-level parts are `parts`: only the first part is looked at. When
// it is multipart/alternative, the first of its alternatives of the wanted type whose text can be
// loaded; otherwise the first part itself when it is of that type. `*out` receives the text;
// nothing found leaves it as it was.
void LoadBodyText(CXFile* open, const std::string& message_file, const PartList& parts,
                  BodyKind kind, std::string* out);

// How many bytes the content of `part` gives once its transfer encoding (base64,
// quoted-printable, uuencode) is undone; the raw size for any other encoding. -1 when the file
// cannot be read.
int64_t DecodedSize(CXFile& open, CMimePart& part);

}  // namespace orvela
