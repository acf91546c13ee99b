// The object base: reference counts, QueryInterface identity, aggregation, module count.
#include <gtest/gtest.h>

#include "automation/comptr.h"
#include "automation/object.h"

// The test program's own module count.
AUTOMATION_DEFINE_MODULE();

using automation::ComObject;
using automation::ComPtr;
using automation::ThisModule;

// ICounter comes straight from IUnknown and INamed comes through IDispatch, so a class with both
// has two IUnknown bases, and QueryInterface must keep to one of them for identity.
struct ICounter : IUnknown {
    virtual HRESULT Add(LONG n) = 0;
    virtual HRESULT get_Value(LONG* out) = 0;
};
AUTOMATION_INTERFACE_IID(
    ICounter, {0x6A1F0C01, 0x2B3C, 0x4D5E, {0x8F, 0, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66}});

struct INamed : IDispatch {
    virtual HRESULT get_Name(LONG* out) = 0;
};
AUTOMATION_INTERFACE_IID(
    INamed, {0x6A1F0C02, 0x2B3C, 0x4D5E, {0x8F, 0, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66}});

// Counter does not implement this one. It serves as the interface a plain Counter must refuse and
// as the one Outer adds itself.
struct IOther : IUnknown {};
AUTOMATION_INTERFACE_IID(
    IOther, {0x6A1F0C03, 0x2B3C, 0x4D5E, {0x8F, 0, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66}});

namespace {

// Raised by Counter::FinalRelease and set back to 0 in SetUp, so a test reads only the objects it
// destroyed itself.
int g_final_releases = 0;

class Counter : public ComObject<Counter, ICounter, INamed> {
  public:
    explicit Counter(LONG start = 0) : value_(start) {}
    void FinalRelease() { ++g_final_releases; }

    HRESULT Add(LONG n) override {
        value_ += n;
        return S_OK;
    }
    HRESULT get_Value(LONG* out) override {
        *out = value_;
        return S_OK;
    }
    HRESULT get_Name(LONG* out) override {
        *out = 42;
        return S_OK;
    }
    HRESULT GetTypeInfoCount(UINT* n) override {
        *n = 0;
        return S_OK;
    }
    HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    HRESULT GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
    HRESULT Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override {
        return E_NOTIMPL;
    }

  private:
    LONG value_;
};

// Release returns the count that is left, so a matched AddRef and Release reads it without
// changing it. The caller must already hold a reference, or the Release here would destroy the
// object.
ULONG RefCount(IUnknown* p) {
    p->AddRef();
    return p->Release();
}

// An outer object written by hand, as another library would: it aggregates a Counter and hands
// out its ICounter and INamed as its own.
class Outer final : public IOther {
  public:
    Outer() {
        // An aggregated object may be asked only for IUnknown at creation. What comes back is the
        // inner object's own non-delegating IUnknown, whose reference does not count on the outer.
        // EXPECT is used because a fatal ASSERT cannot return from a constructor.
        EXPECT_EQ(Counter::Create(this, IID_IUnknown, reinterpret_cast<void**>(&inner_)), S_OK);
    }
    // IUnknown must be answered here, since that pointer is the identity of the whole aggregate.
    // Other interfaces come from the inner object, but their references count on this one.
    HRESULT QueryInterface(REFIID riid, void** ppv) override {
        if (riid == IID_IUnknown || riid == automation::IidOf<IOther>()) {
            *ppv = static_cast<IOther*>(this);
            AddRef();
            return S_OK;
        }
        return inner_->QueryInterface(riid, ppv);  // blind delegation
    }
    ULONG AddRef() override { return ++refs_; }
    ULONG Release() override {
        ULONG left = --refs_;
        if (left == 0) {
            // Holds the count above zero during teardown. If the inner object takes and drops a
            // reference on its outer while it dies, the count goes 1, 2, 1 instead of reaching 0
            // again and deleting twice.
            refs_ = 1;
            inner_->Release();
            delete this;
        }
        // Returns the local copy because the members are gone after the delete.
        return left;
    }
    ULONG refs() const { return refs_; }

  private:
    ~Outer() = default;
    IUnknown* inner_ = nullptr;
    ULONG refs_ = 1;
};

// Checks that the module count is zero on both sides of each test, so a leaked object fails the
// test that leaked it. Smart pointers local to a test body are gone before TearDown runs.
class ObjectBase : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(ThisModule().Count(), 0);
        g_final_releases = 0;
    }
    void TearDown() override { EXPECT_EQ(ThisModule().Count(), 0); }
};

TEST_F(ObjectBase, PlainObjectCountsAndIdentity) {
    ComPtr<ICounter> counter;
    ASSERT_EQ(
        Counter::Create(nullptr, automation::IidOf<ICounter>(), reinterpret_cast<void**>(&counter)),
        S_OK);
    EXPECT_EQ(ThisModule().Count(), 1);
    EXPECT_EQ(ThisModule().CanUnloadNow(), S_FALSE);
    EXPECT_EQ(RefCount(counter.get()), 1u);

    ComPtr<INamed> named = counter.As<INamed>();
    ASSERT_TRUE(named);
    // Both interfaces share one count: one reference for counter and one for named.
    EXPECT_EQ(RefCount(counter.get()), 2u);
    ComPtr<IDispatch> disp = counter.As<IDispatch>();
    ASSERT_TRUE(disp);
    EXPECT_EQ(static_cast<void*>(disp.get()),
              static_cast<void*>(static_cast<IDispatch*>(named.get())));

    // Identity: IUnknown is the same pointer whichever interface is asked.
    ComPtr<IUnknown> u1 = counter.As<IUnknown>(), u2 = named.As<IUnknown>(),
                     u3 = disp.As<IUnknown>();
    EXPECT_EQ(u1.get(), u2.get());
    EXPECT_EQ(u1.get(), u3.get());
    EXPECT_TRUE(automation::IsSameObject(counter.get(), named.get()));
    // Symmetric and transitive: back from IUnknown to ICounter gives the same pointer.
    EXPECT_EQ(u1.As<ICounter>().get(), counter.get());

    // An interface the object does not have.
    void* p = reinterpret_cast<void*>(1);
    EXPECT_EQ(counter->QueryInterface(automation::IidOf<IOther>(), &p), E_NOINTERFACE);
    EXPECT_EQ(p, nullptr);
    EXPECT_EQ(counter->QueryInterface(IID_IUnknown, nullptr), E_POINTER);

    counter->Add(5);
    LONG v = 0;
    u1.As<ICounter>()->get_Value(&v);
    EXPECT_EQ(v, 5);

    // Drops the typed interfaces first. The three IUnknown references must keep the object alive
    // until the last of them goes.
    counter.Reset();
    named.Reset();
    disp.Reset();
    EXPECT_EQ(ThisModule().Count(), 1);
    EXPECT_EQ(g_final_releases, 0);
    u1.Reset();
    u2.Reset();
    EXPECT_EQ(g_final_releases, 0);
    u3.Reset();
    EXPECT_EQ(g_final_releases, 1);
    EXPECT_EQ(ThisModule().CanUnloadNow(), S_OK);
}

TEST_F(ObjectBase, AggregationNeedsIUnknown) {
    Outer* outer = new Outer;  // creates its inner Counter
    void* p = reinterpret_cast<void*>(1);
    // Asking for anything but IUnknown with an outer is refused, and the refused call must leave
    // no object behind in the module count.
    EXPECT_EQ(Counter::Create(outer, automation::IidOf<ICounter>(), &p), CLASS_E_NOAGGREGATION);
    EXPECT_EQ(p, nullptr);
    EXPECT_EQ(ThisModule().Count(), 1);  // only the outer's inner object
    outer->Release();
}

TEST_F(ObjectBase, AggregatedObjectDelegatesToTheOuter) {
    Outer* outer = new Outer;
    // Outer is not built on ComObject, so only its inner Counter is counted.
    EXPECT_EQ(ThisModule().Count(), 1);

    ComPtr<ICounter> counter;
    ASSERT_EQ(
        outer->QueryInterface(automation::IidOf<ICounter>(), reinterpret_cast<void**>(&counter)),
        S_OK);
    // One reference is the creator's from new Outer, the other is held by counter.
    EXPECT_EQ(outer->refs(), 2u);  // the inner's interface counts on the outer
    counter->AddRef();
    EXPECT_EQ(outer->refs(), 3u);
    counter->Release();

    // The identity of the aggregate is the outer, whichever interface is asked.
    ComPtr<IUnknown> id = counter.As<IUnknown>();
    EXPECT_EQ(id.get(), static_cast<IUnknown*>(outer));
    ComPtr<INamed> named = counter.As<INamed>();
    ASSERT_TRUE(named);
    EXPECT_EQ(named.As<IUnknown>().get(), static_cast<IUnknown*>(outer));
    // The outer's own interface is reachable from the inner one.
    ComPtr<IOther> other = named.As<IOther>();
    EXPECT_EQ(other.get(), static_cast<IOther*>(outer));
    // Five references: the creator's, counter, id, named and other.
    EXPECT_EQ(outer->refs(), 5u);

    counter->Add(7);
    LONG v = 0;
    // Taking the address of counter drops its reference first, so the total is 5 again after the
    // call. The 7 read back shows that the same inner object answers.
    outer->QueryInterface(automation::IidOf<ICounter>(), reinterpret_cast<void**>(&counter));
    counter->get_Value(&v);
    EXPECT_EQ(v, 7);

    counter.Reset();
    named.Reset();
    other.Reset();
    id.Reset();
    EXPECT_EQ(outer->refs(), 1u);
    EXPECT_EQ(g_final_releases, 0);
    // The creator's reference is the last, so this call also deletes outer, and the pointer must
    // not be used afterwards.
    outer->Release();  // releases the inner object's non-delegating IUnknown
    EXPECT_EQ(g_final_releases, 1);
}

TEST_F(ObjectBase, ClassFactoryAndServerLocks) {
    ComPtr<IClassFactory> factory;
    ASSERT_EQ(
        automation::GetClassObject<Counter>(IID_IClassFactory, reinterpret_cast<void**>(&factory)),
        S_OK);
    EXPECT_EQ(ThisModule().Count(), 0);  // a factory alone keeps nothing loaded

    ComPtr<INamed> named;
    ASSERT_EQ(factory->CreateInstance(nullptr, automation::IidOf<INamed>(),
                                      reinterpret_cast<void**>(&named)),
              S_OK);
    EXPECT_EQ(ThisModule().Count(), 1);
    void* p = nullptr;
    EXPECT_EQ(factory->CreateInstance(named.get(), automation::IidOf<INamed>(), &p),
              CLASS_E_NOAGGREGATION);
    // The class can be created but lacks IOther, so the new object must be destroyed again. The
    // count of 1 below is named alone.
    EXPECT_EQ(factory->CreateInstance(nullptr, automation::IidOf<IOther>(), &p), E_NOINTERFACE);
    EXPECT_EQ(ThisModule().Count(), 1);
    named.Reset();

    // No object is alive at this point, so the lock alone must hold the module loaded.
    factory->LockServer(TRUE);
    EXPECT_EQ(ThisModule().CanUnloadNow(), S_FALSE);
    factory->LockServer(FALSE);
    EXPECT_EQ(ThisModule().CanUnloadNow(), S_OK);
}

TEST_F(ObjectBase, EachBinaryHasItsOwnCount) {
    // The runtime library defines its own count too; objects of this program never reach it.
    ASSERT_NE(&automation::RuntimeModule(), &ThisModule());
    // Compared with its earlier value, not with zero, so objects the runtime library may already
    // hold do not matter.
    long runtime_before = automation::RuntimeModule().Count();
    ComPtr<Counter> c = Counter::Make();
    EXPECT_EQ(ThisModule().Count(), 1);
    EXPECT_EQ(automation::RuntimeModule().Count(), runtime_before);
}

TEST_F(ObjectBase, MakeForUseInsideTheLibrary) {
    // Make passes its arguments to the constructor and needs no IID, so the 10 becomes the
    // starting value.
    ComPtr<Counter> c = Counter::Make(10);
    ASSERT_TRUE(c);
    EXPECT_EQ(ThisModule().Count(), 1);
    LONG v = 0;
    c->get_Value(&v);
    EXPECT_EQ(v, 10);
    ComPtr<ICounter> i = c;  // derived to interface
    EXPECT_EQ(RefCount(i.get()), 2u);
}

TEST(ComPtrTest, OutParamReleasesFirstAndAttachDetach) {
    ComPtr<Counter> a = Counter::Make();
    ComPtr<ICounter> p = a;
    EXPECT_EQ(RefCount(static_cast<ICounter*>(a.get())), 2u);
    // Taking the address empties the pointer, so an out parameter can be written without leaking
    // the old reference. The count drops from 2 to 1.
    ICounter** slot = &p;  // releases the reference held
    EXPECT_EQ(*slot, nullptr);
    EXPECT_EQ(RefCount(static_cast<ICounter*>(a.get())), 1u);
    // Detach gives up the pointer without a Release, so raw now owns the one reference. Attach
    // takes it over, and the count stays 1.
    ICounter* raw = a.Detach();
    EXPECT_FALSE(a);
    p.Attach(raw);  // no AddRef
    EXPECT_EQ(RefCount(p.get()), 1u);
    ComPtr<ICounter> copy = p;
    EXPECT_EQ(RefCount(p.get()), 2u);
    // A copy adds a reference but a move hands over the existing one, so the count stays 2.
    ComPtr<ICounter> moved = std::move(copy);
    EXPECT_EQ(RefCount(p.get()), 2u);
    // As on an empty pointer gives an empty pointer, so callers need no null check before it.
    EXPECT_EQ(ComPtr<ICounter>().As<INamed>(), nullptr);
}

}  // namespace
