/*
 * Gives clients an automation object for one part of a message and builds arrays of such objects.
 * Each object is bound to a part record by a LONG handle through put_DataPtr; without a record,
 * reads of record data give empty, zero or false values and puts to it are ignored. Header values,
 * the number and the decode flag live in the shared record, while the encoding and the list of
 * nested parts belong to the object. GetAttachments walks the part and wraps its nested records in
 * further objects; Extract writes the part's byte range to a file.
 */
#include "attachment.h"

#include "automation/comptr.h"
#include "extract.h"
#include "headers.h"
#include "records.h"
#include "registry/objbase.h"

namespace orvela {

// Slot i of the array belongs to parts[i]. A part whose object cannot be created or bound is
// skipped without shifting the others: if the second of three fails, the objects stand at 0 and 2.
HRESULT MakeAttachmentArray(const PartList& parts, VARIANT* out) {
    HRESULT hr = OutObjectArray(static_cast<ULONG>(parts.size()), out);
    if (FAILED(hr) || parts.empty()) return hr;
    // Like any client, the library creates its objects through the class registry: the class
    // object is looked up once for the whole array.
    automation::ComPtr<IClassFactory> factory;
    if (FAILED(CoGetClassObject(CLSID_Attachment, CLSCTX_INPROC_SERVER, nullptr, IID_IClassFactory,
                                factory.ReleaseAndGetVoidAddress())))
        return S_OK;
    for (size_t i = 0; i < parts.size(); ++i) {
        automation::ComPtr<IAttachment> object;
        if (FAILED(factory->CreateInstance(nullptr, IID_IAttachment,
                                           object.ReleaseAndGetVoidAddress())))
            continue;
        // Binding goes by handle, so the records must already be findable through FindRecord when
        // this runs.
        if (FAILED(object->put_DataPtr(RecordHandle(parts[i])))) continue;
        hr = PutObject(out, static_cast<LONG>(i), object.get());
        // A failed store gives up the whole array; clearing it also releases the objects stored so
        // far.
        if (FAILED(hr)) {
            VariantClear(out);
            return hr;
        }
    }
    return S_OK;
}

HRESULT Attachment::InterfaceSupportsErrorInfo(REFIID riid) {
    return riid == IID_IAttachment ? S_OK : S_FALSE;
}

HRESULT Attachment::get_DataPtr(LONG* pVal) {
    return OutValue(part_ ? handle_ : 0, pVal);
}

// Binds the object to the record behind the handle and shares its ownership. An unknown handle
// does not keep the old binding: the object ends up without a record.
HRESULT Attachment::put_DataPtr(LONG newVal) {
    std::shared_ptr<CMimePart> record = FindRecord(newVal);
    if (!record) {
        part_.reset();
        handle_ = 0;
        nested_.clear();
        return E_INVALIDARG;
    }
    return GuardStatus([&] {
        // Must come before the move below, which empties `record`. Binding the same record again
        // keeps the nested list.
        if (record != part_) nested_.clear();  // they were the parts of another record
        part_ = std::move(record);
        handle_ = newVal;
        // Every successful binding derives the encoding afresh, so a value set earlier with
        // put_Encoding is lost, even when the record is the same.
        encoding_ = static_cast<LONG>(MapTransferEncoding(part_->TransferEncoding()));
        return S_OK;
    });
}

HRESULT Attachment::GetHeader(BSTR Header, VARIANT_BOOL Decode, BSTR* pResult) {
    if (!pResult) return E_POINTER;
    *pResult = nullptr;
    return GuardStatus([&] {
        std::string name = ToAnsi(Header);
        if (!part_ || name.empty()) return OutString("", pResult);
        // Only -1 counts as true here, so a Decode of 1 keeps the encoded words, although the same
        // 1 makes Extract decode.
        std::optional<std::string> value =
            GetHeaderValue(part_->header_lines, name, HeaderMatch::kFirst,
                           IsTrue(Decode) ? EncodedWords::kDecode : EncodedWords::kKeep);
        if (!value) return S_OK;  // not found: a null string
        return OutString(*value, pResult);
    });
}

HRESULT Attachment::GetHeaders(VARIANT* pResult) {
    if (!pResult) return E_POINTER;
    return GuardStatus([&] {
        static const HeaderLines kNone;
        return OutStringArray(part_ ? part_->header_lines : kNone, pResult);
    });
}

// Shared body of the string getters: `derive` names the record's method that supplies the value.
// The output is nulled first, so a failure on the way leaves a null string.
HRESULT Attachment::GetString(Derived derive, BSTR* out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    return GuardStatus(
        [&] { return OutString(part_ ? ((*part_).*derive)() : std::string(), out); });
}

// Shared body of the string puts; `field` is the record's member to replace. Without a record the
// value is dropped and the call still succeeds.
HRESULT Attachment::PutString(std::string CMimePart::*field, BSTR value) {
    return GuardStatus([&] {
        std::string text = ToAnsi(value);
        // An empty value is ignored; any other replaces the record's cache, which every object
        // bound to the record sees.
        if (part_ && !text.empty()) (*part_).*field = std::move(text);
        return S_OK;
    });
}

HRESULT Attachment::get_ContentType(BSTR* pVal) {
    return GetString(&CMimePart::ContentType, pVal);
}
HRESULT Attachment::put_ContentType(BSTR newVal) {
    return PutString(&CMimePart::content_type, newVal);
}
HRESULT Attachment::get_ContentDisposition(BSTR* pVal) {
    return GetString(&CMimePart::ContentDisposition, pVal);
}
HRESULT Attachment::put_ContentDisposition(BSTR newVal) {
    return PutString(&CMimePart::content_disposition, newVal);
}
HRESULT Attachment::get_ContentID(BSTR* pVal) {
    return GetString(&CMimePart::ContentID, pVal);
}
HRESULT Attachment::put_ContentID(BSTR newVal) {
    return PutString(&CMimePart::content_id, newVal);
}
HRESULT Attachment::get_ContentLocation(BSTR* pVal) {
    return GetString(&CMimePart::ContentLocation, pVal);
}
HRESULT Attachment::put_ContentLocation(BSTR newVal) {
    return PutString(&CMimePart::content_location, newVal);
}
HRESULT Attachment::get_Charset(BSTR* pVal) {
    return GetString(&CMimePart::Charset, pVal);
}
HRESULT Attachment::put_Charset(BSTR newVal) {
    return PutString(&CMimePart::charset, newVal);
}
HRESULT Attachment::get_Boundary(BSTR* pVal) {
    return GetString(&CMimePart::Boundary, pVal);
}
// Takes effect on GetAttachments only while this object has no nested list yet; a list already
// found is not rebuilt for a new boundary.
HRESULT Attachment::put_Boundary(BSTR newVal) {
    return PutString(&CMimePart::boundary, newVal);
}
HRESULT Attachment::get_TransferEncoding(BSTR* pVal) {
    return GetString(&CMimePart::TransferEncoding, pVal);
}
// Changes the text only. If the object already holds ENC_BASE64, putting "quoted-printable" here
// leaves Encoding at 4 until DataPtr is put again or Encoding is set to ENC_UNKNOWN.
HRESULT Attachment::put_TransferEncoding(BSTR newVal) {
    return PutString(&CMimePart::transfer_encoding, newVal);
}
HRESULT Attachment::get_Filename(BSTR* pVal) {
    return GetString(&CMimePart::Filename, pVal);
}
HRESULT Attachment::put_Filename(BSTR newVal) {
    return PutString(&CMimePart::file_name, newVal);
}

HRESULT Attachment::GetAttachments(VARIANT* pParts) {
    if (!pParts) return E_POINTER;
    // Initialises without freeing, so the caller must not pass a variant that still owns a value.
    VariantInit(pParts);
    return GuardStatus([&] {
        if (!part_) return MakeAttachmentArray({}, pParts);
        // The walk is done once per binding if it finds something; a part that gave no records is
        // walked again on each call.
        if (nested_.empty()) {
            // A failure of the nested walk is not reported: the records found before it stand.
            int32_t error = 0;
            const std::string boundary = part_->Boundary();
            if (ParseNestedParts(*part_, boundary, &nested_, &error) == NestedParts::kOutside)
                SetLastError(ERR_PARTS_OUTSIDE);
            // Has to precede MakeAttachmentArray, whose objects look their records up by handle.
            PublishRecords(nested_);
        }
        return MakeAttachmentArray(nested_, pParts);
    });
}

HRESULT Attachment::get_Number(LONG* pVal) {
    return OutValue(part_ ? part_->number : 0, pVal);
}

HRESULT Attachment::put_Number(LONG newVal) {
    if (part_) part_->number = newVal;
    return S_OK;
}

// ENC_UNKNOWN doubles as "not determined yet": it is derived again from the record on each call
// until a known encoding results.
LONG Attachment::CurrentEncoding() {
    if (encoding_ == ENC_UNKNOWN && part_)
        encoding_ = static_cast<LONG>(MapTransferEncoding(part_->TransferEncoding()));
    return encoding_;
}

HRESULT Attachment::get_Encoding(LONG* pVal) {
    if (!pVal) return E_POINTER;
    return GuardStatus([&] {
        *pVal = CurrentEncoding();
        return S_OK;
    });
}

// The value is stored unchecked and in this object alone, so two objects on one record can decode
// differently. Putting 0 returns to the derived encoding.
HRESULT Attachment::put_Encoding(LONG newVal) {
    encoding_ = newVal;
    return S_OK;
}

HRESULT Attachment::IsMultipartAlternative(VARIANT_BOOL* pResult) {
    if (!pResult) return E_POINTER;
    return GuardStatus([&] {
        *pResult = ToBool(part_ && part_->IsMultipartAlternative());
        return S_OK;
    });
}

HRESULT Attachment::IsText(VARIANT_BOOL* pResult) {
    if (!pResult) return E_POINTER;
    return GuardStatus([&] {
        *pResult = ToBool(part_ && part_->IsText());
        return S_OK;
    });
}

HRESULT Attachment::IsHTML(VARIANT_BOOL* pResult) {
    if (!pResult) return E_POINTER;
    return GuardStatus([&] {
        *pResult = ToBool(part_ && part_->IsHTML());
        return S_OK;
    });
}

HRESULT Attachment::get_AutoDecode(VARIANT_BOOL* pVal) {
    return OutValue(ToBool(part_ && part_->auto_decode), pVal);
}

// Stored in the record for all objects bound to it; 1 is not automation true and stores false.
// Extract follows its own Decode argument, not this flag.
HRESULT Attachment::put_AutoDecode(VARIANT_BOOL newVal) {
    if (part_) part_->auto_decode = IsTrue(newVal);
    return S_OK;
}

HRESULT Attachment::GetSize(LONG* lSize) {
    return OutValue(part_ ? part_->Size() : 0, lSize);
}

// Bad arguments give an error HRESULT, the file name being checked before pResult. A failed copy
// or decode still returns S_OK, with *pResult false and any system error code in the thread's
// last-error value.
HRESULT Attachment::Extract(BSTR OutputFileName, VARIANT_BOOL Decode, VARIANT_BOOL* pResult) {
    if (SysStringLen(OutputFileName) == 0) return E_INVALIDARG;
    if (!pResult) return E_POINTER;
    *pResult = VARIANT_FALSE;
    if (!part_) return S_OK;
    return GuardStatus([&] {
        const std::string output = ToFileName(OutputFileName);
        const std::string& file = part_->message_file;
        const int32_t start = part_->start;
        const int32_t end = part_->end;
        bool written = false;
        int32_t error = 0;
        // Here any non-zero Decode asks for decoding, not only automation true.
        if (Decode == VARIANT_FALSE) {
            // Copies the range as it stands in the message file, still in its transfer encoding.
            written = CopyRangeToFile(file, output, start, end, &error);
        } else {
            switch (CurrentEncoding()) {
                // These encodings leave the bytes as they are, so decoding is the same plain copy.
                case ENC_7BIT:
                case ENC_8BIT:
                case ENC_BINARY:
                    written = CopyRangeToFile(file, output, start, end, &error);
                    break;
                case ENC_QUOTEDPRINTABLE:
                    written = DecodeQPToFile(file, output, start, end, &error);
                    break;
                case ENC_BASE64:
                    written = DecodeBase64ToFile(file, output, start, end, &error);
                    break;
                case ENC_UUENCODED:
                    written = UudecodeToFile(file, output, start, end, &error);
                    break;
                // Returns before any output function is called: *pResult stays false and the
                // last-error value is not touched.
                default:  // unknown, BinHex (no decoder) and values of the client's own
                    return S_OK;
            }
        }
        // A failed system call is the thread's last-error value, where clients read it.
        if (error != 0) SetLastError(static_cast<DWORD>(error));
        *pResult = ToBool(written);
        return S_OK;
    });
}

}  // namespace orvela
