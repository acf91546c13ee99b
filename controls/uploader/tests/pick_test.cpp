// Picking the image file: the pick icon loads the chosen picture, the right button on the bare
// surface only fills the box, with the file dialog scripted.
#include <filesystem>

#include "outside/imagebox.h"
#include "uploader_fixture.h"

using automation::Variant;
using host::ControlInstance;
using uploader_testing::RecordingHost;
using uploader_testing::Uploader;
using uploader_testing::WritePhoto;

namespace ib = outside::imagebox;

namespace {

class Pick : public Uploader {
  protected:
    void SetUp() override {
        Uploader::SetUp();
        pics_ = home().File("pics");
        std::filesystem::create_directories(pics_);
        cat_ = pics_ + "/cat.jpg";
        WritePhoto(cat_, 300, 200);
    }
    std::string pics_, cat_;
};

TEST_F(Pick, ThePickIconFillsTheBoxAndLoadsThePicture) {
    RecordingHost h;
    ControlInstance* c = Place(h);
    ASSERT_NE(c, nullptr);
    Put(c, u"Thumbnail", Variant(SHORT(50)));
    h.QueueChosenFile(automation::FromUtf8(cat_));
    ASSERT_EQ(h.Click(Child(c, u"Image1")), S_OK);
    ASSERT_EQ(h.file_dialogs().size(), 1u);
    EXPECT_EQ(h.file_dialogs()[0].filter, u"");
    EXPECT_EQ(Child(c, u"Text1")->caption(), automation::FromUtf8(cat_));
    EXPECT_EQ(Text(OutsideGet(c, "Gvbox1", ib::kFileName)), automation::FromUtf8(cat_));
    EXPECT_EQ(OutsideGet(c, "Gvbox1", ib::kPictureWidth).get()->lVal, 300);
    EXPECT_EQ(Get(c, u"Thumbnail").get()->iVal, 0);
    EXPECT_TRUE(h.reports().empty());

    // The next dialog starts in the folder of the last choice; a cancel leaves the last choice
    // in the box, loaded again.
    ASSERT_EQ(h.Click(Child(c, u"Image1")), S_OK);
    ASSERT_EQ(h.file_dialogs().size(), 2u);
    EXPECT_EQ(h.file_dialogs()[1].initial_folder, automation::FromUtf8(pics_));
    EXPECT_EQ(Child(c, u"Text1")->caption(), automation::FromUtf8(cat_));
    EXPECT_EQ(Text(OutsideGet(c, "Gvbox1", ib::kFileName)), automation::FromUtf8(cat_));
    EXPECT_TRUE(h.reports().empty());
}

TEST_F(Pick, ACancelledFirstPickLeavesTheBoxEmptyAndNothingLoaded) {
    RecordingHost h;
    ControlInstance* c = Place(h);
    ASSERT_NE(c, nullptr);
    ASSERT_EQ(h.Click(Child(c, u"Image1")), S_OK);
    EXPECT_EQ(h.file_dialogs().size(), 1u);
    EXPECT_EQ(Child(c, u"Text1")->caption(), u"");
    EXPECT_EQ(Text(OutsideGet(c, "Gvbox1", ib::kFileName)), u"");
    EXPECT_TRUE(h.reports().empty());
}

TEST_F(Pick, AChosenFileThatIsNoPictureReachesTheHostAsAnError) {
    RecordingHost h;
    ControlInstance* c = Place(h);
    ASSERT_NE(c, nullptr);
    const std::string text = home().Write("notes.jpg", "not a picture");
    h.QueueChosenFile(automation::FromUtf8(text));
    EXPECT_TRUE(FAILED(h.Click(Child(c, u"Image1"))));
    EXPECT_EQ(Child(c, u"Text1")->caption(), automation::FromUtf8(text));
    ASSERT_EQ(h.reports().size(), 1u);
    EXPECT_EQ(h.reports()[0].error.number, 481);
}

TEST_F(Pick, TheRightButtonFillsTheBoxWithoutLoadingAndOtherButtonsDoNothing) {
    RecordingHost h;
    ControlInstance* c = Place(h);
    ASSERT_NE(c, nullptr);
    Put(c, u"Thumbnail", Variant(SHORT(50)));
    h.QueueChosenFile(automation::FromUtf8(cat_));
    for (SHORT button : {SHORT(1), SHORT(4)}) {
        ASSERT_EQ(c->MouseDown(button, 0, 600, 700), S_OK);
    }
    EXPECT_TRUE(h.file_dialogs().empty());
    EXPECT_EQ(Child(c, u"Text1")->caption(), u"");

    ASSERT_EQ(c->MouseDown(2, 0, 600, 700), S_OK);
    EXPECT_EQ(h.file_dialogs().size(), 1u);
    EXPECT_EQ(Child(c, u"Text1")->caption(), automation::FromUtf8(cat_));
    EXPECT_EQ(Text(OutsideGet(c, "Gvbox1", ib::kFileName)), u"");
    EXPECT_EQ(Get(c, u"Thumbnail").get()->iVal, 50);

    // The send icon then loads it from the box and writes the thumbnail beside it (the send to
    // no server fails silently).
    ASSERT_EQ(h.Click(Child(c, u"Image2")), S_OK);
    EXPECT_EQ(Text(OutsideGet(c, "Gvbox1", ib::kFileName)), automation::FromUtf8(cat_));
    EXPECT_TRUE(std::filesystem::exists(pics_ + "/th_cat.jpg"));
    EXPECT_EQ(Get(c, u"Thumbnail").get()->iVal, 100);
    EXPECT_TRUE(h.reports().empty());
}

}  // namespace
