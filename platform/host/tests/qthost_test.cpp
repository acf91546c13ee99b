// The probe control in the Qt host, offscreen: widgets follow the elements, input reaches the
// control, drawing shows on screen, and message processing goes through Qt's event loop.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <memory>

#include "host/qthost.h"
#include "probe_fixture.h"

using automation::Variant;
using host::ControlInstance;

namespace {

constexpr DISPID kChanging = 1, kClicked = 2, kPumped = 3;

QApplication* App() {
    static int argc = 1;
    static char name[] = "host_tests";
    static char* argv[] = {name, nullptr};
    static QApplication* app = [] {
        setenv("QT_QPA_PLATFORM", "offscreen", 0);
        return new QApplication(argc, argv);
    }();
    return app;
}

class QtHostTest : public ProbeRegistry {
  protected:
    void SetUp() override {
        ProbeRegistry::SetUp();
        App();
        form_ = std::make_unique<QWidget>();
        form_->resize(640, 400);
        host_ = std::make_unique<host::QtHost>();
        host_->set_form(form_.get());
        host_->message_box_hook = [this](const std::u16string& text, LONG, const std::u16string&) {
            asked_.push_back(text);
            return LONG(mrNo);
        };
        std::string error;
        probe_ = host_->CreateControl("Host.Probe", "Probe1", nullptr, {300, 450, 0, 0}, &error);
        ASSERT_NE(probe_, nullptr) << error;
        form_->show();
    }
    void TearDown() override {
        host_.reset();
        form_.reset();
        ProbeRegistry::TearDown();
    }
    QWidget* W(std::u16string_view name, LONG index = -1) {
        host::Element* e = probe_->surface()->Find(name, index);
        EXPECT_NE(e, nullptr);
        return e ? host_->WidgetOf(e) : nullptr;
    }

    std::unique_ptr<QWidget> form_;
    std::unique_ptr<host::QtHost> host_;
    ControlInstance* probe_ = nullptr;
    std::vector<std::u16string> asked_;
};

TEST_F(QtHostTest, WidgetsFollowTheElements) {
    QWidget* surface = host_->WidgetOf(probe_->surface());
    ASSERT_NE(surface, nullptr);
    EXPECT_EQ(surface->parentWidget(), form_.get());
    EXPECT_EQ(surface->geometry(), QRect(20, 30, 360, 160));
    auto* label = qobject_cast<QLabel*>(W(u"lblCaption"));
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->text(), "Probe");
    EXPECT_EQ(label->geometry(), QRect(8, 8, 160, 17));
    ASSERT_EQ(Put(probe_, u"Caption", Variant(u"Hallo")), S_OK);
    EXPECT_EQ(label->text(), "Hallo");
    EXPECT_NE(qobject_cast<QPushButton*>(W(u"cmdGo")), nullptr);
    EXPECT_NE(qobject_cast<QCheckBox*>(W(u"chkFlag")), nullptr);

    ASSERT_EQ(Call(probe_, u"Grow", {*Variant(2).get()}), S_OK);
    QWidget* cell = W(u"lblCell", 2);
    ASSERT_NE(cell, nullptr);
    EXPECT_TRUE(cell->isVisible());
    EXPECT_EQ(cell->x(), 308 + 13 * 2);
    // Removing the control removes its widgets.
    host_->RemoveControl(probe_);
    probe_ = nullptr;
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(form_->findChildren<QLabel*>().isEmpty());
}

TEST_F(QtHostTest, UserInputReachesTheControl) {
    int changing = 0;
    probe_->OnEvent(kChanging, [&](std::vector<VARIANT*>&) { return ++changing, S_OK; });
    qobject_cast<QPushButton*>(W(u"cmdGo"))->click();
    EXPECT_EQ(changing, 1);

    auto* flag = qobject_cast<QCheckBox*>(W(u"chkFlag"));
    flag->click();
    EXPECT_TRUE(flag->isChecked());
    EXPECT_EQ(Get(probe_, u"Flag").get()->boolVal, VARIANT_TRUE);

    auto* input = qobject_cast<QLineEdit*>(W(u"txtInput"));
    QTest::keyClicks(input, "abc");
    EXPECT_EQ(Text(Get(probe_, u"Caption")), u"abc");
    EXPECT_EQ(qobject_cast<QLabel*>(W(u"lblCaption"))->text(), "abc");

    SHORT button = 0;
    probe_->OnEvent(kClicked, [&](std::vector<VARIANT*>& args) {
        button = *args[0]->piVal;
        return S_OK;
    });
    QTest::mouseClick(host_->WidgetOf(probe_->surface()), Qt::RightButton, {}, QPoint(350, 150));
    EXPECT_EQ(button, 2);
    EXPECT_EQ(input->text(), "2 5250 2250");
}

TEST_F(QtHostTest, DrawingShowsOnScreen) {
    ASSERT_EQ(Put(probe_, u"Color", Variant(int(0x00FF00))), S_OK);
    ASSERT_EQ(Call(probe_, u"Draw", {}), S_OK);
    QImage shot = host_->WidgetOf(probe_->surface())->grab().toImage();
    QPoint pic(176, 8);  // picDraw at 2640, 120 twips
    EXPECT_EQ(shot.pixelColor(pic + QPoint(10, 10)), QColor(255, 0, 0));
    EXPECT_EQ(shot.pixelColor(pic + QPoint(90, 10)), QColor(0, 255, 0));
    EXPECT_EQ(shot.pixelColor(pic + QPoint(10, 45)), QColor(0, 0, 255));
    EXPECT_EQ(shot.pixelColor(pic + QPoint(50, 80)), QColor(0, 255, 0));
    EXPECT_EQ(shot.pixelColor(pic + QPoint(50, 60)), QColor(0xD4, 0xD0, 0xC8));
}

TEST_F(QtHostTest, PendingMessagesRunThroughQtsEventLoop) {
    probe_->OnEvent(kPumped, [&](std::vector<VARIANT*>& args) {
        if (*args[0]->plVal < 3)
            QTimer::singleShot(0, [this] {
                Variant inner;
                EXPECT_EQ(Call(probe_, u"Pump", {}, &inner), S_OK);
            });
        return S_OK;
    });
    Variant depth;
    ASSERT_EQ(Call(probe_, u"Pump", {}, &depth), S_OK);
    EXPECT_EQ(depth.get()->lVal, 3);
}

TEST_F(QtHostTest, DialogsAndWindows) {
    Variant answer;
    ASSERT_EQ(Call(probe_, u"Ask", {*Variant(u"Sure?").get()}, &answer), S_OK);
    EXPECT_EQ(answer.get()->lVal, mrNo);
    EXPECT_EQ(asked_, std::vector<std::u16string>{u"Sure?"});

    ASSERT_EQ(Call(probe_, u"About", {}), S_OK);
    host::Element* about = probe_->site()->windows().begin()->second.get();
    QWidget* window = host_->WidgetOf(about);
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->isWindow());
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->windowTitle(), "About");
    window->close();
    EXPECT_FALSE(about->open);

    ASSERT_EQ(Call(probe_, u"Busy", {*Variant(true).get()}), S_OK);
    ASSERT_NE(QApplication::overrideCursor(), nullptr);
    EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::WaitCursor);
    ASSERT_EQ(Call(probe_, u"Busy", {*Variant(false).get()}), S_OK);
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

}  // namespace
