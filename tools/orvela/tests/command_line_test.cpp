// The command line of orvela: what each command accepts and what is a usage error.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "command_line.h"

namespace orvela_cli {
namespace {

using Args = std::vector<std::string>;

// The same CommandLine and error string go through every parse here, so the checks also require
// each call to start afresh: the files list must hold only the latest operands, not those of
// earlier calls added up.
TEST(CommandLine, CommandsTakeTheirOptionsAndOperands) {
    CommandLine c;
    std::string error;

    ASSERT_TRUE(ParseCommandLine({"show", "--json", "a.eml", "b.eml"}, &c, &error)) << error;
    EXPECT_EQ(c.kind, CommandKind::kShow);
    EXPECT_TRUE(c.json);
    EXPECT_EQ(c.files, (Args{"a.eml", "b.eml"}));

    // Options may stand between operands: --raw follows the header name and must still count as an
    // option, leaving "Received" as the name and m.eml as the only file.
    ASSERT_TRUE(ParseCommandLine({"header", "--all", "Received", "--raw", "m.eml"}, &c, &error));
    EXPECT_EQ(c.kind, CommandKind::kHeader);
    EXPECT_TRUE(c.raw);
    EXPECT_TRUE(c.all);
    EXPECT_EQ(c.name, "Received");
    EXPECT_EQ(c.files, Args{"m.eml"});

    ASSERT_TRUE(ParseCommandLine({"body", "--html", "m.eml"}, &c, &error));
    EXPECT_TRUE(c.html);

    ASSERT_TRUE(ParseCommandLine({"recipients", "Cc", "m.eml"}, &c, &error));
    EXPECT_EQ(c.kind, CommandKind::kRecipients);
    // The header parse above set raw to true and this command line has no --raw, so the value
    // holds only if parsing resets options left in the struct.
    EXPECT_FALSE(c.raw);
    EXPECT_EQ(c.name, "Cc");

    // Of the two operands the last one is the folder, so "out" must land in dir and stay out of
    // files.
    ASSERT_TRUE(ParseCommandLine({"extract", "--raw", "m.eml", "out"}, &c, &error));
    EXPECT_EQ(c.kind, CommandKind::kExtract);
    EXPECT_TRUE(c.raw);
    EXPECT_EQ(c.files, Args{"m.eml"});
    EXPECT_EQ(c.dir, "out");

    ASSERT_TRUE(ParseCommandLine({"headers", "m.eml"}, &c, &error));
    EXPECT_EQ(c.kind, CommandKind::kHeaders);
    ASSERT_TRUE(ParseCommandLine({"parts", "m.eml"}, &c, &error));
    EXPECT_EQ(c.kind, CommandKind::kParts);
    // Here --help stands where a command would, and it counts as a successful parse with its own
    // kind, not as a usage error.
    ASSERT_TRUE(ParseCommandLine({"--help"}, &c, &error));
    EXPECT_EQ(c.kind, CommandKind::kHelp);
}

TEST(CommandLine, MimeOperations) {
    struct Case {
        const char* op;
        MimeOp expected;
    };
    for (const Case& k :
         {Case{"encode-base64", MimeOp::kEncodeBase64},
          Case{"decode-base64", MimeOp::kDecodeBase64}, Case{"encode-q", MimeOp::kEncodeQ},
          Case{"decode-qp", MimeOp::kDecodeQP}}) {
        CommandLine c;
        std::string error;
        ASSERT_TRUE(ParseCommandLine({"mime", k.op, "some text"}, &c, &error)) << k.op;
        EXPECT_EQ(c.kind, CommandKind::kMime);
        EXPECT_EQ(c.mime_op, k.expected) << k.op;
        // The text to convert shares the name field with the header name of the other commands.
        EXPECT_EQ(c.name, "some text");
    }
}

TEST(CommandLine, DoubleDashEndsTheOptions) {
    CommandLine c;
    std::string error;
    // Without the "--", the text "--raw" would look like an option; after it, the word is plain
    // text and the marker itself is not kept as an operand.
    ASSERT_TRUE(ParseCommandLine({"mime", "encode-q", "--", "--raw"}, &c, &error)) << error;
    EXPECT_EQ(c.name, "--raw");
    ASSERT_TRUE(ParseCommandLine({"show", "--", "-odd.eml", "-"}, &c, &error)) << error;
    EXPECT_FALSE(c.json);
    EXPECT_EQ(c.files, (Args{"-odd.eml", "-"}));
}

TEST(CommandLine, UsageErrors) {
    // The first row is an empty command line. The row with "" has the right number of operands, so
    // it must fail because the header name is empty.
    const Args cases[] = {
        {},
        {"frobnicate", "m.eml"},
        {"show"},
        {"show", "--raw", "m.eml"},  // an option of another command
        {"headers"},
        {"headers", "a.eml", "b.eml"},
        {"header", "m.eml"},
        {"header", "", "m.eml"},
        {"header", "--json", "Subject", "m.eml"},
        {"body", "--all", "m.eml"},
        {"parts"},
        {"recipients", "To"},
        {"extract", "m.eml"},
        {"extract", "m.eml", "out", "more"},
        {"mime", "encode-base64"},
        {"mime", "rot13", "text"},
        {"mime", "decode-qp", "a", "b"},
    };
    // The error string is new for each row, so a message left by an earlier row cannot satisfy the
    // check that this one gave a reason.
    for (const Args& args : cases) {
        CommandLine c;
        std::string error;
        std::string shown;
        // Brackets keep empty arguments visible in a failure message: the row with an empty header
        // name prints as [header][][m.eml].
        for (const auto& a : args) shown += "[" + a + "]";
        EXPECT_FALSE(ParseCommandLine(args, &c, &error)) << shown;
        EXPECT_FALSE(error.empty()) << shown;
    }
}

}  // namespace
}  // namespace orvela_cli
