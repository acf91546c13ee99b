/*
 * Converts values between Python and automation, recursing through containers. ToVariant tests the
 * Python type in a fixed order and builds the matching Variant; FromVariant deals with the array
 * and by-reference flags first, then switches on the base type. Arrays alternate between
 * FromVariant and ArrayToPython, while lists going the other way are tracked per thread to stop
 * cycles. Objects bound for Python pass through the factory stored by SetObjectFactory, so those
 * converted before it is set arrive as bare NativeObject handles. FileNameToVariant stands apart
 * because ToVariant would turn the same bytes into a byte array.
 */
#include "values.h"

#include <datetime.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "automation/codepage.h"
#include "automation/safearray.h"
#include "objects.h"

namespace pyauto {

namespace {

// The object is never deleted, so no destructor drops a Python reference after the interpreter has
// gone. It starts as a null handle, which FromVariant tests before calling it.
py::object& ObjectFactory() {
    static py::object* factory = new py::object();  // lives as long as the interpreter
    return *factory;
}

// Automation dates count days from 30 December 1899; before that day the integer part counts back
// while the fraction still counts forward from that day's midnight (-1.25 is 29 December, 06:00).
constexpr double kSecondsPerDay = 86400.0;

py::object DateToPython(DATE date) {
    if (!PyDateTimeAPI) PyDateTime_IMPORT;
    // Truncation goes toward zero, so -1.25 splits into -1 and 0.25. Rounding down would give -2
    // and 0.75, which is 28 December, 18:00.
    double whole = std::trunc(date);
    double fraction = std::fabs(date - whole);
    // A DATE holds the time of day to about a microsecond in this era (the fraction of a double
    // near 46,000 days): the nearest microsecond is what it stored.
    long long micros = std::llround(fraction * kSecondsPerDay * 1e6);
    py::module_ dt = py::module_::import("datetime");
    py::object base = dt.attr("datetime")(1899, 12, 30);
    // The rounded microseconds can reach a full day (86,400,000,000); timedelta carries that into
    // the days. A result outside the years datetime supports raises OverflowError.
    py::object days = dt.attr("timedelta")(py::arg("days") = static_cast<long long>(whole),
                                           py::arg("microseconds") = micros);
    return base + days;
}

// Inverse of DateToPython. For 29 December 1899, 06:00 the difference is -1 day plus 21,600
// seconds, because timedelta keeps its seconds non-negative; the fraction is 0.25 and the result
// -1 - 0.25 = -1.25.
DATE DateFromPython(py::handle value) {
    py::module_ dt = py::module_::import("datetime");
    py::object moment = py::reinterpret_borrow<py::object>(value);
    if (!py::isinstance(value, dt.attr("datetime")))  // a date alone is its midnight
        moment = dt.attr("datetime")(value.attr("year"), value.attr("month"), value.attr("day"));
    // A DATE has no time zone, and Python refuses to subtract a naive datetime from an aware one.
    // An aware moment is therefore turned into local time first and then stripped of its zone.
    if (!moment.attr("tzinfo").is_none())
        moment = moment.attr("astimezone")().attr("replace")(py::arg("tzinfo") = py::none());
    py::object delta = moment - dt.attr("datetime")(1899, 12, 30);
    long long days = delta.attr("days").cast<long long>();
    double seconds =
        delta.attr("seconds").cast<double>() + delta.attr("microseconds").cast<double>() / 1e6;
    double fraction = seconds / kSecondsPerDay;
    // A moment before day 0: its day counts back, its time of day forward.
    if (days < 0) return static_cast<double>(days) - fraction;
    return static_cast<double>(days) + fraction;
}

// Wraps an array whose elements are VARIANTs. The caller must have given up ownership, as
// ToVariant does with Detach.
automation::Variant ArrayOf(SAFEARRAY* array) {
    automation::Variant v;
    VARIANT* raw = &v;
    raw->vt = VT_ARRAY | VT_VARIANT;
    raw->parray = array;
    return v;
}

// Reads the first dimension of an array it does not own, and leaves it in place. The starting
// bounds 0 and -1 describe an empty array, so bounds that cannot be read give an empty result. The
// lower bound is not kept: elements 5 to 7 become list items 0 to 2.
py::object ArrayToPython(SAFEARRAY* array, VARTYPE element_type) {
    if (!array) return py::none();
    LONG lower = 0, upper = -1;
    SafeArrayGetLBound(array, 1, &lower);
    SafeArrayGetUBound(array, 1, &upper);
    if (element_type == VT_UI1 || element_type == VT_I1) {
        void* data = nullptr;
        if (FAILED(SafeArrayAccessData(array, &data))) return py::bytes();
        // The bytes are copied while the array is locked, so the result does not depend on it
        // afterwards. Signed elements keep their bit pattern: -1 becomes 0xFF.
        py::bytes out(static_cast<const char*>(data), static_cast<size_t>(upper - lower + 1));
        SafeArrayUnaccessData(array);
        return out;
    }
    py::list out;
    for (LONG i = lower; i <= upper; ++i) {
        void* element = nullptr;
        if (FAILED(SafeArrayPtrOfIndex(array, &i, &element))) break;
        // Each element is read through a by-reference view of its slot.
        VARIANT view;
        // The view only points into the array and must not be cleared, since the array still owns
        // the element. FromVariant follows the pointer for every element type.
        VariantInit(&view);
        view.vt = VT_BYREF | element_type;
        view.byref = element;
        out.append(FromVariant(view));
    }
    return out;
}

// The lists being converted on this thread, outermost first: a list met again inside itself
// would recurse without end, and nesting beyond kMaxNesting would exhaust the stack.
constexpr size_t kMaxNesting = 256;

// Marks a list or tuple as open for the lifetime of the guard. The pointers are borrowed, so the
// caller's handle must outlive it. Comparison is by identity among open lists only: in [a, a] the
// first a is closed before the second begins, so repetition is allowed.
class ListInProgress {
  public:
    explicit ListInProgress(py::handle list) {
        std::vector<PyObject*>& open = Open();
        for (PyObject* outer : open)
            if (outer == list.ptr()) throw py::value_error("a list that contains itself");
        // With 256 lists open, the 257th throws. Both checks come before the push, because a
        // constructor that throws runs no destructor and would leave its entry behind.
        if (open.size() >= kMaxNesting)
            throw py::value_error("lists nested more than " + std::to_string(kMaxNesting) +
                                  " deep");
        open.push_back(list.ptr());
    }
    ~ListInProgress() { Open().pop_back(); }
    ListInProgress(const ListInProgress&) = delete;
    ListInProgress& operator=(const ListInProgress&) = delete;

  private:
    // Converting an item can run Python code and let another thread in. With one vector per
    // thread, two threads converting the same list do not mistake each other for a cycle, and each
    // pop removes its own thread's entry.
    static std::vector<PyObject*>& Open() {
        thread_local std::vector<PyObject*> open;
        return open;
    }
};
// A str as UTF-16, lone surrogates included (they are the bytes of a file name that is not UTF-8).
std::u16string WideOf(py::handle text) {
    // Naming the byte order keeps the codec from putting a byte order mark in front of the text.
    py::object units = py::reinterpret_steal<py::object>(
        PyUnicode_AsEncodedString(text.ptr(), "utf-16-le", "surrogatepass"));
    if (!units) throw py::error_already_set();
    const std::string bytes = units.cast<std::string>();
    std::u16string out(bytes.size() / 2, u'\0');
    std::memcpy(out.data(), bytes.data(), out.size() * 2);
    return out;
}

py::str StrOf(std::u16string_view text) {
    // The codec takes its length in bytes, two for each UTF-16 unit, and returns a new reference
    // that the str takes over.
    PyObject* decoded =
        PyUnicode_DecodeUTF16(reinterpret_cast<const char*>(text.data()),
                              static_cast<Py_ssize_t>(text.size() * 2), "surrogatepass", nullptr);
    if (!decoded) throw py::error_already_set();
    return py::reinterpret_steal<py::str>(decoded);
}

}  // namespace

// A plain str yields nothing, like any other value that is neither bytes nor path-like. The result
// of __fspath__ may itself be str or bytes, so the conversion is chosen from the name and not from
// the original value.
std::optional<automation::Variant> FileNameToVariant(py::handle value, const std::string& param) {
    py::object name;
    if (py::isinstance<py::bytes>(value)) {
        name = py::reinterpret_borrow<py::object>(value);
    } else if (!py::isinstance<py::str>(value) &&
               PyObject_HasAttrString(value.ptr(), "__fspath__")) {
        name = py::reinterpret_steal<py::object>(PyOS_FSPath(value.ptr()));
        if (!name) throw py::error_already_set();
    } else {
        return std::nullopt;
    }
    std::u16string wide = py::isinstance<py::bytes>(name)
                              ? automation::FileNameToWide(name.cast<std::string>())
                              : WideOf(name);
    // A BSTR carries its length and would accept the NUL, but code that reads up to the first NUL
    // would see a shorter name.
    if (wide.find(u'\0') != std::u16string::npos)
        throw py::value_error("argument '" + param + "' holds a NUL, which no file name can");
    return automation::Variant(std::u16string_view(wide));
}

// Replaces the factory for later conversions; objects already handed out stay as they are. It must
// be callable with one argument, the NativeObject.
void SetObjectFactory(py::object factory) {
    ObjectFactory() = std::move(factory);
}

// The order of the tests matters: bool is a subclass of int in Python, so testing int first would
// send True as the number 1.
automation::Variant ToVariant(py::handle value) {
    // The date checks below read through this pointer, which is null until the import fills it.
    if (!PyDateTimeAPI) PyDateTime_IMPORT;
    if (value.is_none()) return {};
    if (py::isinstance<py::bool_>(value)) return automation::Variant(value.cast<bool>());
    if (py::isinstance<py::int_>(value)) {
        int overflow = 0;
        // Overflow is reported through the flag without a Python exception, so a plain -1 stays a
        // valid value. 2147483647 goes out as VT_I4, 2147483648 as VT_I8.
        long long n = PyLong_AsLongLongAndOverflow(value.ptr(), &overflow);
        if (overflow) throw py::value_error("integer does not fit in 64 bits");
        if (n >= std::numeric_limits<int>::min() && n <= std::numeric_limits<int>::max())
            return automation::Variant(static_cast<int>(n));
        return automation::Variant(n);
    }
    if (py::isinstance<py::float_>(value)) return automation::Variant(value.cast<double>());
    if (py::isinstance<py::str>(value)) return automation::Variant(WideOf(value));
    if (PyDateTime_Check(value.ptr()) || PyDate_Check(value.ptr()))
        return automation::Variant::FromDate(DateFromPython(value));
    if (py::isinstance<py::bytes>(value) || py::isinstance<py::bytearray>(value)) {
        std::string bytes = py::isinstance<py::bytes>(value)
                                ? value.cast<std::string>()
                                : std::string(PyByteArray_AsString(value.ptr()),
                                              static_cast<size_t>(PyByteArray_Size(value.ptr())));
        automation::SafeArray array =
            automation::SafeArray::Vector(VT_UI1, static_cast<ULONG>(bytes.size()));
        if (!array) throw std::bad_alloc();
        void* data = nullptr;
        // Empty input skips the copy and is sent as an array of no elements, not as VT_EMPTY.
        if (!bytes.empty() && SUCCEEDED(SafeArrayAccessData(array.get(), &data))) {
            std::memcpy(data, bytes.data(), bytes.size());
            SafeArrayUnaccessData(array.get());
        }
        automation::Variant v;
        VARIANT* raw = &v;
        raw->vt = VT_ARRAY | VT_UI1;
        // Detach hands the array to the variant; otherwise the local SafeArray would free it on
        // return.
        raw->parray = array.Detach();
        return v;
    }
    if (py::isinstance<py::list>(value) || py::isinstance<py::tuple>(value)) {
        // The guard has to stay alive until the last item is converted, because the recursive
        // calls check against it.
        ListInProgress guard(value);
        py::sequence items = py::reinterpret_borrow<py::sequence>(value);
        automation::SafeArray array =
            automation::SafeArray::Vector(VT_VARIANT, static_cast<ULONG>(py::len(items)));
        if (!array) throw std::bad_alloc();
        for (LONG i = 0; i < static_cast<LONG>(py::len(items)); ++i) {
            automation::Variant item = ToVariant(items[static_cast<size_t>(i)]);
            // SafeArrayPutElement stores a copy, so the temporary item can be released at the end
            // of each round.
            SafeArrayPutElement(array.get(), &i, item.get());
        }
        return ArrayOf(array.Detach());
    }
    // A dispatch object of the package keeps its native object in `_oleobj_`.
    py::handle native = value;
    if (py::hasattr(value, "_oleobj_")) native = value.attr("_oleobj_");
    if (py::isinstance<NativeObject>(native)) {
        const NativeObject& object = native.cast<const NativeObject&>();
        if (object.Dispatch()) return automation::Variant(object.Dispatch());
        return automation::Variant(object.Unknown());
    }
    throw py::type_error("no automation type for a value of type " +
                         py::str(py::type::of(value).attr("__name__")).cast<std::string>());
}

// Leaves `value` untouched, so the caller still has to clear it. Arrays are handled before plain
// references because a by-reference array needs its own extra dereference.
py::object FromVariant(const VARIANT& value) {
    VARTYPE base = value.vt & VT_TYPEMASK;
    bool byref = (value.vt & VT_BYREF) != 0;
    if (value.vt & VT_ARRAY) {
        SAFEARRAY* array = byref ? (value.pparray ? *value.pparray : nullptr) : value.parray;
        return ArrayToPython(array, base);
    }
    if (byref && base == VT_VARIANT)
        return value.pvarVal ? FromVariant(*value.pvarVal) : py::none();
    if (byref) {
        // VariantCopyInd removes the reference, so the recursive call goes straight to the switch.
        // The copy is released once the Python value exists.
        automation::Variant copy;
        if (FAILED(VariantCopyInd(copy.get(), &value))) return py::none();
        return FromVariant(copy.Raw());
    }
    switch (base) {
        case VT_EMPTY:
        case VT_NULL:
            return py::none();
        case VT_BOOL:
            return py::bool_(value.boolVal != VARIANT_FALSE);
        case VT_I1:
            return py::int_(static_cast<int>(value.cVal));
        case VT_UI1:
            return py::int_(value.bVal);
        case VT_I2:
            return py::int_(value.iVal);
        case VT_UI2:
            return py::int_(value.uiVal);
        case VT_I4:
        case VT_INT:
            return py::int_(value.lVal);
        case VT_UI4:
        case VT_UINT:
            return py::int_(value.ulVal);
        case VT_I8:
            return py::int_(value.llVal);
        case VT_UI8:
            return py::int_(value.ullVal);
        case VT_ERROR:
            // "missing" reads as nothing; any other error value as its status code.
            if (value.scode == DISP_E_PARAMNOTFOUND) return py::none();
            // The unsigned cast keeps status codes positive: 0x80004005 comes back as 2147500037.
            return py::int_(static_cast<ULONG>(value.scode));
        case VT_R4:
            return py::float_(value.fltVal);
        case VT_R8:
            return py::float_(value.dblVal);
        case VT_CY:
            // VT_CY is an integer scaled by 10,000, so 12345 becomes 1.2345. Very large amounts
            // lose their last digits in a double.
            return py::float_(static_cast<double>(value.cyVal.int64) / 10000.0);
        case VT_DATE:
            return DateToPython(value.date);
        case VT_BSTR: {
            if (!value.bstrVal) return py::str("");
            // The length comes from the BSTR itself, so embedded NULs survive.
            return StrOf({value.bstrVal, SysStringLen(value.bstrVal)});
        }
        case VT_DISPATCH:
        case VT_UNKNOWN: {
            IUnknown* object = base == VT_DISPATCH ? value.pdispVal : value.punkVal;
            if (!object) return py::none();
            py::object native = py::cast(NativeObject(automation::ComPtr<IUnknown>(object)));
            if (ObjectFactory()) return ObjectFactory()(native);
            return native;
        }
        default:
            throw py::type_error("automation value of type " + std::to_string(value.vt) +
                                 " has no Python form");
    }
}

}  // namespace pyauto
