// Server addresses and the transfer addresses of remote paths.
#include <gtest/gtest.h>

#include "outside/address.h"
#include "session.h"

namespace {

struct AddressCase {
    const char* text;
    bool ok;
    const char* host;
    int port;
};

TEST(ServerAddress, ReadsHostsAndPortsAndRefusesEverythingElse) {
    const AddressCase cases[] = {
        {"ftp.example.org", true, "ftp.example.org", 0},
        {"ftp.example.org:2121", true, "ftp.example.org", 2121},
        {"  127.0.0.1:21 ", true, "127.0.0.1", 21},
        {"[::1]", true, "[::1]", 0},
        {"[fe80::1:2]:65535", true, "[fe80::1:2]", 65535},
        {"my_host-1", true, "my_host-1", 0},
        {"", false, "", 0},
        {"   ", false, "", 0},
        {"host:", false, "", 0},
        {"host:0", false, "", 0},
        {"host:65536", false, "", 0},
        {"host:21x", false, "", 0},
        {"host:21:22", false, "", 0},
        {"user@host", false, "", 0},
        {"host/path", false, "", 0},
        {"ftp://host", false, "", 0},
        {"host\r\nQUIT", false, "", 0},
        {"-host", false, "", 0},
        {".host", false, "", 0},
        {"[::1", false, "", 0},
        {"[zz::1]", false, "", 0},
        {"[1.2.3.4]", false, "", 0},
        {"[::1]x", false, "", 0},
        {"::1", false, "", 0},
    };
    for (const AddressCase& c : cases) {
        outside::ServerAddress a;
        a.host = "stale";
        EXPECT_EQ(outside::ParseServerAddress(c.text, &a), c.ok) << c.text;
        EXPECT_EQ(a.host, c.host) << c.text;
        EXPECT_EQ(a.port, c.port) << c.text;
    }
}

struct UrlCase {
    const char* folder;
    const char* path;
    const char* url;  // null: refused
};

TEST(TransferUrl, PathsArePercentEncodedPiecesAbsoluteFromTheRoot) {
    const UrlCase cases[] = {
        {"", "", "ftp://h:2121/"},
        {"", "/", "ftp://h:2121/%2F/"},
        {"", "/Kestrane/public_html/images/cat.jpg",
         "ftp://h:2121/%2FKestrane/public_html/images/cat.jpg"},
        {"/Kestrane/public_html/images/", "th_cat.jpg",
         "ftp://h:2121/%2FKestrane/public_html/images/th_cat.jpg"},
        {"/a/b", "c.jpg", "ftp://h:2121/%2Fa/b/c.jpg"},
        {"/ignored/", "/abs/x", "ftp://h:2121/%2Fabs/x"},
        {"rel", "x", "ftp://h:2121/rel/x"},
        {"", "/a//b/", "ftp://h:2121/%2Fa/b/"},
        {"", "/my pics/über #1?.jpg", "ftp://h:2121/%2Fmy%20pics/%C3%BCber%20%231%3F.jpg"},
        {"", "/a/%2F..;x", "ftp://h:2121/%2Fa/%252F..%3Bx"},
        {"", "/a/cat.jpg\r\nDELE x", nullptr},
        {"", "/a/cat.jpg\nDELE x", nullptr},
        {"/a\r/", "x", nullptr},
    };
    for (const UrlCase& c : cases) {
        std::string url, why;
        bool ok = outside::ftp::TransferUrl("h:2121", c.folder, c.path, &url, &why);
        EXPECT_EQ(ok, c.url != nullptr) << c.folder << " | " << c.path;
        if (ok && c.url) {
            EXPECT_EQ(url, c.url) << c.folder << " | " << c.path;
        }
        if (!ok) {
            EXPECT_NE(why.find("line break"), std::string::npos) << why;
        }
    }
}

TEST(TransferUrl, NulInsideAPathIsRefused) {
    std::string url, why;
    EXPECT_FALSE(outside::ftp::TransferUrl("h", "", std::string("/a\0b", 4), &url, &why));
}

TEST(TransferUrl, DefaultPortAndBadAddresses) {
    std::string url, why;
    ASSERT_TRUE(outside::ftp::TransferUrl("[::1]", "", "x", &url, &why));
    EXPECT_EQ(url, "ftp://[::1]:21/x");
    EXPECT_FALSE(outside::ftp::TransferUrl("evil.org/x?", "", "x", &url, &why));
    EXPECT_NE(why.find("Not a server address"), std::string::npos);
}

// Errors and logs show an address without its user information and on one line.
TEST(DisplayAddress, DropsUserInformationAndEscapesControlCharacters) {
    const std::pair<const char*, const char*> cases[] = {
        {"ftp.example.org:21", "ftp.example.org:21"},
        {"ftp://user:secret@host", "ftp://host"},
        {"user:secret@host:2121", "host:2121"},
        {"ftp://user:pa/ss@w@rd@host/x", "ftp://host/x"},
        {"ftp://user@host", "ftp://host"},
        {"host\r\nPASS x", "host\\r\\nPASS x"},
        {"a\tb\x1b[31m\x7f", "a\\tb\\x1B[31m\\x7F"},
        {"", ""},
    };
    for (const auto& [text, shown] : cases) EXPECT_EQ(outside::DisplayAddress(text), shown) << text;

    std::string url, why;
    EXPECT_FALSE(outside::ftp::TransferUrl("ftp://user:secret@host\r\n", "", "x", &url, &why));
    EXPECT_EQ(why, "Not a server address: \"ftp://host\\r\\n\"");
}

}  // namespace
