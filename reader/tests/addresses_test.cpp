// Address lists: mailboxes, display names, comments, quoted strings, groups and routes, the
// reasons for a dropped mailbox or a failed list, and the sender and recipient computations on
// header lines.

#include "addresses.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "headers.h"

namespace orvela {
namespace {

using Opt = std::optional<std::string>;
const Opt kNone = std::nullopt;

struct Node {
    Opt name;
    Opt address;
};

struct ListCase {
    std::string text;
    std::vector<Node> nodes;  // empty: the parse fails
    int32_t reason;
};

void PrintTo(const ListCase& c, std::ostream* os) {
    *os << '[' << c.text << ']';
}

class ParseAddressListTest : public ::testing::TestWithParam<ListCase> {};

TEST_P(ParseAddressListTest, GivesNodesAndReason) {
    const ListCase& c = GetParam();
    AddressList list;
    list.push_back({std::string("stale"), std::string("stale@x.y")});
    int32_t reason = -1;
    bool ok = ParseAddressList(c.text, &list, &reason);
    EXPECT_EQ(ok, !c.nodes.empty());
    EXPECT_EQ(reason, c.reason);
    ASSERT_EQ(list.size(), c.nodes.size());
    for (std::size_t i = 0; i < list.size(); ++i) {
        EXPECT_EQ(list[i].name, c.nodes[i].name) << "node " << i;
        EXPECT_EQ(list[i].address, c.nodes[i].address) << "node " << i;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Mailboxes, ParseAddressListTest,
    ::testing::Values(
        ListCase{"John Smith <js@x.y>, jane@u.v (Jane)",
                 {{"John Smith", "js@x.y"}, {"Jane", "jane@u.v"}},
                 kAddressParseOk},
        ListCase{"js@x.y", {{kNone, "js@x.y"}}, kAddressParseOk},
        ListCase{"<js@x.y>", {{kNone, "js@x.y"}}, kAddressParseOk},
        ListCase{"  \t\r\n js@x.y \f\v", {{kNone, "js@x.y"}}, kAddressParseOk},
        // Display-name tokens are joined by single spaces, also around a full stop.
        ListCase{"John Q. Public <jqp@x.y>", {{"John Q . Public", "jqp@x.y"}}, kAddressParseOk},
        ListCase{"John   \t Smith<js@x.y>", {{"John Smith", "js@x.y"}}, kAddressParseOk},
        // White space inside an address is lost.
        ListCase{"john . smith @ x . y", {{kNone, "john.smith@x.y"}}, kAddressParseOk},
        ListCase{"John Smith", {{kNone, "JohnSmith"}}, kAddressParseOk},
        ListCase{"\"john smith\"@x.y", {{kNone, "\"john smith\"@x.y"}}, kAddressParseOk},
        ListCase{"a@[10.0.0.1]", {{kNone, "a@[10.0.0.1]"}}, kAddressParseOk},
        ListCase{"Name <a@x.y> junk", {{"Name", "a@x.y"}, {kNone, "junk"}}, kAddressParseOk},
        ListCase{",, a@x.y ,", {{kNone, "a@x.y"}}, kAddressParseOk}));

INSTANTIATE_TEST_SUITE_P(
    QuotedNames, ParseAddressListTest,
    ::testing::Values(
        // A comma or semicolon keeps the name as written, quotes included.
        ListCase{"\"Smith, John\" <js@x.y>", {{"\"Smith, John\"", "js@x.y"}}, kAddressParseOk},
        ListCase{"\"Smith; John\" <js@x.y>", {{"\"Smith; John\"", "js@x.y"}}, kAddressParseOk},
        ListCase{"\"Smith John\" <js@x.y>", {{"Smith John", "js@x.y"}}, kAddressParseOk},
        ListCase{
            "\"a, b\" <a@x.y>, c@x.y", {{"\"a, b\"", "a@x.y"}, {kNone, "c@x.y"}}, kAddressParseOk},
        // An escaped quote stays inside the string and comes out as a plain quote.
        ListCase{"\"a\\\"b\" <a@x.y>", {{"a\"b", "a@x.y"}}, kAddressParseOk},
        ListCase{"\"a\\\\b\" <a@x.y>", {{"a\\b", "a@x.y"}}, kAddressParseOk},
        ListCase{"\"a\\\",\" <a@x.y>", {{"\"a\\\",\"", "a@x.y"}}, kAddressParseOk},
        ListCase{"\"\" <a@x.y>", {{"", "a@x.y"}}, kAddressParseOk},
        // A lone backslash at the end of a name is dropped.
        ListCase{"Al \\ <a@x.y>", {{"Al ", "a@x.y"}}, kAddressParseOk},
        ListCase{"=?ISO-8859-1?Q?Andr=E9?= <a@x.y>",
                 {{"=?ISO-8859-1?Q?Andr=E9?=", "a@x.y"}},
                 kAddressParseOk}));

INSTANTIATE_TEST_SUITE_P(
    Comments, ParseAddressListTest,
    ::testing::Values(
        ListCase{"(Hi) <a@x.y>", {{"Hi", "a@x.y"}}, kAddressParseOk},
        ListCase{"<a@x.y> (Al)", {{"Al", "a@x.y"}}, kAddressParseOk},
        ListCase{"<a@x.y (Al)>", {{"Al", "a@x.y"}}, kAddressParseOk},
        ListCase{"Al <a@x.y> (other)", {{"Al", "a@x.y"}}, kAddressParseOk},
        ListCase{"jane(the boss)@u.v", {{"the boss", "jane@u.v"}}, kAddressParseOk},
        ListCase{"a@x.y (one) (two)", {{"one two", "a@x.y"}}, kAddressParseOk},
        ListCase{"a@x.y (x (y) \\) z)", {{"x (y) ) z", "a@x.y"}}, kAddressParseOk},
        ListCase{"a@x.y (\"q\" \\\\)", {{"\"q\" \\", "a@x.y"}}, kAddressParseOk},
        // A comment after a separator names the mailbox before it when that has no name.
        ListCase{"a@x.y, (late)", {{"late", "a@x.y"}}, kAddressParseOk},
        ListCase{"(alone)", {}, kAddressParseOk}));

INSTANTIATE_TEST_SUITE_P(
    GroupsAndRoutes, ParseAddressListTest,
    ::testing::Values(
        ListCase{"Team: a@x.y, b@x.y;",
                 {{kNone, "Team"}, {kNone, "a@x.y"}, {kNone, "b@x.y"}, {kNone, kNone}},
                 kAddressParseOk},
        ListCase{"\"My Team\": Al <a@x.y>; c@x.y",
                 {{kNone, "\"My Team\""}, {"Al", "a@x.y"}, {kNone, kNone}, {kNone, "c@x.y"}},
                 kAddressParseOk},
        ListCase{"Team:;", {{kNone, "Team"}, {kNone, kNone}}, kAddressParseOk},
        ListCase{": a@x.y", {{kNone, ""}, {kNone, "a@x.y"}}, kAddressParseOk},
        // A comment before the colon is lost.
        ListCase{"Team (the team): a@x.y", {{kNone, "Team"}, {kNone, "a@x.y"}}, kAddressParseOk},
        // A semicolon with nothing before it closes no group.
        ListCase{";", {}, kAddressParseOk},
        ListCase{"<@r.s:user@x.y>", {{kNone, "@r.s:user@x.y"}}, kAddressParseOk},
        ListCase{"Al < @r.s @u.v : user @ x.y >", {{"Al", "@r.s@u.v:user@x.y"}}, kAddressParseOk}));

INSTANTIATE_TEST_SUITE_P(
    Failures, ParseAddressListTest,
    ::testing::Values(ListCase{"a@x.y (oops", {}, kUnclosedComment},
                      ListCase{"b@x.y, a@x.y (oops", {}, kUnclosedComment},
                      ListCase{"a@x.y (oops \\)", {}, kUnclosedComment},
                      ListCase{"a@x.y (oops \\", {}, kUnclosedComment},
                      ListCase{"jane(oops@u.v", {}, kUnclosedComment},
                      ListCase{"\"abc <a@x.y>", {}, kUnclosedQuotedString},
                      ListCase{"\"abc\\\" <a@x.y>", {}, kUnclosedQuotedString},
                      ListCase{"\"abc\\", {}, kUnclosedQuotedString},
                      ListCase{"<@r.s user@x.y>", {}, kRouteWithoutColon},
                      ListCase{"<@r.s,@u.v:user@x.y>", {}, kRouteWithoutColon},
                      ListCase{"<a@x.y", {}, kBadAngleAddress},
                      ListCase{"b@x.y, <a@x.y", {}, kBadAngleAddress},
                      ListCase{"Name <>", {}, kBadAngleAddress},
                      ListCase{"<a@x.y, b@x.y>", {}, kBadAngleAddress},
                      ListCase{"<", {}, kBadAngleAddress},
                      // A failure of the whole list outranks a mailbox dropped before it.
                      ListCase{"a@b@c, d@x.y (", {}, kUnclosedComment},
                      ListCase{"", {}, kAddressParseOk}, ListCase{" \t ", {}, kAddressParseOk}));

INSTANTIATE_TEST_SUITE_P(
    DroppedMailboxes, ParseAddressListTest,
    ::testing::Values(ListCase{"a@b@c, d@x.y", {{kNone, "d@x.y"}}, kMailboxDropped},
                      ListCase{"d@x.y, a@b@c", {{kNone, "d@x.y"}}, kMailboxDropped},
                      ListCase{"a>b, d@x.y", {{kNone, "d@x.y"}}, kMailboxDropped},
                      ListCase{"a@\"x\"", {}, kMailboxDropped},
                      // Two header lines merged without a comma make one mailbox, which is dropped.
                      ListCase{"a@x.y\nb@x.y", {}, kMailboxDropped}));

// The text ends at its first NUL byte.
TEST(ParseAddressList, StopsAtNul) {
    AddressList list;
    ASSERT_TRUE(ParseAddressList(std::string("a@x.y\0, b@x.y", 13), &list));
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].address, "a@x.y");
}

// A successful parse after a failed one starts from a clean state: last error 0, fresh buffers.
TEST(ParseAddressList, StartsCleanAfterFailure) {
    AddressList list;
    int32_t reason = 0;
    EXPECT_FALSE(ParseAddressList("Al <a@x.y", &list, &reason));
    EXPECT_EQ(reason, kBadAngleAddress);
    EXPECT_TRUE(ParseAddressList("b@x.y", &list, &reason));
    EXPECT_EQ(reason, kAddressParseOk);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].name, kNone);
    EXPECT_EQ(list[0].address, "b@x.y");
}

// Each working buffer keeps 255 bytes and drops the rest.
TEST(ParseAddressList, WorkingBuffersDropWhatDoesNotFit) {
    const std::string a300(300, 'a'), a255(255, 'a');
    AddressList list;

    ASSERT_TRUE(ParseAddressList(a300 + ": b@x.y;", &list));
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[0].address, a255);

    ASSERT_TRUE(ParseAddressList(a300 + " <b@x.y>", &list));
    EXPECT_EQ(list[0].name, a255);

    ASSERT_TRUE(ParseAddressList("b@x.y (" + a300 + ") (more)", &list));
    EXPECT_EQ(list[0].name, a255);

    ASSERT_TRUE(ParseAddressList("<" + a300 + "@x.y>", &list));
    EXPECT_EQ(list[0].address, a255);

    // Without angle brackets the address is read from the phrase "x @ aaa...", cut to 255 bytes.
    ASSERT_TRUE(ParseAddressList("x@" + a300, &list));
    EXPECT_EQ(list[0].address, "x@" + std::string(251, 'a'));

    // A quoted local part cut inside its quotes cannot be read again: that mailbox is dropped.
    int32_t reason = 0;
    EXPECT_FALSE(ParseAddressList("\"" + a300 + "\"@x.y", &list, &reason));
    EXPECT_EQ(reason, kUnclosedQuotedString);
    EXPECT_TRUE(list.empty());
}

// Long and deeply nested input is read within its bounds.
TEST(ParseAddressList, ReadsHugeInputWithinBounds) {
    AddressList list;
    std::string deep = "a@x.y " + std::string(100000, '(') + std::string(100000, ')');
    ASSERT_TRUE(ParseAddressList(deep, &list));
    EXPECT_EQ(list[0].name->size(), kAddressTokenLimit);

    std::string many;
    for (int i = 0; i < 1000; ++i) {
        // Appended piece by piece: "u" + std::to_string(i) inserts at the front, which GCC 12
        // wrongly reports as an overlapping copy (-Wrestrict) in Release builds.
        many += 'u';
        many += std::to_string(i);
        many += "@x.y, ";
    }
    ASSERT_TRUE(ParseAddressList(many, &list));
    ASSERT_EQ(list.size(), 1000u);
    EXPECT_EQ(list[999].address, "u999@x.y");
}

struct MailboxCase {
    std::string mailbox;
    Opt username;
    Opt domain;
};

class MailboxPartsTest : public ::testing::TestWithParam<MailboxCase> {};

TEST_P(MailboxPartsTest, SplitsAtFirstAt) {
    const MailboxCase& c = GetParam();
    EXPECT_EQ(MailboxUsername(c.mailbox), c.username);
    EXPECT_EQ(MailboxDomain(c.mailbox), c.domain);
}

INSTANTIATE_TEST_SUITE_P(Mailboxes, MailboxPartsTest,
                         ::testing::Values(MailboxCase{"js@x.y", "js", "x.y"},
                                           MailboxCase{"@r.s:user@x.y", "", "r.s:user@x.y"},
                                           MailboxCase{"a@b@c", "a", "b@c"},
                                           MailboxCase{"a@", "a", ""}, MailboxCase{"", "", ""},
                                           MailboxCase{"JohnSmith", kNone, kNone},
                                           MailboxCase{"Team", kNone, kNone}));

// ---- on header lines ------------------------------------------------------------------------

TEST(HeaderRecipients, ReadsEveryOccurrenceOfTheField) {
    HeaderLines lines = {"From: Al <al@x.y>", "To: John Smith <js@x.y>,", "\tjane@u.v (Jane)",
                         "Cc: c@x.y", "cc: d@x.y"};
    AddressList to = HeaderRecipients(lines, "To", EncodedWords::kDecode);
    ASSERT_EQ(to.size(), 2u);
    EXPECT_EQ(to[0].name, "John Smith");
    EXPECT_EQ(to[1].name, "Jane");
    EXPECT_EQ(to[1].address, "jane@u.v");

    // Two occurrences are joined by LF without a comma: one merged mailbox, dropped.
    int32_t reason = -1;
    EXPECT_TRUE(HeaderRecipients(lines, "Cc", EncodedWords::kDecode, &reason).empty());
    EXPECT_EQ(reason, kMailboxDropped);

    // Without the header nothing is parsed and the reason is left as it was.
    EXPECT_TRUE(HeaderRecipients(lines, "Bcc", EncodedWords::kDecode, &reason).empty());
    EXPECT_EQ(reason, kMailboxDropped);
    EXPECT_TRUE(HeaderRecipients(lines, "To", EncodedWords::kDecode, &reason).size() == 2);
    EXPECT_EQ(reason, kAddressParseOk);
    EXPECT_TRUE(HeaderRecipients({}, "To", EncodedWords::kDecode).empty());
    EXPECT_TRUE(HeaderRecipients({"To: "}, "To", EncodedWords::kDecode).empty());
}

TEST(HeaderRecipients, DecodesDisplayNamesOnlyWhenAsked) {
    HeaderLines lines = {
        "To: =?ISO-8859-1?Q?Andr=E9?= <a@x.y>, =?x?q?b?=@x.y (=?ISO-8859-1?Q?B?=)"};
    AddressList raw = HeaderRecipients(lines, "To", EncodedWords::kKeep);
    ASSERT_EQ(raw.size(), 2u);
    EXPECT_EQ(raw[0].name, "=?ISO-8859-1?Q?Andr=E9?=");

    AddressList decoded = HeaderRecipients(lines, "To", EncodedWords::kDecode);
    ASSERT_EQ(decoded.size(), 2u);
    EXPECT_EQ(decoded[0].name, "Andr\xE9");
    EXPECT_EQ(decoded[1].name, "B");
    // Addresses are never decoded.
    EXPECT_EQ(decoded[1].address, "=?x?q?b?=@x.y");
}

TEST(HeaderSender, TakesTheFirstMailboxOfFrom) {
    struct Case {
        HeaderLines lines;
        std::string sender;
        std::string name;
    };
    const Case cases[] = {
        {{"From: =?ISO-8859-1?Q?Andr=E9?= <a@x.y>"}, "a@x.y", "=?ISO-8859-1?Q?Andr=E9?="},
        {{"From: a@x.y"}, "a@x.y", ""},
        {{"From: a@x.y (Al)"}, "a@x.y", "Al"},
        {{"From: Al <a@x.y>, Bo <b@x.y>"}, "a@x.y", "Al"},
        {{"from: Team: Al <a@x.y>;"}, "Team", ""},
        {{"Sender: a@x.y"}, "", ""},
        {{"From: Al <a@x.y"}, "", ""},
        {{"From:Al <a@x.y>"}, "", ""},
        {{}, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lines.empty() ? "(no lines)" : c.lines[0]);
        EXPECT_EQ(HeaderSender(c.lines), c.sender);
        EXPECT_EQ(HeaderSenderName(c.lines), c.name);
    }
}

}  // namespace
}  // namespace orvela
