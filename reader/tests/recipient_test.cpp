// Recipients of address headers, the sender properties and the Recipient object.
#include "orvela_server.h"

namespace orvela_test {
namespace {

using RecipientTest = OrvelaServer;

// The defaulted equality compares name and mailbox, so whole lists can be checked with one
// EXPECT_EQ. Brace initialisers depend on the member order: name first, then mailbox.
struct Person {
    std::string name, mailbox;
    bool operator==(const Person&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Person& p) {
    return os << "{" << p.name << " | " << p.mailbox << "}";
}

// Turns the returned array into plain pairs, in array order. A null element fails the test but is
// skipped, so the rest can still be compared; EXPECT is used because ASSERT can't return from a
// function that yields a value.
std::vector<Person> People(const VARIANT& v) {
    std::vector<Person> out;
    for (const ComPtr<IRecipient>& r : Objects<IRecipient>(v)) {
        EXPECT_TRUE(r);
        if (!r) continue;
        out.push_back(
            {Get(r.get(), &IRecipient::get_Name), Get(r.get(), &IRecipient::get_Mailbox)});
    }
    return out;
}

TEST_F(RecipientTest, AddressListsAsRecipients) {
    struct Case {
        const char* to;
        std::vector<Person> expected;
    } cases[] = {
        {"John Smith <js@x.y>, jane@u.v (Jane)", {{"John Smith", "js@x.y"}, {"Jane", "jane@u.v"}}},
        {"\"Smith, John\" <js@x.y>", {{"\"Smith, John\"", "js@x.y"}}},
        {"\"Smith John\" <js@x.y>", {{"Smith John", "js@x.y"}}},
        {"\"a\\\"b\" <ab@x.y>", {{"a\"b", "ab@x.y"}}},
        {"John Q. Public <jqp@x.y>", {{"John Q . Public", "jqp@x.y"}}},
        {"john . smith @ x . y", {{"", "john.smith@x.y"}}},
        {"Team: a@x.y, b@x.y;", {{"", "Team"}, {"", "a@x.y"}, {"", "b@x.y"}, {"", ""}}},
        {"<@r.s:user@x.y>", {{"", "@r.s:user@x.y"}}},
        {"a@b@c, d@x.y", {{"", "d@x.y"}}},
        {"(unclosed comment a@x.y", {}},
        {"\"unclosed <a@x.y>", {}},
        {"Name <a@x.y", {}},
        {"", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.to);
        ComPtr<IMessage> m =
            Open(Write("r.eml", std::string("To: ") + c.to + "\nSubject: s\n\nb\n"));
        ASSERT_TRUE(m);
        Variant list;
        ASSERT_EQ(m->GetRecipients(B("To").get(), VARIANT_TRUE, &list), S_OK);
        EXPECT_EQ(People(list.Raw()), c.expected);
    }
}

TEST_F(RecipientTest, TwoHeaderLinesAreReadAsOneListWithoutAComma) {
    // The lookup below uses "to", so the header name is matched without regard to case. With no
    // comma between the two values they form one malformed entry, and neither address survives.
    ComPtr<IMessage> m = Open(Write("r.eml", "To: a@x.y\nTo: b@x.y\n\nb\n"));
    Variant list;
    ASSERT_EQ(m->GetRecipients(B("to").get(), VARIANT_TRUE, &list), S_OK);
    EXPECT_TRUE(People(list.Raw()).empty());
}

TEST_F(RecipientTest, TheParsersReasonIsTheLastError) {
    ComPtr<IMessage> m =
        Open(Write("r.eml", "From: Al <al@x.y\nTo: a@b@c, d@x.y\nCc: c@x.y\n\nb\n"));
    ASSERT_TRUE(m);
    Variant list;
    // A seed that no parse here reports, so a changed value proves that the call itself set the
    // last error.
    SetLastError(12345);
    ASSERT_EQ(m->GetRecipients(B("To").get(), VARIANT_TRUE, &list), S_OK);
    EXPECT_EQ(GetLastError(), 6u);  // a mailbox followed by stray text was dropped
    ASSERT_EQ(m->GetRecipients(B("Cc").get(), VARIANT_TRUE, &list), S_OK);
    // A parse without trouble stores 0, which replaces the 6 left by the To header.
    EXPECT_EQ(GetLastError(), 0u);
    // No such header: nothing is parsed and the last error stays.
    SetLastError(12345);
    ASSERT_EQ(m->GetRecipients(B("Bcc").get(), VARIANT_TRUE, &list), S_OK);
    EXPECT_EQ(GetLastError(), 12345u);
    EXPECT_EQ(Get(m.get(), &IMessage::get_Sender), "");
    EXPECT_EQ(GetLastError(), 5u);  // "<" without ">"
    // Seeding again shows that the 5 comes from this read and isn't left over from get_Sender.
    SetLastError(12345);
    EXPECT_EQ(Get(m.get(), &IMessage::get_SenderName), "");
    EXPECT_EQ(GetLastError(), 5u);
}

TEST_F(RecipientTest, DecodedNamesAndTheUndecodedSender) {
    ComPtr<IMessage> m = Open(Data("msg-alternative.eml"));
    ASSERT_TRUE(m);
    Variant list;
    ASSERT_EQ(m->GetRecipients(B("From").get(), VARIANT_TRUE, &list), S_OK);
    EXPECT_EQ(People(list.Raw()), (std::vector<Person>{{"André Muller", "andre@example.org"}}));
    // Only VARIANT_TRUE, which is -1, asks for decoding. Both 0 and 1 leave the encoded word in
    // the name as it stands in the header.
    for (VARIANT_BOOL raw : {VARIANT_BOOL(0), VARIANT_BOOL(1)}) {
        ASSERT_EQ(m->GetRecipients(B("From").get(), raw, &list), S_OK);
        EXPECT_EQ(People(list.Raw()),
                  (std::vector<Person>{{"=?ISO-8859-1?Q?Andr=E9?= Muller", "andre@example.org"}}));
    }
    // The sender properties take no decode argument and give the name undecoded, unlike
    // GetRecipients with VARIANT_TRUE.
    EXPECT_EQ(Get(m.get(), &IMessage::get_Sender), "andre@example.org");
    EXPECT_EQ(Get(m.get(), &IMessage::get_SenderName), "=?ISO-8859-1?Q?Andr=E9?= Muller");

    ASSERT_EQ(m->GetRecipients(B("Cc").get(), VARIANT_TRUE, &list), S_OK);
    EXPECT_EQ(People(list.Raw()).size(), 4u);
    ASSERT_EQ(m->GetRecipients(B("Bcc").get(), VARIANT_TRUE, &list), S_OK);
    // A header the message lacks still gives an array of variants with no elements, so callers can
    // loop over the result without testing its type first.
    EXPECT_EQ(list.VarType(), VT_ARRAY | VT_VARIANT);
    EXPECT_TRUE(People(list.Raw()).empty());
    // An empty field name: E_INVALIDARG with an empty array.
    EXPECT_EQ(m->GetRecipients(B("").get(), VARIANT_TRUE, &list), E_INVALIDARG);
    EXPECT_EQ(list.VarType(), VT_ARRAY | VT_VARIANT);
    EXPECT_TRUE(People(list.Raw()).empty());
}

TEST_F(RecipientTest, SenderCachesLiveUntilClose) {
    ComPtr<IMessage> m = Open(Write("s.eml", "From: bare@x.y\n\nb\n"));
    EXPECT_EQ(Get(m.get(), &IMessage::get_Sender), "bare@x.y");
    EXPECT_EQ(Get(m.get(), &IMessage::get_SenderName), "");

    ASSERT_EQ(m->put_Sender(B("other@u.v").get()), S_OK);
    ASSERT_EQ(m->put_SenderName(B("Other").get()), S_OK);
    EXPECT_EQ(Get(m.get(), &IMessage::get_Sender), "other@u.v");
    EXPECT_EQ(Get(m.get(), &IMessage::get_SenderName), "Other");
    // An empty write makes the next read parse the header again.
    ASSERT_EQ(m->put_Sender(B("").get()), S_OK);
    EXPECT_EQ(Get(m.get(), &IMessage::get_Sender), "bare@x.y");

    m->Close();
    EXPECT_EQ(Get(m.get(), &IMessage::get_Sender), "");
    EXPECT_EQ(Get(m.get(), &IMessage::get_SenderName), "");
    Variant list;
    ASSERT_EQ(m->GetRecipients(B("From").get(), VARIANT_TRUE, &list), S_OK);
    EXPECT_TRUE(People(list.Raw()).empty());
}

TEST_F(RecipientTest, RecipientsOutliveTheirMessage) {
    // Declared outside the block so that it is the one reference left when the message, the array
    // and the vector are released at the closing brace.
    ComPtr<IRecipient> first;
    {
        ComPtr<IMessage> m = Open(Data("msg-alternative.eml"));
        Variant list;
        ASSERT_EQ(m->GetRecipients(B("To").get(), VARIANT_TRUE, &list), S_OK);
        std::vector<ComPtr<IRecipient>> all = Objects<IRecipient>(list.Raw());
        ASSERT_EQ(all.size(), 2u);
        first = all[0];
    }
    EXPECT_EQ(Get(first.get(), &IRecipient::get_Name), "\"Smith, John\"");
    EXPECT_EQ(Get(first.get(), &IRecipient::get_Username), "js");
    EXPECT_EQ(Get(first.get(), &IRecipient::get_Domain), "x.y");
}

// The mailbox is split at its first @: "a@b@c" gives "a" and "b@c", and a leading @ gives an empty
// username. Without an @ both parts read as <null>, which is distinct from the empty strings of an
// empty mailbox.
TEST_F(RecipientTest, MailboxParts) {
    struct Case {
        const char* mailbox;
        const char* username;
        const char* domain;
    } cases[] = {
        {"js@x.y", "js", "x.y"},
        {"@r.s:user@x.y", "", "r.s:user@x.y"},
        {"a@b@c", "a", "b@c"},
        {"JohnSmith", "<null>", "<null>"},
        {"", "", ""},
    };
    // One object serves all the rows, so each put_Mailbox must also replace the username and
    // domain of the row before.
    ComPtr<IRecipient> r = Create<IRecipient>("Orvela.Recipient");
    ASSERT_TRUE(r);
    EXPECT_EQ(Get(r.get(), &IRecipient::get_Name), "");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mailbox);
        ASSERT_EQ(r->put_Mailbox(B(c.mailbox).get()), S_OK);
        EXPECT_EQ(Get(r.get(), &IRecipient::get_Mailbox), c.mailbox);
        EXPECT_EQ(Get(r.get(), &IRecipient::get_Username), c.username);
        EXPECT_EQ(Get(r.get(), &IRecipient::get_Domain), c.domain);
    }
    // Username and Domain are derived from the mailbox, so writing them is refused.
    EXPECT_EQ(r->put_Domain(B("z").get()), E_NOTIMPL);
    EXPECT_EQ(r->put_Username(B("z").get()), E_NOTIMPL);
    ASSERT_EQ(r->put_Name(B("Zoë").get()), S_OK);
    EXPECT_EQ(Get(r.get(), &IRecipient::get_Name), "Zoë");
    // The last row left the mailbox empty, and neither the refused writes nor put_Name has changed
    // it.
    EXPECT_EQ(Get(r.get(), &IRecipient::get_Mailbox), "");
}

}  // namespace
}  // namespace orvela_test
