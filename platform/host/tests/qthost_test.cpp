// The probe control in the Qt host, offscreen: widgets follow the elements, input reaches the
// control, drawing shows on screen, and message processing goes through Qt's event loop.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <fstream>
#include <memory>
#include <thread>

#include "host/qthost.h"
#include "host/testing/probe_fixture.h"
#include "host/work.h"

using automation::Variant;
using host::ControlInstance;

namespace {

// Event ids that the tests give to OnEvent. Handlers get their arguments by reference, so they
// write back through plVal: kChanging and kPumped carry a LONG in args[0], kClicked a SHORT with
// the button, kWorked a LONG and a VARIANT_BOOL.
constexpr DISPID kChanging = 1, kClicked = 2, kPumped = 3, kWorked = 4;

// Creates the application on the first call and returns the same one afterwards, since Qt allows a
// single QApplication per process. argc and argv are static because QApplication keeps referring
// to them for as long as it lives.
QApplication* App() {
    static int argc = 1;
    static char name[] = "host_tests";
    static char* argv[] = {name, nullptr};
    static QApplication* app = [] {
        // Has to come before the constructor, which picks the platform plugin. The last argument,
        // 0, keeps a value already set in the environment, so the tests can be run on a real
        // display.
        setenv("QT_QPA_PLATFORM", "offscreen", 0);
        return new QApplication(argc, argv);
    }();
    return app;
}

// Gives each test a fresh form and host with one probe control on it. Tests drive the probe
// through Call, Put and Get, and look at the resulting Qt widgets through Widget and WidgetOf.
class QtHostTest : public ProbeRegistry {
  protected:
    void SetUp() override {
        ProbeRegistry::SetUp();
        // No QWidget may be constructed before the application exists, so this precedes the form.
        App();
        form_ = std::make_unique<QWidget>();
        form_->resize(640, 400);
        host_ = std::make_unique<host::QtHost>();
        host_->set_form(form_.get());
        // Answers message boxes without showing one, as a modal box would block the test. The text
        // is kept so that a test can check what was asked.
        host_->set_message_box_hook(
            [this](const std::u16string& text, LONG, const std::u16string&) {
                asked_.push_back(text);
                return LONG(mrNo);
            });
        std::string error;
        // The position is in twips, 15 to a pixel: 300 and 450 become 20 and 30. Width and height
        // are passed as 0, and the control still comes up 360 by 160 pixels, as
        // WidgetsFollowTheElements checks.
        probe_ = host_->CreateControl("Host.Probe", "Probe1", nullptr, {300, 450, 0, 0}, &error);
        ASSERT_NE(probe_, nullptr) << error;
        // Child widgets report isVisible only when their window is shown, and the paint and focus
        // tests depend on that too.
        form_->show();
    }
    void TearDown() override {
        // The host goes first, while the form it was given as a raw pointer still exists. Control
        // surfaces are children of the form, so deleting the form first would destroy widgets the
        // host still refers to.
        host_.reset();
        form_.reset();
        ProbeRegistry::TearDown();
    }
    // Finds the widget behind a named element of the probe's surface. Index -1 stands for an
    // element that is not part of an array; array members such as lblCell take their own index. A
    // missing element fails the test but returns null, because ASSERT cannot be used in a function
    // that returns a value.
    QWidget* Widget(std::u16string_view name, LONG index = -1) {
        host::Element* e = probe_->surface()->Find(name, index);
        EXPECT_NE(e, nullptr);
        return e ? host_->WidgetOf(e) : nullptr;
    }

    // Declared before host_, so that even without TearDown the members are destroyed in the order
    // host, then form.
    std::unique_ptr<QWidget> form_;
    std::unique_ptr<host::QtHost> host_;
    // Not owned: the host holds the instance. A test that removes the control sets this to null,
    // as the pointer is no longer good after that.
    ControlInstance* probe_ = nullptr;
    std::vector<std::u16string> asked_;
};

TEST_F(QtHostTest, WidgetsFollowTheElements) {
    QWidget* surface = host_->WidgetOf(probe_->surface());
    ASSERT_NE(surface, nullptr);
    EXPECT_EQ(surface->parentWidget(), form_.get());
    EXPECT_EQ(surface->geometry(), QRect(20, 30, 360, 160));
    auto* label = qobject_cast<QLabel*>(Widget(u"lblCaption"));
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->text(), "Probe");
    EXPECT_EQ(label->geometry(), QRect(8, 8, 160, 17));
    // The label fetched above must show the new text, so the change has to reach the existing
    // widget and not a replacement.
    ASSERT_EQ(Put(probe_, u"Caption", Variant(u"Hallo")), S_OK);
    EXPECT_EQ(label->text(), "Hallo");
    EXPECT_NE(qobject_cast<QPushButton*>(Widget(u"cmdGo")), nullptr);
    EXPECT_NE(qobject_cast<QCheckBox*>(Widget(u"chkFlag")), nullptr);

    ASSERT_EQ(Call(probe_, u"Grow", {*Variant(2).get()}), S_OK);
    QWidget* cell = Widget(u"lblCell", 2);
    ASSERT_NE(cell, nullptr);
    EXPECT_TRUE(cell->isVisible());
    // The cells stand 13 pixels apart starting at 308, so cell 2 is at 334.
    EXPECT_EQ(cell->x(), 308 + 13 * 2);
    // Removing the control removes its widgets.
    host_->RemoveControl(probe_);
    probe_ = nullptr;
    // Widgets released with deleteLater go only when their DeferredDelete event is delivered, and
    // processEvents does not deliver that reliably from outside a running loop. Sending it
    // explicitly makes the check below independent of how the widgets are deleted.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(form_->findChildren<QLabel*>().isEmpty());
}

// The observers see an event of a control that a handler of that event removed: the instance
// lives until the event has returned, and goes with the next turn of the event loop.
TEST_F(QtHostTest, ControlRemovedByItsOwnHandlerIsObservedThenFreed) {
    std::vector<std::string> observed;
    // Runs after the control's own handler, so it reads a name and an argument from an instance
    // already removed from the host.
    host_->set_on_event([&](ControlInstance* c, DISPID id, const std::vector<VARIANT*>& args) {
        observed.push_back(c->name() + " " + std::to_string(id) + " " +
                           std::to_string(*args[0]->plVal));
    });
    probe_->OnEvent(kChanging, [&](std::vector<VARIANT*>& args) {
        // Removes the control while its Notify call is still on the stack; the write to args[0]
        // after it must still reach the caller.
        host_->RemoveControl(probe_);
        *args[0]->plVal = 8;
        return S_OK;
    });
    Variant result;
    ASSERT_EQ(Call(probe_, u"Notify", {*Variant(4).get()}, &result), S_OK);
    EXPECT_EQ(result.get()->lVal, 8);
    // Name, event id and value: kChanging is 1, and the value is the 8 left by the handler, not
    // the 4 passed to Notify.
    EXPECT_EQ(observed, (std::vector<std::string>{"Probe1 1 8"}));
    // The control leaves the list at once, although the instance itself waits for the event loop
    // to turn.
    EXPECT_TRUE(host_->controls().empty());
    probe_ = nullptr;
    QCoreApplication::processEvents();
    // One turn of the loop must have run the deferred release, leaving nothing queued in the host.
    EXPECT_EQ(host_->pending(), 0u);
}
TEST_F(QtHostTest, UserInputReachesTheControl) {
    int changing = 0;
    // The comma expression counts the call and then returns S_OK.
    probe_->OnEvent(kChanging, [&](std::vector<VARIANT*>&) { return ++changing, S_OK; });
    qobject_cast<QPushButton*>(Widget(u"cmdGo"))->click();
    EXPECT_EQ(changing, 1);

    auto* flag = qobject_cast<QCheckBox*>(Widget(u"chkFlag"));
    flag->click();
    EXPECT_TRUE(flag->isChecked());
    EXPECT_EQ(Get(probe_, u"Flag").get()->boolVal, VARIANT_TRUE);

    auto* input = qobject_cast<QLineEdit*>(Widget(u"txtInput"));
    // Typing goes in as separate key events. The text must travel from the line edit to the
    // control, and from there to its Caption and the label.
    QTest::keyClicks(input, "abc");
    EXPECT_EQ(Text(Get(probe_, u"Caption")), u"abc");
    EXPECT_EQ(qobject_cast<QLabel*>(Widget(u"lblCaption"))->text(), "abc");

    SHORT button = 0;
    probe_->OnEvent(kClicked, [&](std::vector<VARIANT*>& args) {
        button = *args[0]->piVal;
        return S_OK;
    });
    // The point lies on bare surface, clear of the child widgets, so the surface itself gets the
    // press.
    QTest::mouseClick(host_->WidgetOf(probe_->surface()), Qt::RightButton, {}, QPoint(350, 150));
    EXPECT_EQ(button, 2);
    // The control writes button, x and y into the text box. The position arrives in twips: 350 *
    // 15 = 5250 and 150 * 15 = 2250.
    EXPECT_EQ(input->text(), "2 5250 2250");
}

TEST_F(QtHostTest, DrawingShowsOnScreen) {
    // Pure green reads the same whether red or blue is the low byte, so this value does not depend
    // on the channel order.
    ASSERT_EQ(Put(probe_, u"Color", Variant(int(0x00FF00))), S_OK);
    ASSERT_EQ(Call(probe_, u"Draw", {}), S_OK);
    // grab renders the surface with its children, so positions in the image are relative to the
    // surface. That is why picDraw's corner is added to each probed point.
    QImage shot = host_->WidgetOf(probe_->surface())->grab().toImage();
    QPoint pic(176, 8);  // picDraw at 2640, 120 twips
    EXPECT_EQ(shot.pixelColor(pic + QPoint(10, 10)), QColor(255, 0, 0));
    EXPECT_EQ(shot.pixelColor(pic + QPoint(90, 10)), QColor(0, 255, 0));
    EXPECT_EQ(shot.pixelColor(pic + QPoint(10, 45)), QColor(0, 0, 255));
    EXPECT_EQ(shot.pixelColor(pic + QPoint(50, 80)), QColor(0, 255, 0));
    EXPECT_EQ(shot.pixelColor(pic + QPoint(50, 60)), QColor(0xD4, 0xD0, 0xC8));
}

TEST_F(QtHostTest, PendingMessagesRunThroughQtsEventLoop) {
    // While args[0] is below 3 the handler queues another Pump on a zero timer. The timer can fire
    // only if the Pump under way runs Qt's event loop, so the calls nest: 1 queues 2, 2 queues 3,
    // and 3 queues nothing.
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
    // The outermost call reports the deepest level reached. Without Qt's loop inside Pump, the
    // timers would not have fired before it returned.
    EXPECT_EQ(depth.get()->lVal, 3);
}

TEST_F(QtHostTest, DialogsAndWindows) {
    Variant answer;
    ASSERT_EQ(Call(probe_, u"Ask", {*Variant(u"Sure?").get()}, &answer), S_OK);
    // The answer comes from the hook installed in SetUp.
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
    // Closing the Qt window must be carried back to the element, which outlives the close and is
    // still readable here.
    EXPECT_FALSE(about->open());

    ASSERT_EQ(Call(probe_, u"Busy", {*Variant(true).get()}), S_OK);
    ASSERT_NE(QApplication::overrideCursor(), nullptr);
    EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::WaitCursor);
    ASSERT_EQ(Call(probe_, u"Busy", {*Variant(false).get()}), S_OK);
    // Qt keeps override cursors on a stack, and null means the stack is empty. Ending the busy
    // state must therefore undo every cursor that starting it pushed.
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

// Counts the paint events of a widget.
class PaintCounter : public QObject {
  public:
    // Qt drops the filter by itself when this object is destroyed, so the counter can live on a
    // test's stack.
    explicit PaintCounter(QWidget* w) { w->installEventFilter(this); }
    int paints = 0;

  protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) ++paints;
        // False passes the event on, so the widget still paints; true would swallow it.
        return false;
    }
};

TEST_F(QtHostTest, WorkPostedFromAWorkerRunsOnTheUiThreadInQtsOwnLoop) {
    std::vector<LONG> worked;
    int foreign = 0;
    // Counts calls whose second argument is not VARIANT_TRUE, so that one check after the loop
    // covers all three items.
    probe_->OnEvent(kWorked, [&](std::vector<VARIANT*>& args) {
        worked.push_back(*args[0]->plVal);
        if (*args[1]->pboolVal != VARIANT_TRUE) ++foreign;
        return S_OK;
    });
    ASSERT_EQ(Call(probe_, u"Post", {*Variant(3).get()}), S_OK);
    // Nothing may run inside Post itself. This thread has not processed events yet, so the list
    // must still be empty whatever the worker has done.
    EXPECT_TRUE(worked.empty());
    // Qt's own event processing runs it: no DoEvents of the host is involved.
    QCoreApplication::processEvents();
    EXPECT_EQ(worked, (std::vector<LONG>{1, 2, 3}));
    EXPECT_EQ(foreign, 0);

    // Straight from a thread of the test, the work runs on this thread.
    std::thread::id ran_on;
    std::thread worker(
        [&] { host::PostWork(probe_->site(), [&] { ran_on = std::this_thread::get_id(); }); });
    // Joining first guarantees that the work is posted before events are processed. The lambda's
    // captured variable also has to stay alive until the work has run.
    worker.join();
    QCoreApplication::processEvents();
    // A default-constructed id equals no running thread, so this also fails if the work was not
    // run at all.
    EXPECT_EQ(ran_on, std::this_thread::get_id());
}

TEST_F(QtHostTest, ElementsRaiseTheirOwnMouseEventsAndTheSurfaceOnlyItsOwn) {
    int surface_presses = 0;
    // Qt hands a mouse event that a child ignores on to its parent. This counter shows whether a
    // press on an element leaks through to the surface that way.
    probe_->OnEvent(kClicked, [&](std::vector<VARIANT*>&) { return ++surface_presses, S_OK; });
    QTest::mouseClick(Widget(u"lblCaption"), Qt::LeftButton, {}, QPoint(5, 5));
    QTest::mouseClick(Widget(u"picDraw"), Qt::RightButton, {}, QPoint(5, 5));
    QTest::mouseClick(Widget(u"imgIcon"), Qt::LeftButton, {}, QPoint(2, 2));
    EXPECT_EQ(surface_presses, 0);
    std::u16string log = Text(Get(probe_, u"Log"));
    // Each entry is the event, for MouseDown followed by the button number, then the element's
    // name. A right press on the picture is logged as 2 and is followed by a Click as well.
    EXPECT_NE(log.find(u"MouseDown1:lblCaption,Click:lblCaption,MouseDown2:picDraw,Click:picDraw,"
                       u"MouseDown1:imgIcon,Click:imgIcon"),
              std::u16string::npos)
        << automation::ToUtf8(log);
    // A press on the bare surface is the control's.
    QTest::mouseClick(host_->WidgetOf(probe_->surface()), Qt::LeftButton, {}, QPoint(350, 150));
    EXPECT_EQ(surface_presses, 1);
    // A release away from the label is no click.
    QWidget* label = Widget(u"lblCaption");
    QTest::mousePress(label, Qt::LeftButton, {}, QPoint(5, 5));
    // The label is 17 pixels high, so y = 500 is far outside. The release is sent to the label all
    // the same, as Qt does for the widget that took the press.
    QTest::mouseRelease(label, Qt::LeftButton, {}, QPoint(5, 500));
    log = Text(Get(probe_, u"Log"));
    // The log must end with the press; a Click recorded for the stray release would come after it.
    const std::u16string tail = u"Click:imgIcon,MouseDown1:lblCaption";
    // Guards the subtraction below: for a shorter log the unsigned result would wrap and substr
    // would throw.
    ASSERT_GE(log.size(), tail.size());
    EXPECT_EQ(log.substr(log.size() - tail.size()), tail) << automation::ToUtf8(log);
}

TEST_F(QtHostTest, EventObserverSeesArgumentsAsTheHandlersLeftThem) {
    probe_->OnEvent(kChanging, [](std::vector<VARIANT*>& args) {
        *args[0]->plVal = 42;
        return S_OK;
    });
    LONG seen = 0;
    host_->set_on_event([&](ControlInstance*, DISPID id, const std::vector<VARIANT*>& args) {
        // Other events may pass through the same observer, so only kChanging is taken.
        if (id == kChanging) seen = *args[0]->plVal;
    });
    Variant result;
    ASSERT_EQ(Call(probe_, u"Notify", {*Variant(4).get()}, &result), S_OK);
    EXPECT_EQ(result.get()->lVal, 42);
    // The observer must see the handler's 42, not the 4 that was passed in.
    EXPECT_EQ(seen, 42);
}

TEST_F(QtHostTest, AutoSizeLabelsMeasureWithTheFontsMetrics) {
    auto* label = qobject_cast<QLabel*>(Widget(u"lblAuto"));
    ASSERT_NE(label, nullptr);
    host::Element* e = probe_->surface()->Find(u"lblAuto", -1);
    // Each text is wider than the one before, and the last contains blanks, so a label that
    // wrapped would fail the single-line height check.
    const char16_t* texts[] = {u"W", u"WWWW", u"WWWW WWWW WWWW"};
    LONG last = 0;
    for (const char16_t* text : texts) {
        ASSERT_EQ(Put(probe_, u"AutoText", Variant(text)), S_OK);
        QFontMetrics metrics(label->font());
        EXPECT_EQ(e->width(), metrics.horizontalAdvance(QString::fromUtf16(text)));
        EXPECT_EQ(e->height(), metrics.height());
        EXPECT_EQ(label->width(), e->width());
        EXPECT_GT(e->width(), last);
        last = e->width();
    }
    // Changing only the font must fit the label again. The text is still the longest one, and last
    // holds its width at the old size.
    ASSERT_EQ(e->SetProperty(epFontSize, Variant(24.f).get()), S_OK);
    EXPECT_GT(e->width(), last);
}

// The captions of the controls in the places designed for them, in the faces they name: each
// shows whole on one line (Sonello's titles and about box, the counter's framed page labels).
TEST_F(QtHostTest, CaptionsFitThePlacesDesignedForThem) {
    // A caption with the size of its place in twips: 975 by 255 is 65 by 17 pixels. framed adds a
    // border, which takes room away from the text.
    struct Place {
        const char16_t* caption;
        bool bold, framed;
        float width, height;
    };
    const Place places[] = {
        {u"Nome File :", true, false, 975, 255},
        {u"Dimensioni:", true, false, 975, 255},
        {u"Controllo OCX che permette di eseguire un", false, false, 3495, 195},
        {u"Number:", false, true, 1485, 240},
        {u"Delay:", false, true, 1485, 240},
        {u"Number of Cells", false, true, 1455, 255},
    };
    LONG n = 0;
    for (const Place& p : places) {
        SCOPED_TRACE(automation::ToUtf8(p.caption));
        IElement* raw = nullptr;
        // All the labels share one name, so each needs an index of its own.
        ASSERT_EQ(probe_->surface()->CreateElement(ekLabel, u"lblPlace", n++, &raw), S_OK);
        automation::ComPtr<IElement> e;
        // CreateElement hands over a reference. Attach takes it without adding another, and the
        // element stays alive through e while raw is used below.
        e.Attach(raw);
        ASSERT_EQ(e->Move(120, 120, p.width, p.height), S_OK);
        ASSERT_EQ(e->SetProperty(epFontName, Variant(u"MS Sans Serif").get()), S_OK);
        ASSERT_EQ(e->SetProperty(epFontSize, Variant(8.25f).get()), S_OK);
        ASSERT_EQ(e->SetProperty(epFontBold, Variant(p.bold).get()), S_OK);
        ASSERT_EQ(e->SetProperty(epBorderStyle, Variant(p.framed ? 1 : 0).get()), S_OK);
        ASSERT_EQ(e->SetProperty(epCaption, Variant(p.caption).get()), S_OK);
        auto* label = qobject_cast<QLabel*>(host_->WidgetOf(static_cast<host::Element*>(raw)));
        ASSERT_NE(label, nullptr);
        QFontMetrics metrics(label->font());
        // contentsRect leaves out the frame, so framed captions are measured against the smaller
        // space that is really left to them.
        const QRect inside = label->contentsRect();
        EXPECT_LE(metrics.horizontalAdvance(QString::fromUtf16(p.caption)), inside.width());
        EXPECT_LE(metrics.height(), inside.height());
        // Wrapped, it would take more lines than the place has room for.
        if (label->wordWrap()) {
            // heightForWidth gives the height of the text wrapped at the present width, so a
            // caption that breaks into a second line exceeds the label's height.
            EXPECT_LE(label->heightForWidth(label->width()), label->height());
        }
    }
}

// A framed cell fitted to its digit (AutoSize, as the counter's cells are) shows the digit in
// its middle: as much room above the ink as below it, give or take a pixel or two.
TEST_F(QtHostTest, AFittedFramedCellShowsItsDigitInItsMiddle) {
    for (const float points : {8.25f, 10.f, 14.f, 20.f}) {
        SCOPED_TRACE(points);
        IElement* raw = nullptr;
        // Multiplying by 4 turns the sizes into distinct whole indexes: 8.25 gives 33, and 20
        // gives 80.
        ASSERT_EQ(probe_->surface()->CreateElement(ekLabel, u"lblDigit", LONG(points * 4), &raw),
                  S_OK);
        automation::ComPtr<IElement> e;
        e.Attach(raw);
        // Only a starting size, 13 by 19 pixels; AutoSize replaces it once the caption is set.
        ASSERT_EQ(e->Move(300, 300, 195, 285), S_OK);
        ASSERT_EQ(e->SetProperty(epFontName, Variant(u"Arial").get()), S_OK);
        ASSERT_EQ(e->SetProperty(epFontSize, Variant(points).get()), S_OK);
        ASSERT_EQ(e->SetProperty(epFontBold, Variant(true).get()), S_OK);
        // White on black lets the scan below find the digit by brightness alone.
        ASSERT_EQ(e->SetProperty(epBackColor, Variant(0).get()), S_OK);
        ASSERT_EQ(e->SetProperty(epForeColor, Variant(0x00FFFFFF).get()), S_OK);
        ASSERT_EQ(e->SetProperty(epAlignment, Variant(2).get()), S_OK);
        ASSERT_EQ(e->SetProperty(epBorderStyle, Variant(1).get()), S_OK);
        ASSERT_EQ(e->SetProperty(epAutoSize, Variant(true).get()), S_OK);
        ASSERT_EQ(e->SetProperty(epCaption, Variant(u"8").get()), S_OK);
        QWidget* cell = host_->WidgetOf(static_cast<host::Element*>(raw));
        ASSERT_NE(cell, nullptr);
        const QImage shot = cell->grab().toImage();
        // The rows inside the frame that hold any light pixel of the digit.
        int first = -1, last = -1;
        // Starts at 1 and stops one short on both axes to leave out the one-pixel frame, which
        // could otherwise count as ink.
        for (int y = 1; y < shot.height() - 1; ++y)
            for (int x = 1; x < shot.width() - 1; ++x)
                if (qGray(shot.pixel(x, y)) > 96) {
                    // Rows are read from the top, so the first hit fixes the upper edge while last
                    // keeps moving down to the lowest one.
                    if (first < 0) first = y;
                    last = y;
                }
        // first stays -1 if no light pixel was found, and the distances below would mean nothing.
        ASSERT_GE(first, 0);
        // The rows inside the frame run from 1 to height - 2. With a height of 19 and ink in rows
        // 4 to 14, above is 3 and below is 19 - 2 - 14 = 3.
        const int above = first - 1, below = shot.height() - 2 - last;
        EXPECT_GE(above, 1);
        EXPECT_GE(below, 1);  // nothing cut off at the bottom edge
        EXPECT_LE(std::abs(above - below), 2) << above << " above, " << below << " below";
    }
}

TEST_F(QtHostTest, RefreshPaintsAtOnceWithoutTheEventLoop) {
    // Gets the paints still pending from showing the form out of the way, so that the counter sees
    // only those caused by Animate.
    QCoreApplication::processEvents();
    QWidget* cell = Widget(u"lblCell", 0);
    PaintCounter counter(cell);
    ASSERT_EQ(Call(probe_, u"Animate", {*Variant(4).get()}), S_OK);
    // No events are processed between the call and this check, so the four paints must have
    // happened inside Animate. More are allowed, since Qt may repaint for other reasons.
    EXPECT_GE(counter.paints, 4);
    EXPECT_EQ(qobject_cast<QLabel*>(cell)->text(), "4");
}

TEST_F(QtHostTest, TabFollowsTheTabIndexAndEnterPressesTheDefaultButton) {
    form_->activateWindow();
    // focusWidget is null while the application has no active window, and the offscreen platform
    // has no user to activate one.
    QApplication::setActiveWindow(form_.get());
    ASSERT_EQ(Call(probe_, u"FocusOn", {*Variant(u"txtInput").get()}), S_OK);
    EXPECT_EQ(QApplication::focusWidget(), Widget(u"txtInput"));
    std::vector<QWidget*> seen;
    for (int i = 0; i < 3; ++i) {
        // The key goes to whichever widget has the focus now, so each round continues from where
        // the last one ended.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        seen.push_back(QApplication::focusWidget());
    }
    EXPECT_EQ(seen,
              (std::vector<QWidget*>{Widget(u"cmdGo"), Widget(u"chkFlag"), Widget(u"cboChoice")}));

    int changing = 0;
    probe_->OnEvent(kChanging, [&](std::vector<VARIANT*>&) { return ++changing, S_OK; });
    ASSERT_EQ(Call(probe_, u"FocusOn", {*Variant(u"txtInput").get()}), S_OK);
    // The key is pressed in the text box, yet kChanging is raised: Enter is passed to the default
    // button, cmdGo, whose click raises that event.
    QTest::keyClick(Widget(u"txtInput"), Qt::Key_Return);
    EXPECT_EQ(changing, 1);
    ASSERT_EQ(Call(probe_, u"FocusOn", {*Variant(u"chkFlag").get()}), S_OK);
    // Key_Enter is the keypad's key and Key_Return the main one; both have to press the default
    // button.
    QTest::keyClick(Widget(u"chkFlag"), Qt::Key_Enter);
    EXPECT_EQ(changing, 2);
    // Pressing the default button by key leaves the focus on the element where the key was typed.
    EXPECT_EQ(host_->FocusedElement(), probe_->surface()->Find(u"chkFlag", -1));
}

TEST_F(QtHostTest, FixedDialogWindowsStayOffTheTaskBarWhereTheControlPlacesThem) {
    ASSERT_EQ(Call(probe_, u"About", {}), S_OK);
    host::Element* about = probe_->site()->windows().begin()->second.get();
    QWidget* window = host_->WidgetOf(about);
    ASSERT_NE(window, nullptr);
    Qt::WindowFlags flags = window->windowFlags();
    // The window type is a group of overlapping bits, so it is masked out and compared whole. Tool
    // windows get no task bar entry.
    EXPECT_EQ(flags & Qt::WindowType_Mask, Qt::Tool);
    EXPECT_FALSE(flags & Qt::WindowMinimizeButtonHint);
    EXPECT_FALSE(flags & Qt::WindowMaximizeButtonHint);
    // Equal minimum and maximum sizes are how a Qt window is kept from being resized.
    EXPECT_EQ(window->minimumSize(), window->maximumSize());
    // 3750 by 1995 twips at 15 to a pixel.
    EXPECT_EQ(window->size(), QSize(250, 133));
    // The probe centres it on the screen with its own arithmetic (twips).
    const host::HostOptions& screen = host_->options();
    // Repeats the probe's sum in the same units, so that rounding agrees. For a screen 1024 pixels
    // wide, (15360 - 3750) / 2 = 5805 twips, which is 387 pixels.
    QPoint centred(host::TwipsToPixels(LONG((screen.screen_width * 15 - 3750) / 2)),
                   host::TwipsToPixels(LONG((screen.screen_height * 15 - 1995) / 2)));
    EXPECT_EQ(window->pos(), centred);
    EXPECT_TRUE(window->isVisible());
}

TEST_F(QtHostTest, ElementsShowTheirMousePointers) {
    EXPECT_EQ(Widget(u"lblCaption")->cursor().shape(), Qt::PointingHandCursor);
    QCursor custom = Widget(u"imgIcon")->cursor();
    EXPECT_EQ(custom.shape(), Qt::BitmapCursor);
    EXPECT_EQ(custom.pixmap().size(), QSize(8, 4));
    // A widget without a cursor of its own shows its parent's, and cursor() would return that one.
    // The attribute tells the two cases apart.
    EXPECT_FALSE(Widget(u"picDraw")->testAttribute(Qt::WA_SetCursor));
    host::Element* pic = probe_->surface()->Find(u"picDraw", -1);
    const std::pair<LONG, Qt::CursorShape> cases[] = {
        {mpArrow, Qt::ArrowCursor},       {mpCross, Qt::CrossCursor},
        {mpIBeam, Qt::IBeamCursor},       {mpSizeAll, Qt::SizeAllCursor},
        {mpHourglass, Qt::WaitCursor},    {mpNoDrop, Qt::ForbiddenCursor},
        {mpHand, Qt::PointingHandCursor},
    };
    for (const auto& [pointer, shape] : cases) {
        ASSERT_EQ(pic->SetProperty(epMousePointer, Variant(pointer).get()), S_OK);
        EXPECT_EQ(Widget(u"picDraw")->cursor().shape(), shape) << pointer;
    }
    ASSERT_EQ(pic->SetProperty(epMousePointer, Variant(LONG(mpDefault)).get()), S_OK);
    // The default pointer must remove the widget's cursor; setting an arrow instead would hide the
    // parent's.
    EXPECT_FALSE(Widget(u"picDraw")->testAttribute(Qt::WA_SetCursor));
}

TEST_F(QtHostTest, FileDialogIsAQtDialogWithTheControlsFilter) {
    std::string chosen = dir() + "/pick.txt";
    std::ofstream(chosen) << "x";
    QStringList filters;
    QString title;
    // Queued before the call because Choose blocks in the dialog's own loop. The zero timer fires
    // inside that loop, when the dialog is the active modal widget.
    QTimer::singleShot(0, [&] {
        auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        auto* filter_list = dialog->findChild<QComboBox*>();
        ASSERT_NE(filter_list, nullptr);
        for (int i = 0; i < filter_list->count(); ++i) filters << filter_list->itemText(i);
        title = dialog->windowTitle();
        dialog->findChild<QLineEdit*>()->setText(QString::fromStdString(chosen));
        QMetaObject::invokeMethod(dialog, "accept");
    });
    Variant path;
    ASSERT_EQ(Call(probe_, u"Choose", {}, &path), S_OK);
    EXPECT_EQ(automation::ToUtf8(Text(path)), chosen);
    // The control gives its filter as pairs of name and pattern separated by bars, and the dialog
    // shows each pair as one entry.
    EXPECT_EQ(filters, (QStringList{"Text files (*.txt)", "All files (*.*)"}));

    // A file whose name is not UTF-8 is listed in its folder and chosen by a double click.
    const std::string latin1 = dir() + "/caf\xE9.txt";
    std::ofstream(latin1) << "x";
    QStringList listed;
    QTimer::singleShot(0, [&] {
        auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        dialog->findChild<QLineEdit*>()->setText(QString::fromStdString(dir()));
        // With a folder in the name field, accept opens the folder and leaves the dialog up, so
        // the list can be read next.
        QMetaObject::invokeMethod(dialog, "accept");  // into the folder
        auto* list = dialog->findChild<QListWidget*>();
        ASSERT_NE(list, nullptr);
        for (int i = 0; i < list->count(); ++i) listed << list->item(i)->text();
        // The undecodable byte appears as the lone surrogate U+DC00 + E9 = U+DCE9. This keeps the
        // name distinct and lets it be turned back into the same bytes.
        const auto found =
            list->findItems(QString::fromStdU16String(u"caf\xDCE9.txt"), Qt::MatchExactly);
        ASSERT_EQ(found.size(), 1);
        // Emits the signal that a double click on the item raises, which chooses the file and ends
        // the dialog.
        emit list->itemActivated(found.front());
    });
    ASSERT_EQ(Call(probe_, u"Choose", {}, &path), S_OK);
    // WideToFileName turns the surrogate back into the byte E9, so the path must match the file on
    // disk byte for byte.
    EXPECT_EQ(automation::WideToFileName(Text(path)), latin1);
    EXPECT_TRUE(listed.contains("pick.txt")) << listed.join(",").toStdString();
    EXPECT_EQ(title, "Open a text");

    // Closing counts as cancelling: the call still succeeds, and the path comes back empty.
    QTimer::singleShot(0, [] { QApplication::activeModalWidget()->close(); });
    ASSERT_EQ(Call(probe_, u"Choose", {}, &path), S_OK);
    EXPECT_EQ(Text(path), u"");
    // Scripted: the hook answers.
    host_->set_file_dialog_hook([](const host::FileDialogRequest& r) { return r.filter + u"!"; });
    ASSERT_EQ(Call(probe_, u"Choose", {}, &path), S_OK);
    EXPECT_EQ(Text(path), u"Text files|*.txt|All files|*.*!");
}

}  // namespace
