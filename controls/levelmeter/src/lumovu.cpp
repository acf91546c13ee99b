// lumoVU: the level meter control. It captures sound, shows it as two columns of LED cells or as
// an oscilloscope trace, hands every captured block to its host, records into a wave file and
// plays a wave file back. No member fails: refusals and failures are raised as the Error event.
#include <cmath>
#include <cstring>
#include <memory>
#include <string>

#include "automation/bstr.h"
#include "automation/codepage.h"
#include "automation/comptr.h"
#include "automation/guard.h"
#include "automation/object.h"
#include "automation/safearray.h"
#include "automation/variant.h"
#include "engine.h"
#include "host/element_access.h"
#include "host/error.h"
#include "interfaces.h"
#include "server.h"
#include "wave.h"

namespace lumometer {

namespace {

using automation::Bstr;
using automation::ComPtr;

// Refusals of the members.
constexpr LONG kErrNotRunning = LONG(0x80040001);
constexpr LONG kErrRecordWhilePlaying = LONG(0x80040002);
constexpr LONG kErrRecordNotRunning = LONG(0x80040003);
constexpr LONG kErrNotSaving = LONG(0x80040004);
constexpr LONG kErrPlayWhileRecording = LONG(0x80040005);
constexpr LONG kErrNotPlaying = LONG(0x80040006);
constexpr LONG kErrQuality = LONG(0x80040007);
constexpr LONG kErrStyle = LONG(0x80040008);
constexpr LONG kErrResolution = LONG(0x80040009);
constexpr LONG kErrTargetExists = LONG(0x8004000F);

constexpr LONG kMonoScope = 101, kStereoScope = 102;

// The size of a newly placed meter, twips.
constexpr FLOAT kDefaultWidth = 735, kDefaultHeight = 2055;

std::u16string FromBstr(BSTR b) {
    return b ? std::u16string(b, SysStringLen(b)) : std::u16string();
}

// Runs a function when the host handles its posted work.
class PostedCall : public automation::ComObject<PostedCall, IWorkItem> {
  public:
    explicit PostedCall(std::function<void()> call) : call_(std::move(call)) {}
    // Any exception of the work, running out of memory included, is reported as E_UNEXPECTED.
    HRESULT Run() override {
        return automation::GuardResult(
            [&]() -> HRESULT {
                if (call_) call_();
                return S_OK;
            },
            E_UNEXPECTED, E_UNEXPECTED);
    }

  private:
    std::function<void()> call_;
};

class LumoVU;

// What a sound event calls: the meter that made it.
class MeterSink : public sound::EventSink {
  public:
    explicit MeterSink(LumoVU* meter);
    void DXCallback(LONG event_id) override;

  private:
    ComPtr<LumoVU> meter_;
};

class LumoVU
    : public automation::ComObject<LumoVU, automation::DispatchImpl<_lumoVU, &LoadLumoTypeLib>,
                                   IControl, DirectXEvent> {
  public:
    // ---- IControl ----
    HRESULT SetSite(IControlSite* site) override {
        site_ = site;
        if (!site) surface_ = nullptr;
        return S_OK;
    }

    HRESULT OnInitialize() override {
        if (!site_) return E_UNEXPECTED;
        HRESULT hr = site_->GetSurface(&surface_);
        if (FAILED(hr)) return hr;
        surface_->SetExtent(kDefaultWidth, kDefaultHeight);
        ComPtr<IElement> self;
        if (SUCCEEDED(surface_->QueryInterface(IID_IElement, reinterpret_cast<void**>(&self)))) {
            // A black face: the drawing made in the old colour is cleared to the new one.
            host::SetLong(self.get(), epBackColor, 0);
            self->Cls();
        }
        // The design-time cells: element 0 of each column.
        for (const char16_t* name : {u"vuL", u"vuR"}) {
            ComPtr<IElement> cell;
            hr = surface_->CreateElement(ekShape, name, 0, &cell);
            if (FAILED(hr)) return hr;
            cell->Move(15, 15, 300, 75);
            host::SetLong(cell.get(), epShape, shRectangle);
            host::SetLong(cell.get(), epFillStyle, fsSolid);
            host::SetLong(cell.get(), epFillColor, LONG(colours_.green_off));
            host::SetLong(cell.get(), epBorderStyle, bdFixedSingle);
            host::SetLong(cell.get(), epBorderColor, 0);
        }
        for (const char16_t* name : {u"picOsc", u"tmpPic"}) {
            ComPtr<IElement> pic;
            hr = surface_->CreateElement(ekPictureBox, name, -1, &pic);
            if (FAILED(hr)) return hr;
            pic->Move(0, 0, kDefaultWidth, kDefaultHeight);
            host::SetLong(pic.get(), epBorderStyle, bdNone);
            host::SetLong(pic.get(), epBackColor, 0);
            host::SetBool(pic.get(), epVisible, false);
            host::SetBool(pic.get(), epAutoRedraw, true);
        }
        CreateLeds();
        return S_OK;
    }

    HRESULT OnInitProperties() override {
        orientation_ = ocVertical;
        quality_ = qc11S08;
        style_ = scVU;
        file_name_.clear();
        resolution_ = rcGood;
        state_ = scIdle;
        background_.clear();
        colours_ = LedColours{};
        RefreshColours();
        return S_OK;
    }

    HRESULT OnReadProperties(IPropertyStore* store) override {
        if (!store) return E_POINTER;
        HRESULT hr = S_OK;
        auto number = [&](const char16_t* key, LONG def) {
            automation::Variant v;
            if (SUCCEEDED(hr))
                hr =
                    ReadStored(store, key, automation::Variant(int(def)), VT_I4, std::addressof(v));
            return SUCCEEDED(hr) ? v.get()->lVal : def;
        };
        auto text = [&](const char16_t* key) {
            automation::Variant v;
            if (SUCCEEDED(hr))
                hr = ReadStored(store, key, automation::Variant(u""), VT_BSTR, std::addressof(v));
            return SUCCEEDED(hr) ? std::u16string(v.str()) : std::u16string();
        };
        // Stored values are taken as they are, without the checks of the property writes.
        const LedColours d;
        orientation_ = number(u"Orientation", ocVertical);
        quality_ = number(u"Quality", qc11S08);
        style_ = number(u"Style", scVU);
        file_name_ = text(u"FileName");
        resolution_ = number(u"Resolution", rcGood);
        background_ = text(u"Background");
        colours_.red_off = OLE_COLOR(number(u"RedOFF", LONG(d.red_off)));
        colours_.red_on = OLE_COLOR(number(u"RedON", LONG(d.red_on)));
        colours_.green_off = OLE_COLOR(number(u"GreenOFF", LONG(d.green_off)));
        colours_.green_on = OLE_COLOR(number(u"GreenON", LONG(d.green_on)));
        colours_.yellow_off = OLE_COLOR(number(u"YellowOFF", LONG(d.yellow_off)));
        colours_.yellow_on = OLE_COLOR(number(u"YellowON", LONG(d.yellow_on)));
        if (FAILED(hr)) return hr;
        RefreshColours();
        ShowScope();
        Relayout();
        return S_OK;
    }

    HRESULT OnWriteProperties(IPropertyStore* store) override {
        if (!store) return E_POINTER;
        const LedColours d;
        struct Entry {
            const char16_t* key;
            automation::Variant value, def;
        };
        const Entry entries[] = {
            {u"Orientation", int(orientation_), int(ocVertical)},
            {u"Quality", int(quality_), int(qc11S08)},
            {u"Style", int(style_), int(scVU)},
            {u"FileName", automation::Variant(std::u16string_view(file_name_)), u""},
            {u"Resolution", int(resolution_), int(rcGood)},
            {u"Background", automation::Variant(std::u16string_view(background_)), u""},
            {u"GreenOFF", int(colours_.green_off), int(d.green_off)},
            {u"GreenON", int(colours_.green_on), int(d.green_on)},
            {u"RedOFF", int(colours_.red_off), int(d.red_off)},
            {u"RedON", int(colours_.red_on), int(d.red_on)},
            {u"YellowOFF", int(colours_.yellow_off), int(d.yellow_off)},
            {u"YellowON", int(colours_.yellow_on), int(d.yellow_on)},
        };
        for (const Entry& e : entries) {
            HRESULT hr = store->Write(e.key, e.value.get(), e.def.get());
            if (FAILED(hr)) return hr;
        }
        return S_OK;
    }

    HRESULT OnShow() override {
        Relayout();
        return S_OK;
    }
    HRESULT OnResize() override {
        Relayout();
        return S_OK;
    }

    HRESULT OnTerminate() override {
        // The meter stops with its host: its states have no one left to hear them, and the host
        // is going away, so no message processing reaches it any more. A failure still reaches
        // the host (a recording that cannot be written is not lost in silence): Error is raised
        // while the site serves it.
        terminating_ = true;
        if (running_) {
            StopVU();
        } else if (playing_) {
            // A playback without capture ends with its meter too: its events call this meter.
            StopPlaying();
        }
        Engine& e = ThisThreadEngine();
        if (e.drawing.owner == this) e.drawing.DropTargets();
        return S_OK;
    }

    HRESULT OnMouseDown(SHORT, SHORT, FLOAT, FLOAT) override { return S_OK; }

    HRESULT GetPropertyPages(ULONG capacity, CLSID* pages, ULONG* count) override {
        if (!count) return E_POINTER;
        *count = 1;
        if (pages && capacity >= 1) pages[0] = CLSID_ppAbout;
        return S_OK;
    }

    // ---- methods ----
    HRESULT StartVU() override {
        Engine& e = ThisThreadEngine();
        if (!OpenCapture(e, quality_, Code())) {
            RaiseEngineError();
            return S_OK;
        }
        running_ = true;
        SetCaptureNotifications(e, Sink(), Poster());
        if (e.capture_buffer) e.capture_buffer->Start(sound::DSCBSTART_LOOPING);
        SetState(scRunning);
        return S_OK;
    }

    HRESULT StopVU() override {
        if (saving_) StopRecording();
        if (playing_) StopPlaying();
        if (!running_) {
            RaiseError(kErrNotRunning, u"Control is not running");
            return S_OK;
        }
        Engine& e = ThisThreadEngine();
        if (e.capture_buffer) e.capture_buffer->Stop();
        ReleaseCaptureEvents(e, Pump());
        e.capture_buffer = nullptr;
        e.capture_device = nullptr;
        running_ = false;
        ResetLeds(e.drawing);
        if (e.drawing.scope) e.drawing.scope->Cls();
        SetState(scIdle);
        return S_OK;
    }

    HRESULT StartRecording(LONG* Seconds) override {
        if (!running_) {
            RaiseError(kErrRecordNotRunning,
                       u"Control can not record when is not running. Use StartVU first.");
            return S_OK;
        }
        if (playing_) {
            RaiseError(kErrRecordWhilePlaying, u"Control can not record while playing");
            return S_OK;
        }
        if (!file_name_.empty()) {
            VARIANT_BOOL exists = VARIANT_FALSE;
            HRESULT hr = site_ ? site_->FileExists(file_name_.c_str(), &exists) : E_UNEXPECTED;
            if (FAILED(hr)) {
                host::ErrorRecord why = host::TakeError(hr);
                RaiseError(kErrRecordStart, u"Control can not record. Error (" +
                                                automation::FromUtf8(std::to_string(why.number)) +
                                                u") " + why.description);
                return S_OK;
            }
            if (exists) {
                RaiseError(kErrTargetExists, u"Target file already exists");
                return S_OK;
            }
        }
        // The stream is made before anything changes: without it there is no recording.
        Engine& e = ThisThreadEngine();
        if (!OpenStream(e, temp_stream_path_)) {
            RaiseEngineError();
            return S_OK;
        }
        e.saved_byte_count = 0;
        seconds_limit_ = Seconds && *Seconds > 0 ? *Seconds : 0;
        saving_ = true;
        SetState(scSaving);
        return S_OK;
    }

    HRESULT StopRecording() override {
        if (!saving_) {
            RaiseError(kErrNotSaving, u"Control is not saving. User StartSave first");
            return S_OK;
        }
        Engine& e = ThisThreadEngine();
        saving_ = false;
        e.file.Close();
        if (!WriteWaveFile(e, automation::WideToFileName(file_name_), temp_stream_path_))
            RaiseEngineError();
        SetState(scStopSaving);
        return S_OK;
    }

    HRESULT StartPlaying() override {
        if (saving_) {
            RaiseError(kErrPlayWhileRecording, u"Control can not play while recording");
            return S_OK;
        }
        Engine& e = ThisThreadEngine();
        if (!OpenPlayback(e, WindowHandle(), automation::WideToFileName(file_name_))) {
            RaiseEngineError();
            return S_OK;
        }
        playing_ = true;
        SetPlaybackNotification(e, Sink(), Poster());
        if (e.playback_buffer) e.playback_buffer->Play(sound::DSBPLAY_LOOPING);
        SetState(scPlaying);
        return S_OK;
    }

    HRESULT StopPlaying() override {
        if (!playing_) {
            RaiseError(kErrNotPlaying, u"Control is not playing");
            return S_OK;
        }
        Engine& e = ThisThreadEngine();
        // While the stop runs, the host handles messages: a playback notification still pending
        // must not start a second stop.
        stopping_playback_ = true;
        if (e.playback_buffer) e.playback_buffer->Stop();
        SetState(scStopPlaying);
        ReleasePlaybackEvents(e, Pump());
        playing_ = false;
        e.file.Close();
        e.playback_buffer = nullptr;
        e.playback_device = nullptr;
        stopping_playback_ = false;
        SetState(running_ ? scRunning : scIdle);
        return S_OK;
    }

    // ---- properties ----
    HRESULT get_Orientation(OrientationConstants* value) override {
        return Out(value, OrientationConstants(orientation_));
    }
    HRESULT put_Orientation(OrientationConstants value) override {
        orientation_ = value;
        Changed(u"Orientation");
        Relayout();
        return S_OK;
    }
    HRESULT get_Quality(QualityConstants* value) override {
        return Out(value, QualityConstants(quality_));
    }
    HRESULT put_Quality(QualityConstants value) override {
        if (!IsQuality(value)) {
            RaiseError(kErrQuality, u"Quality setting out of range");
            return S_OK;
        }
        quality_ = value;
        Changed(u"Quality");
        Relayout();
        return S_OK;
    }
    HRESULT get_Style(StyleConstants* value) override { return Out(value, StyleConstants(style_)); }
    HRESULT put_Style(StyleConstants value) override {
        if (value != scVU && value != scOsc) {
            RaiseError(kErrStyle, u"Style setting out of range");
            return S_OK;
        }
        style_ = value;
        Changed(u"Style");
        ShowScope();
        Relayout();
        return S_OK;
    }
    HRESULT get_Resolution(ResolutionConstants* value) override {
        return Out(value, ResolutionConstants(resolution_));
    }
    HRESULT put_Resolution(ResolutionConstants value) override {
        if (value < 1)
            RaiseError(kErrResolution, u"Resolution setting out of range");
        else
            resolution_ = value;
        Changed(u"Resolution");
        return S_OK;
    }
    HRESULT get_State(StateConstants* value) override { return Out(value, StateConstants(state_)); }
    HRESULT get_FileName(BSTR* value) override { return OutText(value, file_name_); }
    HRESULT put_FileName(BSTR value) override {
        file_name_ = FromBstr(value);
        Changed(u"FileName");
        return S_OK;
    }
    HRESULT get_Background(BSTR* value) override { return OutText(value, background_); }
    HRESULT put_Background(BSTR value) override {
        background_ = FromBstr(value);
        Changed(u"Background");
        Relayout();
        return S_OK;
    }

    // Each LED colour is a property of its own name over one field of the colour set.
#define LUMO_LED_COLOUR(Name, field)                         \
    HRESULT get_##Name(OLE_COLOR* value) override {          \
        return Out(value, colours_.field);                   \
    }                                                        \
    HRESULT put_##Name(OLE_COLOR value) override {           \
        return PutColour(&colours_.field, value, u"" #Name); \
    }
    LUMO_LED_COLOUR(RedOFF, red_off)
    LUMO_LED_COLOUR(RedON, red_on)
    LUMO_LED_COLOUR(GreenOFF, green_off)
    LUMO_LED_COLOUR(GreenON, green_on)
    LUMO_LED_COLOUR(YellowOFF, yellow_off)
    LUMO_LED_COLOUR(YellowON, yellow_on)
#undef LUMO_LED_COLOUR

    HRESULT get_SavedTime(ReturnTimeFormatConstants* TimeFormat, VARIANT* value) override {
        if (!value) return E_POINTER;
        const Engine& e = ThisThreadEngine();
        const std::vector<float> parts = SavedTimeOf(e.saved_byte_count, e.capture_format,
                                                     TimeFormat ? *TimeFormat : rtfcSimple);
        automation::SafeArray array = automation::SafeArray::Vector(VT_R4, ULONG(parts.size()));
        if (!array) return E_OUTOFMEMORY;
        for (size_t i = 0; i < parts.size(); ++i) array.Put(LONG(i), parts[i]);
        VariantInit(value);
        value->vt = VT_ARRAY | VT_R4;
        value->parray = array.Detach();
        return S_OK;
    }

    // ---- notifications ----
    // A sound event fired: a playback chunk is due, a save point of a recording passed, or a
    // display segment of the capture buffer is complete.
    HRESULT DXCallback(LONG event_id) override {
        Engine& e = ThisThreadEngine();
        if (playing_) {
            if (stopping_playback_ || e.playback_notify.empty() ||
                event_id != e.playback_notify[0].event_id)
                return S_OK;
            // The playback is over once the last sound of the file has been heard: stopping as
            // soon as the last chunk is written would cut it off, waiting for the chunk's whole
            // pass would add its silent rest.
            if (e.playback_ended) {
                if (PlaybackEndHeard(e)) StopPlaying();
            } else if (PlayNextChunk(e)) {
                e.playback_ended = true;
                WatchPlaybackEnd(e);
            }
            return S_OK;
        }
        if (e.capture_notify.size() != size_t(kCaptureNotifications)) return S_OK;
        if (event_id == e.capture_notify[kQuarterEntry].event_id ||
            event_id == e.capture_notify[0].event_id) {
            if (!saving_) return S_OK;
            const bool saved = SaveCaptureBlock(e, event_id == e.capture_notify[0].event_id);
            // Kept before the host runs its handlers, which may call the meter.
            const int32_t failure_number = e.last_error_number;
            const std::u16string failure_message = e.last_error_message;
            double bytes = e.saved_byte_count;
            VARIANT args[1] = {automation::ByRef(&bytes)};
            Raise(DISPID_SavedBytes, args, 1);
            e.saved_byte_count = bytes;
            if (!saved) {
                // The stream refused a piece (a full disk): going on would lose sound without a
                // word. The failure is reported and the recording ends as StopRecording ends
                // it, with the wave file written from what the stream holds.
                RaiseError(failure_number, failure_message);
                if (saving_) StopRecording();
                return S_OK;
            }
            if (seconds_limit_ > 0 && SavedTimeOf(e.saved_byte_count, e.capture_format,
                                                  rtfcSimple)[0] >= float(seconds_limit_))
                StopRecording();
            return S_OK;
        }
        for (int i = 1; i < kQuarterEntry; ++i) {
            if (e.capture_notify[size_t(i)].event_id != event_id) continue;
            if (!ProcessCaptureBlock(e, Code(), style_, i, resolution_)) {
                RaiseEngineError();
                return S_OK;
            }
            automation::SafeArray bytes =
                automation::SafeArray::Vector(VT_UI1, ULONG(e.block.size()));
            if (bytes && !e.block.empty()) {
                void* data = nullptr;
                if (SUCCEEDED(SafeArrayAccessData(bytes.get(), &data))) {
                    std::memcpy(data, e.block.data(), e.block.size());
                    SafeArrayUnaccessData(bytes.get());
                }
            }
            VARIANT values;
            VariantInit(&values);
            values.vt = VT_ARRAY | VT_UI1;
            values.parray = bytes.Detach();
            VARIANT args[1] = {automation::ByRef(&values)};
            Raise(DISPID_PeakValues, args, 1);
            VariantClear(&values);
            e.block.clear();
            return S_OK;
        }
        return S_OK;  // an id of no entry: nothing to do
    }

    LumoVU() : temp_stream_path_(StreamFilePath()) {}

  private:
    std::string_view Code() const {
        return QualityCode(quality_);
    }

    template <class T>
    static HRESULT Out(T* out, T value) {
        if (!out) return E_POINTER;
        *out = value;
        return S_OK;
    }
    static HRESULT OutText(BSTR* out, const std::u16string& text) {
        if (!out) return E_POINTER;
        *out = Bstr(text).Detach();
        return S_OK;
    }

    static HRESULT ReadStored(IPropertyStore* store, const char16_t* key,
                              const automation::Variant& def, VARTYPE vt,
                              automation::Variant* out) {
        HRESULT hr = store->Read(key, def.get(), &*out);
        if (FAILED(hr)) return hr;
        return out->ChangeType(vt);
    }

    void Changed(const char16_t* name) {
        if (site_ && !terminating_) site_->PropertyChanged(name);
    }

    // The site whose pending messages a stop lets run; none while the meter terminates.
    IControlSite* Pump() const {
        return terminating_ ? nullptr : site_.get();
    }

    HRESULT PutColour(OLE_COLOR* field, OLE_COLOR value, const char16_t* name) {
        *field = value;
        Changed(name);
        RefreshColours();
        return S_OK;
    }

    // Rebuilds the colour tables and turns every LED dark.
    void RefreshColours() {
        Engine& e = ThisThreadEngine();
        BuildColourTables(e.drawing, colours_);
        ResetLeds(e.drawing);
    }

    void ShowScope() {
        ComPtr<IElement> pic = Element(u"picOsc");
        host::SetBool(pic.get(), epVisible, style_ == scOsc);
    }

    ComPtr<IElement> Element(const char16_t* name, LONG index = -1) const {
        ComPtr<IElement> e;
        if (surface_) surface_->GetElement(name, index, &e);
        return e;
    }

    ULONGLONG WindowHandle() const {
        ULONGLONG id = 0;
        if (surface_) surface_->GetWindowId(&id);
        return id;
    }

    std::shared_ptr<sound::EventSink> Sink() {
        return std::make_shared<MeterSink>(this);
    }

    // Hands sound notifications to this meter's thread as posted work.
    sound::Poster Poster() {
        ComPtr<IControlSite> site = site_;
        return [site](std::function<void()> work) {
            if (!site) return;
            ComPtr<PostedCall> item = PostedCall::Make(std::move(work));
            if (item) site->PostWork(item.get());
        };
    }

    void Raise(DISPID event, VARIANT* args_in_order, UINT count) {
        if (!site_ || (terminating_ && event != DISPID_Error)) return;
        // Invoke order: the last argument first.
        VARIANT reversed[2];
        for (UINT i = 0; i < count; ++i) reversed[i] = args_in_order[count - 1 - i];
        DISPPARAMS params{reversed, nullptr, count, 0};
        site_->RaiseEvent(event, &params);
    }

    void RaiseError(LONG number, std::u16string message) {
        BSTR text = SysAllocStringLen(message.data(), UINT(message.size()));
        VARIANT args[2] = {automation::ByRef(&number), automation::ByRef(&text)};
        Raise(DISPID_Error, args, 2);
        SysFreeString(text);
    }

    void RaiseEngineError() {
        const Engine& e = ThisThreadEngine();
        RaiseError(e.last_error_number, e.last_error_message);
    }

    // Announces a new state. The end of a playback is announced first as such; after the host
    // has handled its pending messages it gives way to running or idle.
    void SetState(LONG new_state) {
        if (new_state == scStopPlaying) {
            LONG announced = new_state;
            VARIANT args[1] = {automation::ByRef(&announced)};
            Raise(DISPID_StateChanged, args, 1);
            if (IControlSite* site = Pump()) site->DoEvents();
            new_state = running_ ? scRunning : scIdle;
        }
        state_ = new_state;
        Changed(u"State");
        LONG announced = new_state;
        VARIANT args[1] = {automation::ByRef(&announced)};
        Raise(DISPID_StateChanged, args, 1);
    }

    // ---- drawing targets and layout ----
    void CreateLeds() {
        Engine& e = ThisThreadEngine();
        for (int k = 0; k < kLedCount; ++k) {
            for (const char16_t* name : {u"vuL", u"vuR"}) {
                ComPtr<IElement> cell;
                if (k > 0) {
                    if (surface_) surface_->LoadElement(name, k, &cell);
                } else {
                    cell = Element(name, 0);
                }
                host::SetBool(cell.get(), epVisible, true);
                (name[2] == u'L' ? e.drawing.left_leds : e.drawing.right_leds)[size_t(k)] = cell;
            }
        }
        ComPtr<IElement> scope = Element(u"picOsc");
        if (scope) scope->ZOrder(0);  // above the cells it covers
        e.drawing.scope = scope;
        e.drawing.owner = this;
    }

    void Relayout() {
        if (resizing_ || !surface_) return;
        resizing_ = true;
        if (style_ == scVU) {
            if (orientation_ == ocVertical)
                LayoutVertical();
            else if (orientation_ == ocHorizontal)
                LayoutHorizontal();
        } else if (style_ == scOsc) {
            PrepareScope();
        }
        resizing_ = false;
    }

    void InnerSize(double* w, double* h) const {
        FLOAT fw = 0, fh = 0;
        surface_->GetInnerSize(&fw, &fh);
        *w = fw;
        *h = fh;
    }

    // Cell 0 at the bottom, the left channel in the left half. The 24 cells share the whole
    // height: each has an exact twenty-fourth of it, less the gap below the cell. Its top goes
    // where the surface places it (rounded to a device pixel) and its height reaches from there
    // to the rounded place of its exact bottom, so the rounding of the cells spreads over the
    // column instead of piling up as an empty band at its top.
    void LayoutVertical() {
        double w = 0, h = 0;
        InnerSize(&w, &h);
        const double gap = Round(h / 300);
        const double pitch = h / kLedCount;
        for (LONG k = 0; k < kLedCount; ++k) {
            ComPtr<IElement> left = Element(u"vuL", k), right = Element(u"vuR", k);
            const double bottom = h - k * pitch - gap;
            // Each length is read back as the surface rounded it.
            FLOAT top = 0, height = 0, width = 0;
            host::SetFloat(left.get(), epTop, FLOAT(h - (k + 1) * pitch));
            host::GetFloat(left.get(), epTop, &top);
            host::SetFloat(left.get(), epHeight, FLOAT(bottom - top));
            host::GetFloat(left.get(), epHeight, &height);
            host::SetFloat(left.get(), epLeft, 15);
            host::SetFloat(left.get(), epWidth, FLOAT(w / 2 - 15));
            host::SetFloat(right.get(), epTop, top);
            host::SetFloat(right.get(), epHeight, height);
            host::SetFloat(right.get(), epWidth, FLOAT(w / 2 - 15));
            host::GetFloat(right.get(), epWidth, &width);
            host::SetFloat(right.get(), epLeft, FLOAT(w - width));
        }
    }

    // Cell 0 at the left, the left channel in the upper half; the cells share the whole width
    // as the vertical layout shares the height, the gap to the right of each cell.
    void LayoutHorizontal() {
        double w = 0, h = 0;
        InnerSize(&w, &h);
        const double gap = Round(w / 300);
        const double pitch = w / kLedCount;
        for (LONG k = 0; k < kLedCount; ++k) {
            ComPtr<IElement> left = Element(u"vuL", k), right = Element(u"vuR", k);
            const double end = (k + 1) * pitch - gap;
            // Each length is read back as the surface rounded it.
            FLOAT start = 0, width = 0, height = 0;
            host::SetFloat(left.get(), epLeft, FLOAT(k * pitch));
            host::GetFloat(left.get(), epLeft, &start);
            host::SetFloat(left.get(), epWidth, FLOAT(end - start));
            host::GetFloat(left.get(), epWidth, &width);
            host::SetFloat(left.get(), epTop, 15);
            host::SetFloat(left.get(), epHeight, FLOAT(h / 2 - 15));
            host::SetFloat(right.get(), epWidth, width);
            host::SetFloat(right.get(), epLeft, start);
            host::SetFloat(right.get(), epHeight, FLOAT(h / 2 - 15));
            host::GetFloat(right.get(), epHeight, &height);
            host::SetFloat(right.get(), epTop, FLOAT(h - height));
        }
    }

    // Sizes the scope over the whole control and gives it its background: the picture file
    // named by Background when there is one, else the mono or stereo scale of the library.
    void PrepareScope() {
        double w = 0, h = 0;
        InnerSize(&w, &h);
        ComPtr<IElement> scope = Element(u"picOsc"), buffer = Element(u"tmpPic");
        if (!scope || !buffer) return;
        scope->Move(0, 0, FLOAT(w), FLOAT(h));
        buffer->Move(0, 0, FLOAT(w), FLOAT(h));
        ComPtr<IPicture> picture;
        if (!background_.empty()) {
            VARIANT_BOOL exists = VARIANT_FALSE;
            if (SUCCEEDED(site_->FileExists(background_.c_str(), &exists)) && exists &&
                FAILED(site_->LoadPicture(background_.c_str(), &picture)))
                picture = nullptr;
            HostClearError();
        }
        if (!picture) {
            const LONG id = IsStereoCode(Code()) ? kStereoScope : kMonoScope;
            if (FAILED(site_->LoadResPicture(id, &picture))) return;
        }
        buffer->Cls();
        FLOAT scope_width = 0, scope_height = 0;
        host::GetFloat(scope.get(), epWidth, &scope_width);
        host::GetFloat(scope.get(), epHeight, &scope_height);
        buffer->PaintPicture(picture.get(), 0, 0, scope_width, scope_height);
        ComPtr<IPicture> painted;
        if (SUCCEEDED(buffer->GetImage(&painted))) scope->SetPicture(painted.get());
    }

    static double Round(double v) {
        return std::nearbyint(v);
    }

    ComPtr<IControlSite> site_;
    ComPtr<IContainer> surface_;

    LONG orientation_ = ocVertical;
    LONG quality_ = qc11S08;
    LONG style_ = scVU;
    std::u16string file_name_;
    LONG resolution_ = rcGood;
    LONG state_ = scIdle;
    std::u16string background_;
    LedColours colours_;

    bool running_ = false, saving_ = false, playing_ = false;
    LONG seconds_limit_ = 0;
    std::string temp_stream_path_;

    bool resizing_ = false;
    bool stopping_playback_ = false;
    bool terminating_ = false;
};

MeterSink::MeterSink(LumoVU* meter) : meter_(meter) {}

void MeterSink::DXCallback(LONG event_id) {
    if (meter_) meter_->DXCallback(event_id);
}

}  // namespace

HRESULT GetLumoVUClassObject(REFIID riid, void** ppv) {
    return automation::GetClassObject<LumoVU>(riid, ppv);
}

}  // namespace lumometer
