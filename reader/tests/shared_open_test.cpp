// The header block, the uuencode pre-scan and the part walk over one open file give what each
// gives when it opens the file by name, whatever was read from the file before.
#include <gtest/gtest.h>

#include <string>

#include "headers.h"
#include "parts.h"
#include "xfile.h"

namespace orvela {
namespace {

struct Walk {
    HeaderLines lines;
    int uuencoded = 0;
    std::vector<std::pair<int32_t, int32_t>> ranges;
};

Walk ByName(const std::string& path, const std::string& boundary) {
    Walk w;
    EXPECT_EQ(ReadHeaderBlock(path, &w.lines), 0);
    int32_t error = 0;
    w.uuencoded = ScanForUuencode(path, &error);
    PartList parts;
    EXPECT_TRUE(ParseParts(path, w.lines, boundary,
                           w.uuencoded != 1 ? BodyLayout::kMime : BodyLayout::kUuencoded, &parts,
                           &error));
    for (const auto& p : parts) w.ranges.emplace_back(p->start, p->end);
    return w;
}

Walk OneOpen(const std::string& path, const std::string& boundary) {
    Walk w;
    CXFile file(path, "rt");
    std::string line;
    file.ReadLine(&line);  // the passes start from the top wherever the file stands
    EXPECT_EQ(ReadHeaderBlock(file, &w.lines), 0);
    int32_t error = 0;
    w.uuencoded = ScanForUuencode(file, &error);
    PartList parts;
    EXPECT_TRUE(ParseParts(file, path, w.lines, boundary,
                           w.uuencoded != 1 ? BodyLayout::kMime : BodyLayout::kUuencoded, &parts,
                           &error));
    for (const auto& p : parts) w.ranges.emplace_back(p->start, p->end);
    return w;
}

TEST(SharedOpen, GivesTheSameHeaderBlockScanAndPartsAsOpeningByName) {
    const struct {
        const char* file;
        const char* boundary;
    } cases[] = {
        {"msg-alternative.eml", nullptr},
        {"msg-alternative-crlf.eml", nullptr},
        {"msg-encodings.eml", nullptr},
        {"msg-uuencoded.eml", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        std::string path = std::string(TEST_DATA_DIR) + "/" + c.file;
        HeaderLines lines;
        ASSERT_EQ(ReadHeaderBlock(path, &lines), 0);
        std::string boundary;
        if (!c.boundary)
            GetHeaderParam(lines, "content-type", "boundary", EncodedWords::kKeep, &boundary);
        Walk a = ByName(path, boundary);
        Walk b = OneOpen(path, boundary);
        EXPECT_EQ(a.lines, b.lines);
        EXPECT_EQ(a.uuencoded, b.uuencoded);
        EXPECT_EQ(a.ranges, b.ranges);
        EXPECT_FALSE(a.ranges.empty());
    }
}

}  // namespace
}  // namespace orvela
