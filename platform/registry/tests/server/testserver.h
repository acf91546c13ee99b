// The interfaces and identifiers of the registry's test server library, shared with the tests that
// load it.
#pragma once

#include "automation/comptr.h"
#include "automation/unknwn.h"

// {6A0C8E10-3B1F-4C2D-9E7A-0B1C2D3E4F50}
constexpr GUID LIBID_RegTest = {
    0x6A0C8E10, 0x3B1F, 0x4C2D, {0x9E, 0x7A, 0x0B, 0x1C, 0x2D, 0x3E, 0x4F, 0x50}};
// {6A0C8E11-3B1F-4C2D-9E7A-0B1C2D3E4F50}
constexpr IID IID_ICalculator = {
    0x6A0C8E11, 0x3B1F, 0x4C2D, {0x9E, 0x7A, 0x0B, 0x1C, 0x2D, 0x3E, 0x4F, 0x50}};
// {6A0C8E12-3B1F-4C2D-9E7A-0B1C2D3E4F50}
constexpr IID IID_IGreeter = {
    0x6A0C8E12, 0x3B1F, 0x4C2D, {0x9E, 0x7A, 0x0B, 0x1C, 0x2D, 0x3E, 0x4F, 0x50}};
// {6A0C8E13-3B1F-4C2D-9E7A-0B1C2D3E4F50}
constexpr CLSID CLSID_Calculator = {
    0x6A0C8E13, 0x3B1F, 0x4C2D, {0x9E, 0x7A, 0x0B, 0x1C, 0x2D, 0x3E, 0x4F, 0x50}};
// {6A0C8E14-3B1F-4C2D-9E7A-0B1C2D3E4F50}
constexpr CLSID CLSID_Greeter = {
    0x6A0C8E14, 0x3B1F, 0x4C2D, {0x9E, 0x7A, 0x0B, 0x1C, 0x2D, 0x3E, 0x4F, 0x50}};

// Not registered by the library: a class for which its DllGetClassObject reports success but gives
// no class object, as a broken server would. The tests register it by hand.
// {6A0C8E15-3B1F-4C2D-9E7A-0B1C2D3E4F50}
constexpr CLSID CLSID_Hollow = {
    0x6A0C8E15, 0x3B1F, 0x4C2D, {0x9E, 0x7A, 0x0B, 0x1C, 0x2D, 0x3E, 0x4F, 0x50}};

// "RegTest.Calculator": can be aggregated.
struct ICalculator : IDispatch {
    virtual HRESULT Add(LONG a, LONG b, LONG* result) = 0;             // dispid 1
    virtual HRESULT Scale(LONG value, LONG factor, LONG* result) = 0;  // 2; factor defaults to 10
    virtual HRESULT Swap(LONG* a, LONG* b) = 0;                        // 3; both by reference
    virtual HRESULT get_Total(LONG* total) = 0;                        // 4
    virtual HRESULT put_Total(LONG total) = 0;                         // 4

  protected:
    ~ICalculator() = default;
};
AUTOMATION_INTERFACE_IID(ICalculator, IID_ICalculator);

// "RegTest.Greeter": cannot be aggregated.
struct IGreeter : IDispatch {
    // greeting defaults to "Hello": "Hello, name!"
    virtual HRESULT Greet(BSTR name, BSTR greeting, BSTR* result) = 0;  // dispid 1
    virtual HRESULT Append(BSTR* text, BSTR suffix) = 0;                // 2; text by reference

  protected:
    ~IGreeter() = default;
};
AUTOMATION_INTERFACE_IID(IGreeter, IID_IGreeter);
