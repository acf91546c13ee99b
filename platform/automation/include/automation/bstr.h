// Bstr: owns one BSTR and frees it when it goes.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "automation/codepage.h"
#include "automation/oleauto.h"

namespace automation {

class Bstr {
  public:
    Bstr() = default;
    // Copies the text, NULs included.
    explicit Bstr(std::u16string_view text)
        : b_(SysAllocStringLen(text.data(), static_cast<UINT>(text.size()))) {}
    explicit Bstr(const char16_t* text) : b_(SysAllocString(text)) {}
    // 8-bit text in the platform's code page.
    static Bstr FromAnsi(std::string_view text) { return Attach(AnsiToBstr(text)); }
    // UTF-8 text (see automation::FromUtf8).
    static Bstr FromUtf8(std::string_view text) {
        std::u16string wide = automation::FromUtf8(text);
        return Bstr(std::u16string_view(wide));
    }
    // A file name from the file system's bytes, losslessly (see FileNameToWide).
    static Bstr FromFileName(std::string_view bytes) { return Attach(FileNameToBstr(bytes)); }
    // Takes ownership of a BSTR.
    static Bstr Attach(BSTR b) {
        Bstr r;
        r.b_ = b;
        return r;
    }

    Bstr(const Bstr& other) : b_(Copy(other.b_)) {}
    Bstr(Bstr&& other) noexcept : b_(std::exchange(other.b_, nullptr)) {}
    Bstr& operator=(const Bstr& other) {
        if (this != std::addressof(other)) Reset(Copy(other.b_));
        return *this;
    }
    Bstr& operator=(Bstr&& other) noexcept {
        if (this != std::addressof(other)) Reset(std::exchange(other.b_, nullptr));
        return *this;
    }
    ~Bstr() { SysFreeString(b_); }

    BSTR get() const { return b_; }
    // Gives up ownership.
    BSTR Detach() { return std::exchange(b_, nullptr); }
    // Frees the string and takes `b` (or nothing).
    void Reset(BSTR b = nullptr) {
        if (b != b_) SysFreeString(b_);
        b_ = b;
    }
    // For out-parameters: frees what is held and hands out the slot to fill.
    BSTR* operator&() {
        Reset();
        return &b_;
    }
    // A new copy that the caller owns (nullptr when empty and null).
    BSTR Copy() const { return Copy(b_); }

    UINT size() const { return SysStringLen(b_); }
    bool empty() const { return size() == 0; }
    bool IsNull() const { return b_ == nullptr; }
    std::u16string_view view() const { return {b_ ? b_ : u"", size()}; }
    std::u16string str() const { return std::u16string(view()); }
    // 8-bit text in the platform's code page.
    std::string ToAnsi() const { return BstrToAnsi(b_); }
    // UTF-8 text (see automation::ToUtf8).
    std::string ToUtf8() const { return automation::ToUtf8(view()); }
    // The file system's bytes for a file name (see WideToFileName).
    std::string ToFileName() const { return WideToFileName(view()); }

    friend bool operator==(const Bstr& a, const Bstr& b) { return a.view() == b.view(); }
    friend bool operator==(const Bstr& a, std::u16string_view b) { return a.view() == b; }

  private:
    static BSTR Copy(BSTR b) {
        return b ? SysAllocStringByteLen(reinterpret_cast<const char*>(b), SysStringByteLen(b))
                 : nullptr;
    }
    BSTR b_ = nullptr;
};

}  // namespace automation
