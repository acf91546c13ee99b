// Our side of the thumbnail benchmark, as the uploader drives it: liboutside-imagebox.so is
// loaded with dlopen, an image box is made by its class factory and called late bound by
// dispatch id: the picture's file name (6), the thumbnail size (8), then SaveThumbnail (60).
//
//   thumbnail_bench LIBRARY PICTURE SIZE OUTPUT
//
// Prints one summary line in the format of the other tools of the benchmark.
#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "automation/bstr.h"
#include "automation/dispatch.h"
#include "automation/oleauto.h"
#include "outside/imagebox.h"

namespace ib = outside::imagebox;

int main(int argc, char** argv) {
    if (argc != 5) {
        std::fprintf(stderr, "usage: thumbnail_bench LIBRARY PICTURE SIZE OUTPUT\n");
        return 2;
    }
    void* lib = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
    auto get = lib ? reinterpret_cast<HRESULT (*)(REFCLSID, REFIID, void**)>(
                         dlsym(lib, "DllGetClassObject"))
                   : nullptr;
    if (!get) {
        std::fprintf(stderr, "thumbnail_bench: %s\n", dlerror());
        return 1;
    }
    IClassFactory* factory = nullptr;
    IDispatch* box = nullptr;
    if (FAILED(get(ib::kClassId, IID_IClassFactory, reinterpret_cast<void**>(&factory))) ||
        FAILED(factory->CreateInstance(nullptr, IID_IDispatch, reinterpret_cast<void**>(&box)))) {
        std::fprintf(stderr, "thumbnail_bench: no image box\n");
        return 1;
    }
    factory->Release();

    VARIANT arg;
    arg.vt = VT_BSTR;
    arg.bstrVal = automation::Bstr::FromFileName(argv[2]).Detach();
    HRESULT hr =
        automation::InvokeByDispid(box, ib::kFileName, {&arg, 1}, nullptr, DISPATCH_PROPERTYPUT);
    VariantClear(&arg);
    if (SUCCEEDED(hr)) {
        arg.vt = VT_I2;
        arg.iVal = SHORT(std::atoi(argv[3]));
        hr = automation::InvokeByDispid(box, ib::kThumbnailSize, {&arg, 1}, nullptr,
                                        DISPATCH_PROPERTYPUT);
    }
    if (SUCCEEDED(hr)) {
        arg.vt = VT_BSTR;
        arg.bstrVal = automation::Bstr::FromFileName(argv[4]).Detach();
        hr = automation::InvokeByDispid(box, ib::kSaveThumbnail, {&arg, 1});
        VariantClear(&arg);
    }
    LONG width = 0, height = 0;
    VARIANT v;
    VariantInit(&v);
    if (SUCCEEDED(automation::InvokeByDispid(box, ib::kPictureWidth, {}, &v, DISPATCH_PROPERTYGET)))
        width = v.lVal;
    if (SUCCEEDED(
            automation::InvokeByDispid(box, ib::kPictureHeight, {}, &v, DISPATCH_PROPERTYGET)))
        height = v.lVal;
    box->Release();
    if (FAILED(hr)) {
        std::fprintf(stderr, "thumbnail_bench: failed with 0x%08X\n", unsigned(hr));
        return 1;
    }
    std::printf("imagebox thumbnail picture=%ldx%ld size=%s\n", long(width), long(height), argv[3]);
    return 0;
}
