// Resources read back from a library's file: every kind embed_resources() packs, the errors for
// files without or with damaged resources, and a library finding its own file.
#include "registry/resources.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "registry/registry.h"
#include "temp_registry.h"

namespace {

// Reads packed resources out of a fixture library and compares them with the source files and
// texts they came from. Further tests feed the readers unsuitable files and hand-built blobs,
// expecting a distinct error code and an emptied result list. The last one maps an address in a
// loaded module back to the path of its file.
const std::string kFixture = BUILD_LIB_DIR "/libregistry-resource-fixture.so";

std::string ReadFile(const std::string& path) {
    // Binary mode and the unformatted copy keep each byte, so the result can be compared with
    // resource data directly.
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

TEST(Resources, EveryKindComesBackAsPacked) {
    std::vector<registry::Resource> all;
    ASSERT_EQ(registry::ReadResources(kFixture, &all), S_OK) << registry::LastErrorMessage();
    ASSERT_EQ(all.size(), 6u);
    EXPECT_EQ(all[0].type, "BITMAP");
    EXPECT_EQ(all[0].id, 200u);
    EXPECT_EQ(all[0].data, ReadFile(TEST_DATA_DIR "/picture.bmp"));
    EXPECT_EQ(all[1].id, 201u);
    // An empty resource is still listed, with its id and no data.
    EXPECT_EQ(all[1].data, "");

    std::string text;
    ASSERT_EQ(registry::LoadResource(kFixture, "REGISTRY", 101, &text), S_OK);
    EXPECT_EQ(text, ReadFile(TEST_DATA_DIR "/fixture.rgs"));
    ASSERT_EQ(registry::LoadStringResource(kFixture, 100, &text), S_OK);
    EXPECT_EQ(text, "Fixture");
    ASSERT_EQ(registry::LoadStringResource(kFixture, 101, &text), S_OK);
    EXPECT_EQ(text, "Grüße, \"quoted\" and \\ backslash\nsecond line");

    registry::VersionInfo v;
    ASSERT_EQ(registry::ReadVersionInfo(kFixture, &v), S_OK);
    EXPECT_EQ(registry::VersionInfo::Format(v.fileVersion), "1.2.3.4");
    // 65535 is the largest value that fits in 16 bits, so the last part must not come back
    // negative or cut.
    EXPECT_EQ(registry::VersionInfo::Format(v.productVersion), "5.6.7.65535");
    EXPECT_EQ(v.Text("FileDescription"), "Fixture Module");
    EXPECT_EQ(v.Text("ProductDescription"), "Fixture Module");
    EXPECT_EQ(v.Text("CompanyName"), "Nobody & Co.");
    EXPECT_EQ(v.Text("LegalCopyright"), "");
}

TEST(Resources, MissingResourcesAreToldApart) {
    std::string data;
    // The two codes depend on what the file holds: it has no TYPELIB at all, but it does have
    // BITMAP entries, with ids 200 and 201, so asking for bitmap 1 fails on the id alone.
    EXPECT_EQ(registry::LoadResource(kFixture, "TYPELIB", 1, &data),
              HRESULT_FROM_WIN32(1813));  // no such type
    EXPECT_NE(registry::LastErrorMessage().find(kFixture), std::string::npos);
    EXPECT_EQ(registry::LoadResource(kFixture, "BITMAP", 1, &data),
              HRESULT_FROM_WIN32(1814));  // no such id
    EXPECT_EQ(registry::LoadStringResource(kFixture, 7, &data), HRESULT_FROM_WIN32(1814));
}

class ResourceFiles : public TempRegistry {};

TEST_F(ResourceFiles, FilesWithoutResourcesGiveClearErrors) {
    std::vector<registry::Resource> all;
    struct Case {
        std::string path;
        HRESULT hr;
    };
    std::string text = dir() + "/text.so";
    std::ofstream(text) << "not an ELF file";
    std::string truncated = dir() + "/truncated.so";
    // The first 100 bytes keep the ELF signature, so this file passes for a library at its start
    // and fails only because the rest is gone.
    std::ofstream(truncated, std::ios::binary) << ReadFile(kFixture).substr(0, 100);
    const Case cases[] = {
        {dir() + "/missing.so", HRESULT_FROM_WIN32(2)},
        {text, HRESULT_FROM_WIN32(11)},
        {truncated, HRESULT_FROM_WIN32(11)},
        {BUILD_LIB_DIR "/libplatform-automation.so", HRESULT_FROM_WIN32(1812)},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(registry::ReadResources(c.path, &all), c.hr) << c.path;
        EXPECT_NE(registry::LastErrorMessage().find(c.path), std::string::npos)
            << registry::LastErrorMessage();
        EXPECT_TRUE(all.empty());
    }
}

// Every way a blob can be cut or lie about its sizes is refused, never read past its end.
TEST(Resources, DamagedBlobsAreRefused) {
    auto u32 = [](uint32_t v) { return std::string(reinterpret_cast<const char*>(&v), 4); };
    // The length is given because the text contains a zero byte, at which a plain C string would
    // end.
    std::string magic("PLRSRC\0\1", 8);
    // A record is the type's length, the type, the id, the data's length and the data: 4 + 4 + 4 +
    // 4 + 3 = 19 bytes here.
    std::string record = u32(4) + "TEST" + u32(9) + u32(3) + "abc";
    // The size field counts the 16 header bytes too (magic 8, size 4, count 4), so this blob
    // states 16 + 19 = 35.
    std::string good = magic + u32(16 + record.size()) + u32(1) + record;
    std::vector<registry::Resource> all;
    ASSERT_EQ(registry::ParseResourceBlob(good, &all), S_OK);
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(all[0].data, "abc");
    // Linker padding after the blob is fine, and so is a second blob.
    EXPECT_EQ(registry::ParseResourceBlob(good + std::string(8, '\0'), &all), S_OK);
    // Still 1 after a second parse into the same vector: the list is replaced, not added to.
    EXPECT_EQ(all.size(), 1u);
    // With three zero bytes between, the second blob starts at offset 35 + 3 = 38, so a blob need
    // not begin on a multiple of four.
    ASSERT_EQ(registry::ParseResourceBlob(good + std::string(3, '\0') + good, &all), S_OK);
    EXPECT_EQ(all.size(), 2u);

    // Lengths must be checked against the bytes left, not by adding them to an offset: in 32 bits,
    // 20 + 0xFFFFFFFF wraps round to 19 and would look in range.
    const std::string bad[] = {
        "",
        "PLRSRC",
        "XLRSRC\0\1" + good.substr(8),
        magic + u32(16 + record.size()) + u32(2) + record,       // one record too many
        magic + u32(16 + record.size() + 50) + u32(1) + record,  // size beyond the end
        magic + u32(8) + u32(0),                                 // size below the header
        magic + u32(16 + 15) + u32(1) + u32(4) + "TEST" + u32(9) + u32(0x7FFFFFFF) + "abc",
        magic + u32(16 + 12) + u32(1) + u32(0xFFFFFFFF) + u32(0) + u32(0),
        magic + u32(16 + record.size()) + u32(0) + record,  // trailing bytes
        good + "garbage after the blob",
    };
    for (const auto& blob : bad) {
        EXPECT_EQ(registry::ParseResourceBlob(blob, &all), HRESULT_FROM_WIN32(13))
            << testing::PrintToString(blob);
        // Holds even where a sound record comes before the damage, as with the count of 2: a
        // refused blob yields no partial list.
        EXPECT_TRUE(all.empty());
    }

    registry::VersionInfo v;
    // Sixteen bytes of version numbers come first, then names and values in turn, each ended by a
    // zero byte. One byte fewer, or a last name or value without its zero, is refused.
    std::string numbers(16, '\0');
    EXPECT_EQ(registry::ParseVersionInfo(numbers + std::string("A\0B\0", 4), &v), S_OK);
    EXPECT_EQ(v.Text("A"), "B");
    EXPECT_EQ(registry::ParseVersionInfo(numbers.substr(0, 15), &v), HRESULT_FROM_WIN32(13));
    EXPECT_EQ(registry::ParseVersionInfo(numbers + "A", &v), HRESULT_FROM_WIN32(13));
    EXPECT_EQ(registry::ParseVersionInfo(numbers + std::string("A\0B", 3), &v),
              HRESULT_FROM_WIN32(13));
}

TEST(Resources, ALibraryFindsItsOwnFile) {
    void* lib = dlopen(kFixture.c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(lib, nullptr) << dlerror();
    void* marker = dlsym(lib, "RegistryFixtureMarker");
    ASSERT_NE(marker, nullptr);
    char resolved[PATH_MAX];
    // The expected path is resolved as well, since the build folder may be reached through
    // symbolic links.
    ASSERT_NE(realpath(kFixture.c_str(), resolved), nullptr);
    // Must come before dlclose, after which the marker's address may no longer belong to a loaded
    // file.
    EXPECT_EQ(registry::ModulePath(marker), resolved);
    dlclose(lib);
    // The test program itself.
    static int here = 0;
    ASSERT_NE(realpath("/proc/self/exe", resolved), nullptr);
    EXPECT_EQ(registry::ModulePath(&here), resolved);
}

}  // namespace
