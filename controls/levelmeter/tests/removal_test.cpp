// A meter removed by a handler of its own events, as a form unloads it from inside one of them:
// the host keeps the instance until the event has returned, and nothing reaches the meter after.
#include "meter_fixture.h"

using automation::Variant;
using namespace meter_test;
using std::chrono::milliseconds;

namespace {

class Removal : public MeterTest {};

TEST_F(Removal, AMeterRemovedInsideItsOwnEventGoesQuietly) {
    enum class Ends { kStopPlaying, kEndOfFile, kNone };
    struct Case {
        const char* what;
        DISPID event;
        LONG state;  // the StateChanged value whose handler removes the meter
        bool capture;
        Ends ends;
    } cases[] = {
        {"PeakValues while capturing", kPeakValues, 0, true, Ends::kNone},
        {"StateChanged 5 from StopPlaying", kStateChanged, 5, false, Ends::kStopPlaying},
        {"StateChanged 5 at the end of the file", kStateChanged, 5, true, Ends::kEndOfFile},
        {"StateChanged 1 from StartVU", kStateChanged, 1, true, Ends::kNone},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        const std::string path = File("play.wav");
        WriteFile(path, WaveBytes({22050, 1, 8}, std::vector<uint8_t>(11025, 100)));
        Events ev;
        host::ControlInstance* c = Place(&ev);
        ASSERT_NE(c, nullptr);
        int removals = 0;
        c->OnEvent(k.event, [&, c](std::vector<VARIANT*>& args) {
            if (k.event == kStateChanged && *args.at(0)->plVal != k.state) return S_OK;
            if (removals++ == 0) Host().RemoveControl(c);
            return S_OK;
        });
        ASSERT_EQ(Put(c, u"FileName", Variant(automation::FromUtf8(path))), S_OK);
        if (k.ends != Ends::kNone) {
            ASSERT_EQ(Call(c, u"StartPlaying"), S_OK);
        }
        if (k.capture) {
            ASSERT_EQ(Call(c, u"StartVU"), S_OK);
        }
        if (k.ends == Ends::kStopPlaying) {
            ASSERT_EQ(Call(c, u"StopPlaying"), S_OK);
        }
        Run(milliseconds(k.ends == Ends::kEndOfFile ? 5000 : 300));
        EXPECT_EQ(removals, 1);
        EXPECT_TRUE(Host().controls().empty());
        EXPECT_TRUE(Host().reports().empty());
        const size_t announced = ev.states.size(), peaks = ev.peaks.size();
        Run(milliseconds(300));  // nothing reaches a meter that is gone
        EXPECT_EQ(ev.states.size(), announced);
        EXPECT_EQ(ev.peaks.size(), peaks);
        EXPECT_EQ(Host().pending(), 0u);
    }
}

}  // namespace
