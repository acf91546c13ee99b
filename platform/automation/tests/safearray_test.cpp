// One-dimensional safe arrays: bounds, locks, element ownership, copies.
#include <gtest/gtest.h>

#include "automation/object.h"
#include "automation/safearray.h"

using automation::Bstr;
using automation::SafeArray;
using automation::Variant;

namespace {

// Drives safe arrays through the SafeArray functions and through the SafeArray wrapper, and
// compares what both report about the same descriptor. Token objects count themselves in g_tokens
// and RefCount reads their reference counts, so a leaked or doubly released element shows up as a
// wrong number. Some tests pass a raw descriptor on to a VARIANT, which then owns the array and
// destroys it. Each test builds its own arrays, and g_tokens is the one piece of state that
// outlives a test.
struct IToken : IUnknown {};
}  // namespace
AUTOMATION_INTERFACE_IID(IToken, {0x6A1F0C20, 0x2B3C, 0x4D5E, {0x8F, 1, 2, 3, 4, 5, 6, 8}});
namespace {

// Live Token objects: the constructor adds one and the destructor takes one off, so a value of
// zero means that each token made has been destroyed.
int g_tokens = 0;
class Token : public automation::ComObject<Token, IToken> {
  public:
    Token() { ++g_tokens; }
    ~Token() override { --g_tokens; }
};

// Release returns the count that is left once the extra AddRef is undone, so the result is the
// number of references held elsewhere. The caller must hold a reference to p, or the Release here
// would destroy the object.
ULONG RefCount(IUnknown* p) {
    p->AddRef();
    return p->Release();
}

TEST(SafeArrayCreate, OnlyOneDimensionAndKnownTypes) {
    // Each bound is {element count, lower bound}. The one-dimensional calls below use just the
    // first entry, an array of 3 elements from index 0.
    SAFEARRAYBOUND two[2] = {{3, 0}, {4, 0}};
    EXPECT_EQ(SafeArrayCreate(VT_I4, 2, two), nullptr);
    EXPECT_EQ(SafeArrayCreate(VT_I4, 0, two), nullptr);
    EXPECT_EQ(SafeArrayCreate(VT_EMPTY, 1, two), nullptr);
    EXPECT_EQ(SafeArrayCreate(VT_BSTR | VT_BYREF, 1, two), nullptr);
    // The last index would be 0x7FFFFFFF + 2 - 1 = 0x80000000, one more than a LONG can hold.
    EXPECT_EQ(SafeArrayCreateVector(VT_I4, 0x7FFFFFFF, 2), nullptr);  // upper bound past LONG

    const VARTYPE types[] = {VT_VARIANT, VT_BSTR, VT_UI1,  VT_I2,      VT_I4,
                             VT_R4,      VT_R8,   VT_BOOL, VT_UNKNOWN, VT_DISPATCH};
    // Matched to types by position, so an entry added to one list needs its partner at the same
    // place in the other. VT_BOOL takes 2 bytes because VARIANT_BOOL is a 16-bit type.
    const UINT sizes[] = {sizeof(VARIANT), sizeof(BSTR), 1, 2, 4, 4, 8, 2,
                          sizeof(void*),   sizeof(void*)};
    for (size_t i = 0; i < std::size(types); ++i) {
        SAFEARRAY* psa = SafeArrayCreate(types[i], 1, two);
        ASSERT_NE(psa, nullptr) << types[i];
        VARTYPE vt = VT_EMPTY;
        EXPECT_EQ(SafeArrayGetVartype(psa, &vt), S_OK);
        EXPECT_EQ(vt, types[i]);
        EXPECT_TRUE(psa->fFeatures & FADF_HAVEVARTYPE);
        EXPECT_EQ(SafeArrayGetDim(psa), 1u);
        EXPECT_EQ(SafeArrayGetElemsize(psa), sizes[i]);
        EXPECT_EQ(SafeArrayDestroy(psa), S_OK);
    }
}

TEST(SafeArrayBounds, LowerBoundFiveAndOutOfRange) {
    // Three elements from lower bound 5 give the indices 5 to 7, since the upper bound is 5 + 3 -
    // 1.
    SafeArray a = SafeArray::Vector(VT_I4, 3, 5);
    ASSERT_TRUE(a);
    LONG lb = 0, ub = 0;
    EXPECT_EQ(SafeArrayGetLBound(a.get(), 1, &lb), S_OK);
    EXPECT_EQ(SafeArrayGetUBound(a.get(), 1, &ub), S_OK);
    EXPECT_EQ(lb, 5);
    EXPECT_EQ(ub, 7);
    // Dimensions are numbered from 1, so 2 is already past the end of a one-dimensional array.
    EXPECT_EQ(SafeArrayGetLBound(a.get(), 2, &lb), DISP_E_BADINDEX);

    for (LONG i = 5; i <= 7; ++i) EXPECT_EQ(a.Put(i, int(i * 10)), S_OK);
    int v = 0;
    EXPECT_EQ(a.Get(6, &v), S_OK);
    EXPECT_EQ(v, 60);
    // 4 and 8 lie just outside the two ends; 0 would pass if the index were taken as an offset
    // from the start of the data.
    for (LONG bad : {4L, 8L, 0L, -1L}) {
        EXPECT_EQ(a.Get(bad, &v), DISP_E_BADINDEX) << bad;
        EXPECT_EQ(a.Put(bad, 1), DISP_E_BADINDEX) << bad;
        void* p = nullptr;
        EXPECT_EQ(SafeArrayPtrOfIndex(a.get(), &bad, &p), DISP_E_BADINDEX) << bad;
    }
    double d;
    EXPECT_EQ(a.Get(5, &d), DISP_E_TYPEMISMATCH);  // the wrapper checks the element type

    int* data = nullptr;
    // The data pointer ignores the lower bound: data[0] is index 5 and data[2] is index 7. Access
    // also locks the array, and the lock must be given back before the array can be destroyed.
    ASSERT_EQ(SafeArrayAccessData(a.get(), reinterpret_cast<void**>(&data)), S_OK);
    EXPECT_EQ(data[0], 50);
    EXPECT_EQ(data[2], 70);
    EXPECT_EQ(SafeArrayUnaccessData(a.get()), S_OK);

    // An empty vector: upper bound one below the lower bound, every index out of range.
    SafeArray empty = SafeArray::Vector(VT_R8, 0, 1);
    ASSERT_TRUE(empty);
    // The upper bound is 1 + 0 - 1 = 0.
    EXPECT_EQ(SafeArrayGetUBound(empty.get(), 1, &ub), S_OK);
    EXPECT_EQ(ub, 0);
    EXPECT_EQ(empty.Get(1, &d), DISP_E_BADINDEX);
}

TEST(SafeArrayLocks, LockedArrayIsNotDestroyedOrResized) {
    SAFEARRAY* psa = SafeArrayCreateVector(VT_BSTR, 0, 2);
    LONG i = 0;
    // The temporary Bstr is freed at the end of this statement, so the array must hold a copy of
    // its own.
    ASSERT_EQ(SafeArrayPutElement(psa, &i, Bstr(u"kept").get()), S_OK);
    ASSERT_EQ(SafeArrayLock(psa), S_OK);
    EXPECT_EQ(SafeArrayDestroy(psa), DISP_E_ARRAYISLOCKED);
    SAFEARRAYBOUND nb{5, 0};
    EXPECT_EQ(SafeArrayRedim(psa, &nb), DISP_E_ARRAYISLOCKED);
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_ARRAY | VT_BSTR;
    // Plain assignment hands the descriptor to the variant without a copy. From here psa and
    // v.parray name the same array, which must be destroyed through one of them only.
    v.parray = psa;
    EXPECT_EQ(VariantClear(&v), DISP_E_ARRAYISLOCKED);
    EXPECT_EQ(v.vt, VT_ARRAY | VT_BSTR);  // still holds the array
    EXPECT_EQ(SafeArrayUnlock(psa), S_OK);
    // The first unlock brought the lock count back to zero, so there is no lock left to undo.
    EXPECT_EQ(SafeArrayUnlock(psa), E_UNEXPECTED);
    EXPECT_EQ(VariantClear(&v), S_OK);  // destroys the array and its string
}

TEST(SafeArrayElements, StringsAreCopiedInAndOut) {
    SafeArray a = SafeArray::Vector(VT_BSTR, 2);
    // The explicit length of 3 keeps the zero character in the middle; a copy made by searching
    // for a terminator would stop after "x".
    Bstr s(std::u16string_view(u"x\0y", 3));
    ASSERT_EQ(a.Put(0, s), S_OK);
    BSTR* data = static_cast<BSTR*>(a.get()->pvData);
    EXPECT_NE(data[0], s.get());  // the array keeps its own copy
    EXPECT_EQ(SysStringLen(data[0]), 3u);
    ASSERT_EQ(a.Put(0, Bstr(u"replaced")), S_OK);  // the old copy is freed
    Bstr out;
    ASSERT_EQ(a.Get(0, &out), S_OK);
    EXPECT_NE(out.get(), data[0]);
    EXPECT_EQ(out.view(), u"replaced");
    // out still holds "replaced" from the call before, so a null result also shows that Get
    // overwrites the old value.
    ASSERT_EQ(a.Get(1, &out), S_OK);  // an element never set is a null string
    EXPECT_TRUE(out.IsNull());
    LONG idx = 1;
    EXPECT_EQ(SafeArrayPutElement(a.get(), &idx, nullptr), S_OK);  // storing a null string
}

TEST(SafeArrayElements, DestroyClearsStringsVariantsAndObjects) {
    // Strings inside variants inside the array, and objects: all freed or released once.
    {
        SafeArray variants = SafeArray::Vector(VT_VARIANT, 3);
        ASSERT_EQ(variants.Put(0, Variant(u"a string")), S_OK);
        auto token = Token::Make();
        ASSERT_EQ(variants.Put(1, Variant(static_cast<IUnknown*>(token.get()))), S_OK);
        SafeArray nested = SafeArray::Vector(VT_BSTR, 1);
        nested.Put(0, Bstr(u"nested"));
        VARIANT holder;
        VariantInit(&holder);
        holder.vt = VT_ARRAY | VT_BSTR;
        // Detach gives up the wrapper's ownership, so nested no longer frees the array when it
        // goes out of scope.
        holder.parray = nested.Detach();
        ASSERT_EQ(variants.Put(2, Variant::Attach(&holder)), S_OK);
        // One reference belongs to token and one to element 1 of variants.
        EXPECT_EQ(RefCount(token.get()), 2u);

        // Two elements from lower bound -1 have the indices -1 and 0.
        SafeArray objects = SafeArray::Vector(VT_UNKNOWN, 2, -1);
        ASSERT_EQ(objects.Put(-1, static_cast<IUnknown*>(token.get())), S_OK);
        ASSERT_EQ(objects.Put(0, static_cast<IUnknown*>(token.get())), S_OK);
        // Both elements hold the same object, and each counts a reference of its own: 2 + 2 = 4.
        EXPECT_EQ(RefCount(token.get()), 4u);
        ASSERT_EQ(objects.Put(0, static_cast<IUnknown*>(nullptr)), S_OK);  // releases the old one
        EXPECT_EQ(RefCount(token.get()), 3u);
        IUnknown* got = nullptr;
        LONG i = -1;
        ASSERT_EQ(SafeArrayGetElement(objects.get(), &i, &got), S_OK);
        // SafeArrayGetElement adds a reference for the caller, which is why got has to be released
        // by hand.
        EXPECT_EQ(RefCount(token.get()), 4u);
        got->Release();
    }
    // Locals are destroyed in reverse order, so variants goes last and drops the final reference
    // to the token.
    EXPECT_EQ(g_tokens, 0);
}

TEST(SafeArrayCopy, CopiesAreDeep) {
    SafeArray a = SafeArray::Vector(VT_VARIANT, 2, 5);
    a.Put(5, Variant(u"first"));
    a.Put(6, Variant(2.5));
    SafeArray b = a;  // SafeArrayCopy
    ASSERT_TRUE(b);
    EXPECT_NE(b.get(), a.get());
    EXPECT_EQ(b.LBound(), 5);
    EXPECT_EQ(b.size(), 2u);
    EXPECT_EQ(b.VarType(), VT_VARIANT);
    auto* va = static_cast<VARIANT*>(a.get()->pvData);
    auto* vb = static_cast<VARIANT*>(b.get()->pvData);
    // Different string pointers prove that the copy duplicated the text and not just the VARIANT
    // structures.
    EXPECT_NE(va[0].bstrVal, vb[0].bstrVal);
    a.Put(5, Variant(u"changed"));
    Variant first;
    ASSERT_EQ(b.Get(5, &first), S_OK);
    EXPECT_EQ(first.str(), u"first");
    a.Reset();  // the copy stands alone
    ASSERT_EQ(b.Get(5, &first), S_OK);
    EXPECT_EQ(first.str(), u"first");

    // A value that is not null, so that the check below can tell a written null from an untouched
    // variable. It is never dereferenced.
    SAFEARRAY* none = reinterpret_cast<SAFEARRAY*>(1);
    EXPECT_EQ(SafeArrayCopy(nullptr, &none), S_OK);
    EXPECT_EQ(none, nullptr);

    // A variant holding an array copies the array.
    VARIANT holder;
    VariantInit(&holder);
    holder.vt = VT_ARRAY | VT_VARIANT;
    // b is left without an array here; v takes the descriptor over through holder.
    holder.parray = b.Detach();
    Variant v = Variant::Attach(&holder);
    Variant w = v;
    EXPECT_NE(w.Raw().parray, v.Raw().parray);
}

TEST(SafeArrayRedim, GrowsWithEmptyElementsAndShrinksFreeingTheRest) {
    SafeArray a = SafeArray::Vector(VT_BSTR, 3, 1);
    // Indices 1, 2 and 3 receive "b", "c" and "d", because the letter is 'a' plus the index.
    for (LONG i = 1; i <= 3; ++i) a.Put(i, Bstr(std::u16string(1, char16_t(u'a' + i))));
    SAFEARRAYBOUND smaller{1, 1};
    ASSERT_EQ(SafeArrayRedim(a.get(), &smaller), S_OK);  // frees the two dropped strings
    EXPECT_EQ(a.size(), 1u);
    Bstr s;
    EXPECT_EQ(a.Get(2, &s), DISP_E_BADINDEX);
    // Elements keep their position in storage, not their index: "b" was at index 1 with lower
    // bound 1 and is found at index 0 with lower bound 0. The added elements, up to index 0 + 4 -
    // 1 = 3, start out empty.
    SAFEARRAYBOUND larger{4, 0};
    ASSERT_EQ(SafeArrayRedim(a.get(), &larger), S_OK);
    EXPECT_EQ(a.LBound(), 0);
    EXPECT_EQ(a.UBound(), 3);
    ASSERT_EQ(a.Get(0, &s), S_OK);
    EXPECT_EQ(s.view(), u"b");
    ASSERT_EQ(a.Get(3, &s), S_OK);
    EXPECT_TRUE(s.IsNull());
}

TEST(SafeArrayElements, ScalarTypes) {
    SafeArray b = SafeArray::Vector(VT_BOOL, 2);
    EXPECT_EQ(b.Put(0, VARIANT_TRUE), S_OK);
    VARIANT_BOOL v = 0;
    EXPECT_EQ(b.Get(0, &v), S_OK);
    EXPECT_EQ(v, VARIANT_TRUE);
    SafeArray bytes = SafeArray::Vector(VT_UI1, 4);
    EXPECT_EQ(bytes.Put(3, static_cast<unsigned char>(0xFE)), S_OK);
    EXPECT_EQ(static_cast<unsigned char*>(bytes.get()->pvData)[3], 0xFE);
    // Put converts nothing: a double is refused even though 1.0 would fit into a byte.
    EXPECT_EQ(bytes.Put(0, 1.0), DISP_E_TYPEMISMATCH);
}

}  // namespace
