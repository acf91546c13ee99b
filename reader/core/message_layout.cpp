/*
 * Walks one open file in up to three passes: header lines, a uuencode scan only when no boundary
 * is known, then the parts, cut by what the earlier passes found.
 */
#include "message_layout.h"

#include "xfile.h"

namespace orvela {

int32_t ReadMessageLayout(CXFile& file, const std::string& message_file, MessageLayout* layout) {
    int32_t error = ReadHeaderBlock(file, &layout->header_lines);
    if (error != 0) return error;
    if (layout->header_lines.empty()) return kErrorNoHeaderBlock;

    // A content-type line without a value has no boundary either.
    GetHeaderParam(layout->header_lines, "content-type", "boundary", EncodedWords::kKeep,
                   &layout->boundary);

    layout->uuencoded = false;
    // A preset boundary skips the scan too, so that body is cut as MIME.
    if (layout->boundary.empty()) {
        int found = ScanForUuencode(file, &error);
        if (found < 0) return error;
        layout->uuencoded = found == 1;
    }
    // ParseParts seeks back to the start itself, so where the scan stopped does not matter.
    if (!ParseParts(file, message_file, layout->header_lines, layout->boundary,
                    layout->uuencoded ? BodyLayout::kUuencoded : BodyLayout::kMime, &layout->parts,
                    &error))
        return error;
    return 0;
}

}  // namespace orvela
