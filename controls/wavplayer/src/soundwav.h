// SoundWav, the WAV player control: two lines of text with a file's path and size, a play mode,
// and the system sound player.
#pragma once

#include <string>

#include "automation/dispatch.h"
#include "automation/object.h"
#include "host/control.h"
#include "sonello.h"

namespace sonello {

// The library's type library, read from its own file.
HRESULT LoadSonelloTypeLib(ITypeLib** out);

class SoundWav
    : public automation::ComObject<SoundWav,
                                   automation::DispatchImpl<_SoundWav, &LoadSonelloTypeLib>,
                                   IControl, IElementEvents> {
  public:
    // IControl
    HRESULT SetSite(IControlSite* site) override;
    HRESULT OnInitialize() override;
    HRESULT OnInitProperties() override;
    HRESULT OnReadProperties(IPropertyStore* store) override;
    HRESULT OnWriteProperties(IPropertyStore* store) override;
    HRESULT OnShow() override;
    HRESULT OnResize() override;
    HRESULT OnTerminate() override;
    HRESULT OnMouseDown(SHORT button, SHORT shift, FLOAT x, FLOAT y) override;
    HRESULT GetPropertyPages(ULONG capacity, CLSID* pages, ULONG* count) override;

    // IElementEvents
    HRESULT ElementEvent(IElement* element, LONG event, SHORT button, SHORT shift, FLOAT x,
                         FLOAT y) override;

    // _SoundWav
    HRESULT get_Modalita(tmModalita* value) override;
    // Stores any value, in range or not; Play decides what it means.
    HRESULT put_Modalita(tmModalita value) override;
    HRESULT get_Path(BSTR* value) override;
    // Stores the path as given, without looking at the file.
    HRESULT put_Path(BSTR value) override;
    // With no path: a warning box, nothing else. Else the file's length (a missing file fails
    // with error 53 and changes nothing), the path and the length shown, and the file handed to
    // the sound player with the mode as its flags: 1 returns at once, 2 when the sound has
    // ended; any other mode plays nothing.
    HRESULT Play() override;
    // Opens the about box without blocking; while it is open, brings it forward.
    HRESULT About() override;

  private:
    // The bodies of the members of the same names.
    HRESULT ReadProperties(IPropertyStore* store);
    HRESULT PlayFile();
    HRESULT OpenAbout();

    automation::ComPtr<IControlSite> site_;
    automation::ComPtr<IContainer> surface_;
    automation::ComPtr<IContainer> about_;
    LONG modalita_ = SYNCSound;
    std::u16string path_;
    // A sound this control started may still be playing: it ends with the control.
    bool sounding_ = false;
};

}  // namespace sonello
