// The control side of an outside control that shows nothing: it keeps its site for the host
// services it calls (a dialog, the error record) and answers every life-cycle call with success.
// It has no stored properties of its own: the control that places it keeps those.
#pragma once

#include "automation/comptr.h"
#include "host/control.h"

namespace outside {

class HiddenControl : public IControl {
  public:
    HRESULT SetSite(IControlSite* site) override {
        site_ = site;
        return S_OK;
    }
    HRESULT OnInitialize() override { return S_OK; }
    HRESULT OnInitProperties() override { return S_OK; }
    HRESULT OnReadProperties(IPropertyStore*) override { return S_OK; }
    HRESULT OnWriteProperties(IPropertyStore*) override { return S_OK; }
    HRESULT OnShow() override { return S_OK; }
    HRESULT OnResize() override { return S_OK; }
    HRESULT OnTerminate() override { return S_OK; }
    HRESULT OnMouseDown(SHORT, SHORT, FLOAT, FLOAT) override { return S_OK; }
    HRESULT GetPropertyPages(ULONG, CLSID*, ULONG* count) override {
        if (!count) return E_POINTER;
        *count = 0;
        return S_OK;
    }

  protected:
    ~HiddenControl() = default;
    IControlSite* Site() const { return site_.get(); }

  private:
    automation::ComPtr<IControlSite> site_;
};

}  // namespace outside

AUTOMATION_INTERFACE_IID(outside::HiddenControl, IID_IControl);
