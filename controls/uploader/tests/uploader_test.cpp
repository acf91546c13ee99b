// The uploader's surface, its members and its stored properties, in the headless host.
#include "outside/ftpclient.h"
#include "outside/imagebox.h"
#include "uploader_fixture.h"

using automation::Variant;
using host::ControlInstance;
using uploader_testing::RecordingHost;
using uploader_testing::Uploader;

namespace {

// Checks the freshly placed control against literal layout tables. Positions and sizes are read in
// pixels and multiplied by 15 to compare them in twips, so 4800 by 945 twips means a surface of
// 320 by 63 pixels. Every length in the tables must therefore be a multiple of 15, or no pixel
// value could match it.
TEST_F(Uploader, SurfaceHoldsTheBoxTheIconsAndThreeHiddenOutsideControls) {
    RecordingHost h;
    ControlInstance* c = Place(h);
    ASSERT_NE(c, nullptr);
    host::Element* s = c->surface();
    EXPECT_EQ(s->width() * 15, 4800);
    EXPECT_EQ(s->height() * 15, 945);
    EXPECT_EQ(s->back_color(), 0x00FFFFFFu);

    struct Place {
        const char16_t* name;
        LONG kind, left, top, width, height;
    } places[] = {
        {u"Label1", ekLabel, 60, 210, 585, 255},
        {u"Text1", ekTextBox, 450, 180, 4230, 285},
        {u"Image1", ekImage, 4050, 525, 240, 240},
        {u"Image2", ekImage, 4380, 525, 240, 240},
    };
    // The four bounds are compared as one vector, so a failure prints the whole rectangle together
    // with the element's name. For Label1, 60, 210, 585, 255 twips are pixels 4, 14, 39, 17.
    for (const Place& p : places) {
        host::Element* e = Child(c, p.name);
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->kind(), p.kind) << automation::ToUtf8(p.name);
        EXPECT_EQ(
            std::vector<LONG>({e->left() * 15, e->top() * 15, e->width() * 15, e->height() * 15}),
            std::vector<LONG>({p.left, p.top, p.width, p.height}))
            << automation::ToUtf8(p.name);
    }
    EXPECT_EQ(Child(c, u"Label1")->caption(), u"File:");
    EXPECT_EQ(Child(c, u"Label1")->back_color(), 0x00FFFFFFu);
    EXPECT_EQ(Child(c, u"Text1")->tab_index(), 0);
    EXPECT_EQ(Child(c, u"Text1")->caption(), u"");
    for (const char16_t* icon : {u"Image1", u"Image2"}) {
        host::Element* e = Child(c, icon);
        // Stops the test when an icon has no picture, because the size query below and the pixel
        // reads after the loop dereference it.
        ASSERT_TRUE(e->picture()) << automation::ToUtf8(icon);
        LONG w = 0, h2 = 0;
        e->picture()->GetSize(&w, &h2);
        EXPECT_EQ(w, 16);
        EXPECT_EQ(h2, 16);
    }
    // The two icons differ.
    OLE_COLOR a = 0, b = 0;
    // Both icons are sampled at the same point, so a difference in this one pixel is enough to
    // show that two separate bitmaps were loaded.
    Child(c, u"Image1")->picture()->GetPixel(4, 8, &a);
    Child(c, u"Image2")->picture()->GetPixel(4, 8, &b);
    EXPECT_NE(a, b);

    // The outside controls in their places (twips): the image box below the part of the surface
    // seen at the first size, the FTP client and the file dialog without a size of their own.
    ASSERT_EQ(c->nested().size(), 3u);
    struct Outside {
        const char* name;
        const char* prog_id;
        LONG left, top, width, height;
    } outside[] = {{"Pictavo1.Gvbox1", "Outside.ImageBox", 420, 2340, 1680, 1500},
                   {"Pictavo1.EZFTP1", "Outside.FtpClient", 1620, 2475, 0, 0},
                   {"Pictavo1.CommonDialog1", "Outside.FileDialog", 285, 1215, 0, 0}};
    // Matches by index, so the table also fixes the order in which the outside controls are
    // nested. The assertion on the count of three keeps the indexing within bounds.
    for (size_t i = 0; i < 3; ++i) {
        const host::ControlInstance* inner = c->nested()[i].get();
        EXPECT_EQ(inner->name(), outside[i].name);
        EXPECT_EQ(inner->prog_id(), outside[i].prog_id);
        EXPECT_FALSE(inner->surface()->visible());
        // The position comes from the nested instance itself, the size from its surface. For the
        // image box, 420, 2340, 1680, 1500 twips are pixels 28, 156, 112, 100.
        EXPECT_EQ(
            std::vector<LONG>({inner->left() * 15, inner->top() * 15,
                               inner->surface()->width() * 15, inner->surface()->height() * 15}),
            std::vector<LONG>(
                {outside[i].left, outside[i].top, outside[i].width, outside[i].height}))
            << outside[i].name;
    }
    EXPECT_GT(2340, s->height() * 15);  // below the visible part at the first size
    EXPECT_TRUE(h.reports().empty());
}

// The name is whatever follows the last separator of either kind: "a/b\c.jpg" gives "c.jpg", and a
// path ending in a separator gives an empty name. A path without one comes back whole, and a drive
// colon does not count, so "C:cat.jpg" is unchanged.
TEST_F(Uploader, ExtractFilenameFromPathSplitsAtTheLastSlashOrBackslash) {
    RecordingHost h;
    ControlInstance* c = Place(h);
    ASSERT_NE(c, nullptr);
    struct Case {
        const char16_t* path;
        const char16_t* name;
    } cases[] = {
        {u"C:\\pics\\cat.jpg", u"cat.jpg"},
        {u"C:\\pics\\", u""},
        {u"cat.jpg", u"cat.jpg"},
        {u"/home/kes/pics/cat.jpg", u"cat.jpg"},
        {u"/home/kes/pics/", u""},
        {u"/", u""},
        {u"\\", u""},
        {u"", u""},
        {u"a/b\\c.jpg", u"c.jpg"},
        {u"a\\b/c d.jpg", u"c d.jpg"},
        {u"/pics/über.jpeg", u"über.jpeg"},
        {u"C:cat.jpg", u"C:cat.jpg"},
    };
    for (const Case& k : cases) {
        Variant result;
        ASSERT_EQ(Call(c, u"ExtractFilenameFromPath", {*Variant(k.path).get()}, &result), S_OK);
        EXPECT_EQ(Text(result), k.name) << automation::ToUtf8(k.path);
    }
}

// Writes through the uploader and reads from the outside controls, then does the reverse. Checking
// both directions shows that the uploader forwards its properties and does not answer from a copy
// of its own.
TEST_F(Uploader, PropertiesLiveInTheOutsideControlsAndReportTheirChanges) {
    RecordingHost h;
    ControlInstance* c = Place(h);
    ASSERT_NE(c, nullptr);
    namespace ib = outside::imagebox;
    namespace fc = outside::ftpclient;

    // A new control starts every property as its outside control does.
    EXPECT_EQ(Get(c, u"Thumbnail").get()->iVal, 0);
    EXPECT_EQ(Text(Get(c, u"UserName")), u"");

    EXPECT_EQ(Put(c, u"Thumbnail", Variant(SHORT(64))), S_OK);
    EXPECT_EQ(Put(c, u"UserName", Variant(u"kestrane")), S_OK);
    EXPECT_EQ(Put(c, u"Password", Variant(u"s3cret")), S_OK);
    EXPECT_EQ(Put(c, u"RemoteAddress", Variant(u"ftp.example.org:2121")), S_OK);
    // The list holds one entry for each successful put, in the order the puts were made.
    EXPECT_EQ(c->changed(), (std::vector<std::u16string>{u"Thumbnail", u"UserName", u"Password",
                                                         u"RemoteAddress"}));
    EXPECT_EQ(OutsideGet(c, "Gvbox1", ib::kThumbnailSize).get()->iVal, 64);
    EXPECT_EQ(Text(OutsideGet(c, "EZFTP1", fc::kUserName)), u"kestrane");
    EXPECT_EQ(Text(OutsideGet(c, "EZFTP1", fc::kPassword)), u"s3cret");
    EXPECT_EQ(Text(OutsideGet(c, "EZFTP1", fc::kRemoteAddress)), u"ftp.example.org:2121");

    // Reads come from the outside controls.
    VARIANT v;
    // Only the type tag and its matching field are set. A 16-bit integer variant owns no memory,
    // so it needs no clearing afterwards.
    v.vt = VT_I2;
    v.iVal = 77;
    // This put goes straight to the image box and bypasses the uploader. The 77 read back below
    // can therefore only come from the outside control, as the uploader itself was last given 64.
    ASSERT_EQ(automation::InvokeByDispid(Outside(c, "Gvbox1"), ib::kThumbnailSize, {&v, 1}, nullptr,
                                         DISPATCH_PROPERTYPUT),
              S_OK);
    EXPECT_EQ(Get(c, u"Thumbnail").get()->iVal, 77);
    EXPECT_EQ(Text(Get(c, u"RemoteAddress")), u"ftp.example.org:2121");
    EXPECT_EQ(Text(Get(c, u"Password")), u"s3cret");

    // An outside control's refusal reaches the caller, and nothing is reported changed.
    host::ErrorRecord error;
    // The refusal is checked twice: as the status returned and as the number in the error record.
    EXPECT_EQ(Put(c, u"Thumbnail", Variant(SHORT(-1)), &error), ErrorNumberToHResult(380));
    EXPECT_EQ(error.number, 380);
    // Still the four entries from the first puts: neither the direct write of 77 nor the refused
    // -1 added one.
    EXPECT_EQ(c->changed().size(), 4u);
    EXPECT_EQ(Get(c, u"Thumbnail").get()->iVal, 77);
}

// A store that records the order of the keys read and written.
class RecordingStore final : public IPropertyStore {
  public:
    std::vector<std::string> reads, writes;
    std::map<std::u16string, Variant> values;
    HRESULT QueryInterface(REFIID riid, void** out) override {
        if (riid != IID_IUnknown && riid != IID_IPropertyStore) return E_NOINTERFACE;
        *out = this;
        return S_OK;
    }
    // The counts are constants because the object's lifetime is its scope in the test; releasing
    // it never deletes it.
    ULONG AddRef() override { return 2; }
    ULONG Release() override { return 1; }
    // A key that is absent yields the caller's default, as a real store would. VariantCopy clears
    // the destination first, so the caller must pass an initialised variant.
    HRESULT Read(LPCOLESTR key, const VARIANT* def, VARIANT* value) override {
        reads.push_back(Describe(key, *def));
        auto it = values.find(key);
        return VariantCopy(value, it != values.end() ? it->second.get() : def);
    }
    // Logs the default, not the value, so that the entry can equal the one made by the matching
    // read. The value is kept even when it equals the default.
    HRESULT Write(LPCOLESTR key, const VARIANT* value, const VARIANT* def) override {
        writes.push_back(Describe(key, *def));
        values[key] = Variant(*value);
        return S_OK;
    }

  private:
    // Formats an entry as key=type:default. The type number is taken from the original variant,
    // and only a copy is converted to text: a SHORT 0 gives "Thumbnail=2:0" and an empty string
    // gives "UserName=8:".
    static std::string Describe(LPCOLESTR key, const VARIANT& def) {
        Variant text(def);
        VariantChangeType(text.get(), text.get(), 0, VT_BSTR);
        return automation::ToUtf8(key) + "=" + std::to_string(def.vt) + ":" +
               automation::ToUtf8(Text(text));
    }
};

// Password is deliberately left out of the store, so its read takes the default path while the
// other three find values.
TEST_F(Uploader, StoredKeysAreReadAndWrittenInOrderWithTheirDefaults) {
    RecordingHost h;
    ControlInstance* c = Place(h);
    ASSERT_NE(c, nullptr);
    RecordingStore store;
    store.values[u"Thumbnail"] = Variant(SHORT(120));
    store.values[u"UserName"] = Variant(u"kestrane");
    store.values[u"RemoteAddress"] = Variant(u"127.0.0.1:21");
    ASSERT_EQ(c->control()->OnReadProperties(&store), S_OK);
    const std::vector<std::string> order = {"Thumbnail=2:0",
                                            "UserName=8:", "Password=8:", "RemoteAddress=8:"};
    EXPECT_EQ(store.reads, order);
    EXPECT_EQ(Get(c, u"Thumbnail").get()->iVal, 120);
    EXPECT_EQ(Text(Get(c, u"UserName")), u"kestrane");
    EXPECT_EQ(Text(Get(c, u"RemoteAddress")), u"127.0.0.1:21");

    ASSERT_EQ(c->control()->OnWriteProperties(&store), S_OK);
    EXPECT_EQ(store.writes, order);
    // The value must go back as a 16-bit integer, the same type as its default, and not widened or
    // turned into text.
    EXPECT_EQ(store.values[u"Thumbnail"].VarType(), VT_I2);
    EXPECT_EQ(store.values[u"Thumbnail"].get()->iVal, 120);
    EXPECT_EQ(Text(store.values[u"UserName"]), u"kestrane");
}

// The first host is destroyed at the end of the inner block, so the values checked afterwards can
// only have travelled through the saved JSON.
TEST_F(Uploader, ASavedFormLoadsBackIntoTheOutsideControls) {
    nlohmann::json saved;
    {
        RecordingHost h;
        ControlInstance* c = Place(h);
        ASSERT_NE(c, nullptr);
        ASSERT_EQ(c->Save(&saved), S_OK);
        EXPECT_EQ(saved, nlohmann::json::object());  // every value is its default
        Put(c, u"Thumbnail", Variant(SHORT(150)));
        Put(c, u"UserName", Variant(u"kestrane"));
        Put(c, u"RemoteAddress", Variant(u"[::1]:2121"));
        ASSERT_EQ(c->Save(&saved), S_OK);
    }
    // Compares the whole object, so it also proves that Password, still at its default, was not
    // written. A failed put above would show up here as a missing key.
    EXPECT_EQ(saved,
              (nlohmann::json{
                  {"Thumbnail", 150}, {"UserName", "kestrane"}, {"RemoteAddress", "[::1]:2121"}}));
    RecordingHost h;
    ControlInstance* c = Place(h, &saved);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(Get(c, u"Thumbnail").get()->iVal, 150);
    EXPECT_EQ(Text(Get(c, u"UserName")), u"kestrane");
    EXPECT_EQ(Text(Get(c, u"RemoteAddress")), u"[::1]:2121");
    EXPECT_TRUE(h.reports().empty());
}

// One bad stored value (a Thumbnail out of range) does not keep the others from loading: each
// is read, the bad one keeps its outside control's value and is reported by name.
TEST_F(Uploader, ABadStoredKeyIsReportedByNameAndTheOthersStillLoad) {
    // The two values are bad in different ways: -1 fits a 16-bit integer but is refused as a size,
    // while 40000 exceeds 32767 and does not fit at all. Both must end in the same error 380.
    for (int bad : {-1, 40000}) {
        SCOPED_TRACE(bad);
        nlohmann::json form = {{"Thumbnail", bad},
                               {"UserName", "kestrane"},
                               {"Password", "old-pass"},
                               {"RemoteAddress", "127.0.0.1:2121"}};
        RecordingHost h;
        ControlInstance* c = Place(h, &form);
        ASSERT_NE(c, nullptr);
        // Zero is what the image box starts with, so the bad value neither reached it nor was
        // clamped to a limit.
        EXPECT_EQ(Get(c, u"Thumbnail").get()->iVal, 0);
        EXPECT_EQ(Text(Get(c, u"UserName")), u"kestrane");
        EXPECT_EQ(Text(Get(c, u"Password")), u"old-pass");
        EXPECT_EQ(Text(Get(c, u"RemoteAddress")), u"127.0.0.1:2121");
        // Exactly one report for four keys: the three good ones load without adding any.
        ASSERT_EQ(h.reports().size(), 1u);
        EXPECT_EQ(h.reports()[0].where, "Pictavo1_ReadProperties");
        EXPECT_EQ(h.reports()[0].error.number, 380);
        EXPECT_EQ(automation::ToUtf8(h.reports()[0].error.description),
                  "Invalid property value: Thumbnail");
        // Saved again, the bad value stays as it was stored.
        nlohmann::json saved;
        // The live property reads 0 by now, which is also its default, so a save from the live
        // value alone would drop the key instead of keeping the stored number.
        ASSERT_EQ(c->Save(&saved), S_OK);
        EXPECT_EQ(saved["Thumbnail"], bad);
    }
}

}  // namespace
