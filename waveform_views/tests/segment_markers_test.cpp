// The ruler's segment markers: the marker and the collection through their interfaces, markers
// read from documents' segment boundaries, their drawing into memory bitmaps and hit tests.
#include "segment_markers.h"

#include <gtest/gtest.h>

#include <functional>
#include <utility>
#include <vector>

#include "view_test_support.h"

namespace {

// One Changed event as the recorder below stores it. The comparison is needed by EXPECT_EQ on
// vectors, so the tests can check the number of events, their order and their values in one go.
struct Event {
  LONG hint;
  LONG param;
  bool operator==(const Event& o) const { return hint == o.hint && param == o.param; }
};

// Records the Changed events of a collection or of a marker.
template <class Handler>
class ChangedRecorder : public IDispEventImpl<ChangedRecorder<Handler>, Handler>, public Handler {
 public:
  // Subscribes at once, so events fired before the recorder was built are not in the log. The call
  // goes through this because the base class depends on the template parameter and its names are
  // not found otherwise.
  explicit ChangedRecorder(IUnknown* source) : source_(source) {
    EXPECT_EQ(S_OK, this->DispEventAdvise(source_));
  }
  // The subscription ends with the recorder's scope. Without it the source would keep a pointer to
  // a destroyed sink.
  ~ChangedRecorder() { this->DispEventUnadvise(source_); }
  HRESULT Changed(LONG lHint, LONG lParam) override {
    events.push_back({lHint, lParam});
    return S_OK;
  }
  std::vector<Event> events;

 private:
  // Holds a reference, so the source is still there when the destructor unsubscribes. A collection
  // therefore lives at least as long as its recorder.
  CComPtr<IUnknown> source_;
};
using CollectionEvents = ChangedRecorder<_IVlrSegMarkersEventsHandler>;
using MarkerEvents = ChangedRecorder<_IVlrSegMarkerEventsHandler>;

CComPtr<IVlrSegMarkers> NewCollection() {
  CComPtr<IVlrSegMarkers> c;
  EXPECT_EQ(S_OK, CVlrSegMarkers::Create(&c));
  return c;
}

// Gets from the interface to the implementing object, for the methods the tests call directly on
// the class: AddMarker, Insert, RemoveAt, Draw, HitTest and ReadBoundaries. The result is a plain
// pointer without a reference, valid while the caller holds the collection.
CVlrSegMarkers* Impl(IVlrSegMarkers* c) { return AtlGetThis<CVlrSegMarkers>(c); }

// Markers are added in the given order. A recorder attached to the result afterwards does not see
// the events of this filling.
CComPtr<IVlrSegMarkers> CollectionAt(const std::vector<double>& positions) {
  CComPtr<IVlrSegMarkers> c = NewCollection();
  for (double x : positions) EXPECT_EQ(S_OK, Impl(c)->AddMarker(x));
  return c;
}

// Reads the collection through its public interface, from 1 to the count, because get_Item counts
// from 1. Comparing the result checks the count, the order and the positions together.
std::vector<double> PositionsOf(IVlrSegMarkers* c) {
  LONG n = 0;
  EXPECT_EQ(S_OK, c->get_Count(&n));
  std::vector<double> out;
  for (LONG i = 1; i <= n; ++i) {
    CComPtr<IVlrSegMarker> m;
    EXPECT_EQ(S_OK, c->get_Item(i, &m));
    double x = -1;
    m->get_Position(&x);
    out.push_back(x);
  }
  return out;
}

CComPtr<IVlrSegMarker> ItemOf(IVlrSegMarkers* c, LONG index) {
  CComPtr<IVlrSegMarker> m;
  EXPECT_EQ(S_OK, c->get_Item(index, &m));
  return m;
}

// A marker of some other program: its own connection point, which can refuse to advise or to
// unadvise, fires whatever values it is told to, and it offers no IDispatch.
class ForeignMarker : public CComObjectRootEx<CComSingleThreadModel>,
                      public IVlrSegMarker,
                      public IConnectionPointContainer,
                      public IConnectionPoint {
 public:
  // IVlrSegMarker derives from IDispatch, but the map does not list IDispatch, so a query for it
  // fails. IConnectionPoint is missing as well and is reached through FindConnectionPoint.
  BEGIN_COM_MAP(ForeignMarker)
  COM_INTERFACE_ENTRY(IVlrSegMarker)
  COM_INTERFACE_ENTRY(IConnectionPointContainer)
  END_COM_MAP()

  HRESULT GetTypeInfoCount(UINT*) override { return E_NOTIMPL; }
  HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  HRESULT GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
  HRESULT Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override { return E_NOTIMPL; }
  // A fixed position that put_Position does not change, so this marker can be told from the others
  // by its 7.
  HRESULT get_Position(double* v) override {
    *v = 7.0;
    return S_OK;
  }
  HRESULT put_Position(double) override { return S_OK; }
  HRESULT get_PositionStart(double* v) override {
    *v = 0.0;
    return S_OK;
  }
  HRESULT Clone(IVlrSegMarker**) override { return E_NOTIMPL; }

  HRESULT EnumConnectionPoints(IEnumConnectionPoints**) override { return E_NOTIMPL; }
  // The pointer handed out needs its own reference, which is added by hand since no QueryInterface
  // is involved. Other event interfaces get CONNECT_E_NOCONNECTION.
  HRESULT FindConnectionPoint(REFIID riid, IConnectionPoint** cp) override {
    if (riid != DIID__IVlrSegMarkerEvents) return CONNECT_E_NOCONNECTION;
    *cp = this;
    AddRef();
    return S_OK;
  }
  HRESULT GetConnectionInterface(IID*) override { return E_NOTIMPL; }
  HRESULT GetConnectionPointContainer(IConnectionPointContainer**) override { return E_NOTIMPL; }
  // A refusal returns before the sink is touched. Otherwise the sink's IDispatch is kept, as Fire
  // delivers through Invoke, and the cookie is the constant 42, which the test later expects back.
  HRESULT Advise(IUnknown* sink, DWORD* cookie) override {
    if (FAILED(adviseResult)) return adviseResult;
    // Lets go of an earlier sink before QueryInterface writes straight into the pointer's storage,
    // which would lose that reference.
    sink_ = nullptr;
    sink->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&sink_));
    *cookie = 42;
    return S_OK;
  }
  // The cookie is noted before the result is chosen, so a refused call can still be counted. On
  // refusal the sink is kept.
  HRESULT Unadvise(DWORD cookie) override {
    unadvised.push_back(cookie);
    if (FAILED(unadviseResult)) return unadviseResult;
    sink_.Release();
    return S_OK;
  }
  HRESULT EnumConnections(IEnumConnections**) override { return E_NOTIMPL; }

  // Calls the sink's method with dispatch id 1 in the way an event source does. Without a
  // connection it does nothing.
  void Fire(LONG hint, LONG param) {
    if (!sink_) return;
    VARIANTARG args[2];
    args[0].vt = VT_I4;
    args[0].lVal = param;  // last argument first
    args[1].vt = VT_I4;
    args[1].lVal = hint;
    DISPPARAMS dp{args, nullptr, 2, 0};
    sink_->Invoke(1, IID_NULL, 0, DISPATCH_METHOD, &dp, nullptr, nullptr, nullptr);
  }

  // Set by a test to make Advise or Unadvise fail with a chosen code; unadvised lists the cookies
  // that were passed in.
  HRESULT adviseResult = S_OK;
  HRESULT unadviseResult = S_OK;
  std::vector<DWORD> unadvised;

 private:
  CComPtr<IDispatch> sink_;
};

// CreateInstance returns an object with no reference yet, and storing it in keep takes the first.
// The returned pointer gives access to the class's own members and is valid while keep holds the
// object.
CComObject<ForeignMarker>* NewForeign(CComPtr<IVlrSegMarker>& keep) {
  CComObject<ForeignMarker>* f = nullptr;
  EXPECT_EQ(S_OK, CComObject<ForeignMarker>::CreateInstance(&f));
  keep = f;
  return f;
}

TEST(SegMarker, PositionPutAlwaysFiresAndTheCollectionPassesItOn) {
  CComPtr<IVlrSegMarkers> c = CollectionAt({3.0});
  CComPtr<IVlrSegMarker> m = ItemOf(c, 1);
  MarkerEvents onMarker(m);
  CollectionEvents onCollection(c);
  // The value 12.5 is put twice on purpose: a marker fires even if its position stays the same.
  // Three puts give three events on the marker and three on the collection, both with 0 and 0.
  for (double x : {12.5, 12.5, -4.0}) {
    EXPECT_EQ(S_OK, m->put_Position(x));
    double got = 0;
    EXPECT_EQ(S_OK, m->get_Position(&got));
    EXPECT_EQ(x, got);
  }
  EXPECT_EQ((std::vector<Event>{{0, 0}, {0, 0}, {0, 0}}), onMarker.events);
  EXPECT_EQ((std::vector<Event>{{0, 0}, {0, 0}, {0, 0}}), onCollection.events);
  EXPECT_EQ(E_POINTER, m->get_Position(nullptr));
  EXPECT_EQ(E_POINTER, m->get_PositionStart(nullptr));
}

// Names are found without regard to case, as positionstart and COUNT show. The second half puts a
// property by dispatch id, the way a script would.
TEST(SegMarker, LateBoundNamesAndAPutThroughInvoke) {
  CComPtr<IVlrSegMarkers> c = CollectionAt({3.0});
  CComPtr<IVlrSegMarker> m = ItemOf(c, 1);
  struct Case {
    IDispatch* object;
    const char16_t* name;
    DISPID id;
  };
  const Case cases[] = {
      {m, u"Position", 1}, {m, u"positionstart", 2}, {m, u"Clone", 3},  {c, u"_NewEnum", DISPID_NEWENUM},
      {c, u"Item", 0},     {c, u"COUNT", 1},         {c, u"Remove", 2}, {c, u"Clear", 3},
  };
  for (const Case& k : cases) {
    // GetIDsOfNames takes a pointer to a writable string, though the name is not meant to be
    // changed.
    LPOLESTR name = const_cast<LPOLESTR>(k.name);
    DISPID id = 12345;
    EXPECT_EQ(S_OK, k.object->GetIDsOfNames(IID_NULL, &name, 1, 0, &id));
    EXPECT_EQ(k.id, id);
  }
  CollectionEvents on(c);
  VARIANTARG arg;
  arg.vt = VT_I4;
  arg.lVal = 17;
  // A property put must carry its value as a named argument with this id.
  DISPID named = DISPID_PROPERTYPUT;
  DISPPARAMS dp{&arg, &named, 1, 1};
  ASSERT_EQ(S_OK, m->Invoke(1, IID_NULL, 0, DISPATCH_PROPERTYPUT, &dp, nullptr, nullptr, nullptr));
  double x = 0;
  m->get_Position(&x);
  // The integer 17 was converted to the double that put_Position takes, and the put fired once,
  // like a direct call.
  EXPECT_EQ(17.0, x);
  EXPECT_EQ(1u, on.events.size());
}

TEST(SegMarker, CloneTakesOnlyThePositionAndBelongsToNoCollection) {
  CComPtr<IVlrSegMarkers> c = CollectionAt({20.0, 40.0});
  TestCanvas canvas(60, 12);
  // The bitmaps are null because only the side effects of drawing matter here: it gives the
  // markers a hit area and a start. The second start is the first position plus one, 20 + 1 = 21.
  Impl(c)->Draw(canvas.dc(), VlrSegMarkerImage{nullptr, nullptr, {7, 9}}, 12);
  CComPtr<IVlrSegMarker> second = ItemOf(c, 2);
  double start = 0;
  second->get_PositionStart(&start);
  ASSERT_EQ(21.0, start);  // the clone must not take this

  CComPtr<IVlrSegMarker> clone;
  ASSERT_EQ(S_OK, second->Clone(&clone));
  double x = 0;
  clone->get_Position(&x);
  clone->get_PositionStart(&start);
  EXPECT_EQ(40.0, x);
  EXPECT_EQ(0.0, start);
  // The original was drawn and has a hit area, so an empty rectangle shows that the clone did not
  // copy it.
  EXPECT_EQ((RECT{0, 0, 0, 0}), AtlGetThis<CVlrSegMarker>(clone)->HitArea);
  EXPECT_NE(static_cast<IVlrSegMarker*>(clone), static_cast<IVlrSegMarker*>(second));

  CollectionEvents onCollection(c);
  // The collection has no connection to the clone, so a put that would fire for a member reaches
  // nobody there.
  clone->put_Position(1.0);
  EXPECT_TRUE(onCollection.events.empty());
  EXPECT_EQ(E_POINTER, second->Clone(nullptr));
}

// Error information is claimed for the class's own interface alone; the other interfaces can be
// queried but answer S_FALSE. Neither class offers the interface of the other.
TEST(SegMarker, InterfacesOfBothClasses) {
  CComPtr<IVlrSegMarker> marker;
  ASSERT_EQ(S_OK, CVlrSegMarker::Create(&marker));
  CComPtr<IVlrSegMarkers> markers = NewCollection();
  struct Case {
    IUnknown* object;
    IID iid;
    HRESULT query;
    HRESULT supportsErrorInfo;
  };
  const Case cases[] = {
      {marker, IID_IVlrSegMarker, S_OK, S_OK},
      {marker, IID_IDispatch, S_OK, S_FALSE},
      {marker, IID_IConnectionPointContainer, S_OK, S_FALSE},
      {marker, IID_ISupportErrorInfo, S_OK, S_FALSE},
      {marker, IID_IVlrSegMarkers, E_NOINTERFACE, S_FALSE},
      {markers, IID_IVlrSegMarkers, S_OK, S_OK},
      {markers, IID_IDispatch, S_OK, S_FALSE},
      {markers, IID_IConnectionPointContainer, S_OK, S_FALSE},
      {markers, IID_ISupportErrorInfo, S_OK, S_FALSE},
      {markers, IID_IVlrSegMarker, E_NOINTERFACE, S_FALSE},
  };
  for (const Case& k : cases) {
    CComPtr<IUnknown> got;
    EXPECT_EQ(k.query, k.object->QueryInterface(k.iid, reinterpret_cast<void**>(&got)));
    CComPtr<ISupportErrorInfo> sei;
    ASSERT_EQ(S_OK, k.object->QueryInterface(IID_ISupportErrorInfo, reinterpret_cast<void**>(&sei)));
    EXPECT_EQ(k.supportsErrorInfo, sei->InterfaceSupportsErrorInfo(k.iid));
  }
  // Each has exactly one point, for its own Changed event.
  struct PointCase {
    IUnknown* object;
    IID events;
    IID other;
  };
  for (const PointCase& k : {PointCase{marker, DIID__IVlrSegMarkerEvents, DIID__IVlrSegMarkersEvents},
                             PointCase{markers, DIID__IVlrSegMarkersEvents, DIID__IVlrSegMarkerEvents}}) {
    CComPtr<IConnectionPointContainer> cpc;
    ASSERT_EQ(S_OK, k.object->QueryInterface(IID_IConnectionPointContainer, reinterpret_cast<void**>(&cpc)));
    CComPtr<IConnectionPoint> cp;
    EXPECT_EQ(S_OK, cpc->FindConnectionPoint(k.events, &cp));
    CComPtr<IConnectionPoint> none;
    // The event interface of the other class is refused.
    EXPECT_EQ(CONNECT_E_NOCONNECTION, cpc->FindConnectionPoint(k.other, &none));
  }
  // GUID_NULL hands out the object itself without a reference.
  void* self = nullptr;
  ASSERT_EQ(S_OK, markers->QueryInterface(GUID_NULL, &self));
  EXPECT_EQ(Impl(markers), self);
  EXPECT_EQ(S_OK, markers->Clear());  // the object is still whole: the GUID_NULL answer took no reference
}

// Indexes 0 and -3 give the first marker, index 4 of three fails, and in an empty collection even
// 0 and -1 fail, as there is no first marker to fall back on.
TEST(SegMarkers, ItemIsOneBasedWithEverythingBelowOneTheFirst) {
  CComPtr<IVlrSegMarkers> three = CollectionAt({10.0, 20.0, 30.0});
  CComPtr<IVlrSegMarkers> empty = NewCollection();
  struct Case {
    IVlrSegMarkers* collection;
    LONG index;
    HRESULT hr;
    double position;
  };
  const Case cases[] = {
      {three, 0, S_OK, 10.0},    {three, -3, S_OK, 10.0},  {three, 1, S_OK, 10.0},      {three, 2, S_OK, 20.0},
      {three, 3, S_OK, 30.0},    {three, 4, E_FAIL, 0.0},  {empty, 1, E_FAIL, 0.0},     {empty, 0, E_FAIL, 0.0},
      {empty, -1, E_FAIL, 0.0},
  };
  for (const Case& k : cases) {
    CComPtr<IVlrSegMarker> m;
    EXPECT_EQ(k.hr, k.collection->get_Item(k.index, &m)) << k.index;
    if (k.hr == S_OK) {
      double x = 0;
      m->get_Position(&x);
      EXPECT_EQ(k.position, x) << k.index;
    } else {
      // A failed call leaves the output pointer empty.
      EXPECT_FALSE(m);
    }
  }
  EXPECT_EQ(E_POINTER, three->get_Item(1, nullptr));
  LONG n = -1;
  EXPECT_EQ(S_OK, three->get_Count(&n));
  EXPECT_EQ(3, n);
}

// Remove counts from 1 like get_Item but does not treat lower numbers as the first: 0, -1 and 4
// take nothing out of three markers. They still return S_OK and fire one event.
TEST(SegMarkers, RemoveTakesOutOneMarkerAndAlwaysFires) {
  struct Case {
    LONG index;
    std::vector<double> left;
  };
  const Case cases[] = {
      {0, {10, 20, 30}},  {4, {10, 20, 30}}, {-1, {10, 20, 30}},
      {1, {20, 30}},      {2, {10, 30}},     {3, {10, 20}},
  };
  for (const Case& k : cases) {
    CComPtr<IVlrSegMarkers> c = CollectionAt({10.0, 20.0, 30.0});
    // These references keep a removed marker alive, so the test can move it afterwards and see
    // whether the collection still hears it.
    std::vector<CComPtr<IVlrSegMarker>> held = {ItemOf(c, 1), ItemOf(c, 2), ItemOf(c, 3)};
    CollectionEvents on(c);
    EXPECT_EQ(S_OK, c->Remove(k.index));
    EXPECT_EQ(k.left, PositionsOf(c)) << k.index;
    EXPECT_EQ(1u, on.events.size()) << k.index;
    // Only the markers still held are listened to.
    on.events.clear();
    for (auto& m : held) m->put_Position(5.0);
    // All three markers are moved, but after Remove(2) two events arrive, one for each marker
    // left.
    EXPECT_EQ(k.left.size(), on.events.size()) << k.index;
  }
}

// Clearing an empty collection fires once too. After that the count stays at one although the old
// markers are moved, which shows that their connections were ended.
TEST(SegMarkers, ClearEmptiesFiresOnceAndStopsListening) {
  for (const std::vector<double>& start : {std::vector<double>{}, std::vector<double>{1, 2, 3}}) {
    CComPtr<IVlrSegMarkers> c = CollectionAt(start);
    std::vector<CComPtr<IVlrSegMarker>> held;
    for (LONG i = 1; i <= static_cast<LONG>(start.size()); ++i) held.push_back(ItemOf(c, i));
    CollectionEvents on(c);
    EXPECT_EQ(S_OK, c->Clear());
    EXPECT_TRUE(PositionsOf(c).empty());
    EXPECT_EQ(1u, on.events.size());
    for (auto& m : held) m->put_Position(5.0);
    EXPECT_EQ(1u, on.events.size());
  }
}

// The index is the number of markers that stay in front of the new one, cut to the range from 0 to
// the count. With 10 and 20 in the list, 1 places 9 between them, while 2 and 99 both place it at
// the end.
TEST(SegMarkers, InsertPlacesTheMarkerAndFires) {
  struct Case {
    LONG index;
    std::vector<double> order;
  };
  const Case cases[] = {
      {-5, {9, 10, 20}}, {0, {9, 10, 20}}, {1, {10, 9, 20}}, {2, {10, 20, 9}}, {99, {10, 20, 9}},
  };
  for (const Case& k : cases) {
    CComPtr<IVlrSegMarkers> c = CollectionAt({10.0, 20.0});
    CComPtr<IVlrSegMarker> m;
    ASSERT_EQ(S_OK, CVlrSegMarker::Create(&m));
    // Set before the marker joins the collection, so the single event expected below comes from
    // the insertion.
    m->put_Position(9.0);
    CollectionEvents on(c);
    EXPECT_EQ(S_OK, Impl(c)->Insert(k.index, m));
    EXPECT_EQ(k.order, PositionsOf(c)) << k.index;
    EXPECT_EQ((std::vector<Event>{{0, 0}}), on.events);
  }
}

// RemoveAt counts from 0, unlike Remove, so 2 is already outside a list of two. It fires no event,
// not even for index 0, which does take out the marker at 10. A caller that wants a notification
// has to use Remove.
TEST(SegMarkers, RemoveAtOutsideTheListDoesNothing) {
  CComPtr<IVlrSegMarkers> c = CollectionAt({10.0, 20.0});
  CollectionEvents on(c);
  for (LONG index : {-1, 2, 50}) EXPECT_EQ(S_OK, Impl(c)->RemoveAt(index));
  EXPECT_EQ(S_OK, Impl(c)->RemoveAt(0));
  EXPECT_EQ((std::vector<double>{20}), PositionsOf(c));
  EXPECT_TRUE(on.events.empty());
}

TEST(SegMarkers, ForeignMarkersEventsAndFailingConnections) {
  CComPtr<IVlrSegMarkers> c = CollectionAt({10.0});
  CollectionEvents on(c);

  // A refused advise keeps nothing.
  CComPtr<IVlrSegMarker> refusing;
  NewForeign(refusing)->adviseResult = CONNECT_E_ADVISELIMIT;
  // The connection is part of inserting: when it fails, its code is returned, the list stays as it
  // was and no event is fired.
  EXPECT_EQ(CONNECT_E_ADVISELIMIT, Impl(c)->Insert(0, refusing));
  EXPECT_EQ((std::vector<double>{10}), PositionsOf(c));
  EXPECT_TRUE(on.events.empty());

  // Its own event values are passed on unchanged.
  CComPtr<IVlrSegMarker> keep;
  CComObject<ForeignMarker>* foreign = NewForeign(keep);
  // Index 5 is beyond the end, so the foreign marker becomes the second item. Its insertion event
  // is cleared before the marker's own event is tested.
  ASSERT_EQ(S_OK, Impl(c)->Insert(5, keep));
  on.events.clear();
  foreign->Fire(5, -7);
  EXPECT_EQ((std::vector<Event>{{5, -7}}), on.events);

  // No IDispatch: the enumerator hands it out as VT_UNKNOWN.
  CComPtr<IUnknown> unk;
  ASSERT_EQ(S_OK, c->get__NewEnum(&unk));
  CComPtr<IEnumVARIANT> en;
  ASSERT_EQ(S_OK, unk->QueryInterface(IID_IEnumVARIANT, reinterpret_cast<void**>(&en)));
  // Next fills these as output, so they need no initial type. The loop below clears them to give
  // back the references they hold.
  VARIANT items[2];
  ULONG fetched = 0;
  ASSERT_EQ(S_OK, en->Next(2, items, &fetched));
  EXPECT_EQ(VT_DISPATCH, items[0].vt);
  EXPECT_EQ(VT_UNKNOWN, items[1].vt);
  for (VARIANT& v : items) VariantClear(&v);

  // A failed unadvise: the marker is gone all the same, the failure comes back, no event.
  foreign->unadviseResult = CONNECT_E_NOCONNECTION;
  on.events.clear();
  // The usual event of Remove is missing here because the failure is returned first. The recorded
  // 42 shows that the cookie from Advise was used, and that one attempt was made.
  EXPECT_EQ(CONNECT_E_NOCONNECTION, c->Remove(2));
  EXPECT_EQ((std::vector<DWORD>{42}), foreign->unadvised);
  EXPECT_EQ((std::vector<double>{10}), PositionsOf(c));
  EXPECT_TRUE(on.events.empty());
}

TEST(SegMarkers, EnumeratorGivesTheMarkersInOrderAndKeepsTheCollection) {
  // Declared outside the block so that it outlives the other references: once the block ends, the
  // enumerator alone keeps the collection alive.
  CComPtr<IEnumVARIANT> en;
  {
    CComPtr<IVlrSegMarkers> c = CollectionAt({5.0, 6.0, 7.0});
    EXPECT_EQ(E_POINTER, c->get__NewEnum(nullptr));
    CComPtr<IUnknown> unk;
    ASSERT_EQ(S_OK, c->get__NewEnum(&unk));
    ASSERT_EQ(S_OK, unk->QueryInterface(IID_IEnumVARIANT, reinterpret_cast<void**>(&en)));
  }
  std::vector<double> seen;
  VARIANT v;
  ULONG fetched = 0;
  // At the end Next returns S_FALSE, which stops the loop with fetched at 0.
  while (en->Next(1, &v, &fetched) == S_OK) {
    EXPECT_EQ(VT_DISPATCH, v.vt);
    CComPtr<IVlrSegMarker> m;
    ASSERT_EQ(S_OK, v.pdispVal->QueryInterface(IID_IVlrSegMarker, reinterpret_cast<void**>(&m)));
    double x = 0;
    m->get_Position(&x);
    seen.push_back(x);
    // The collection is alive and still listening to its markers.
    EXPECT_EQ(S_OK, m->put_Position(x));
    // Next overwrites the variant without releasing its content, so the reference is given back in
    // each round.
    VariantClear(&v);
  }
  EXPECT_EQ((std::vector<double>{5, 6, 7}), seen);
}

TEST(SegMarkers, FinalReleaseUnadvisesEveryMarker) {
  CComPtr<IVlrSegMarker> survivor;
  {
    CComPtr<IVlrSegMarkers> c = CollectionAt({1.0, 2.0});
    // The reference outlives the collection, which is released at the end of the block and has to
    // end its connection by then.
    survivor = ItemOf(c, 2);
  }
  CComPtr<IConnectionPointContainer> cpc;
  ASSERT_EQ(S_OK, survivor->QueryInterface(IID_IConnectionPointContainer, reinterpret_cast<void**>(&cpc)));
  CComPtr<IConnectionPoint> cp;
  ASSERT_EQ(S_OK, cpc->FindConnectionPoint(DIID__IVlrSegMarkerEvents, &cp));
  CComPtr<IEnumConnections> connections;
  ASSERT_EQ(S_OK, cp->EnumConnections(&connections));
  CONNECTDATA cd{};
  ULONG fetched = 0;
  // S_FALSE on the first request means the marker's connection point has no sink left. A
  // connection still listed would point to the destroyed collection.
  EXPECT_EQ(S_FALSE, connections->Next(1, &cd, &fetched));
  EXPECT_EQ(S_OK, survivor->put_Position(3.0));  // fires to nobody
}

// What the view answers for its segment boundaries: the device x of the first index after each
// segment, here with two pixels per index from device x 3; VT_EMPTY without segments.
CComVariant Boundaries(IVlrWaveData* doc) {
  CComPtr<IVlrSegments> segments;
  EXPECT_EQ(S_OK, doc->get_Segments(&segments));
  LONG count = 0;
  segments->get_Count(&count);
  std::vector<LONG> xs;
  for (LONG i = 0; i < count; ++i) {
    LONG first = 0, last = 0;
    EXPECT_EQ(S_OK, doc->GetSegmentBounds(i, &first, &last));
    // Segments of 100 and 50 points end at indexes 99 and 149, which gives 3 + 2 * 100 = 203 and 3
    // + 2 * 150 = 303.
    xs.push_back(3 + 2 * (last + 1));
  }
  return TestPoints(xs);
}

// Turns running sums of segment lengths into device positions by the same scale as Boundaries: 3
// pixels of offset and 2 per index.
std::vector<double> Expected(const std::vector<LONG>& ends) {
  std::vector<double> out;
  for (LONG e : ends) out.push_back(3.0 + 2.0 * e);
  return out;
}

TEST(SegMarkers, OneMarkerPerSegmentOfADocument) {
  struct Case {
    std::vector<LONG> shape;  // sine lengths, negative for arbitrary segments
    std::vector<LONG> ends;   // the running sums of the lengths
  };
  const Case cases[] = {
      {{100, 50}, {100, 150}},
      {{10, -5, 20}, {10, 15, 35}},
      {{1}, {1}},
      {{-3, 4, -2, 8}, {3, 7, 9, 17}},
  };
  for (const Case& k : cases) {
    CComPtr<IVlrWaveData> doc = MakeDocument(k.shape);
    // The marker at 999 stands for old content. It must be gone afterwards, as reading boundaries
    // replaces the list and does not add to it.
    CComPtr<IVlrSegMarkers> c = CollectionAt({999.0});
    CComVariant v = Boundaries(doc);
    // For lengths 10, 5 and 20 the sums are 10, 15 and 35, so the markers end up at 23, 33 and 73.
    EXPECT_EQ(S_OK, Impl(c)->ReadBoundaries(&v));
    EXPECT_EQ(Expected(k.ends), PositionsOf(c));
  }
}

TEST(SegMarkers, MarkersFollowTheSegmentCollectionsChanges) {
  CComPtr<IVlrWaveData> doc = MakeDocument({100, 50});
  CComPtr<IVlrSegments> segments;
  ASSERT_EQ(S_OK, doc->get_Segments(&segments));
  CComPtr<IVlrSegMarkers> c = NewCollection();
  CComVariant v = Boundaries(doc);
  ASSERT_EQ(S_OK, Impl(c)->ReadBoundaries(&v));

  CComPtr<IVlrInsertableSegment> extra = MakeTestObject<CVlrSineSegment, IVlrInsertableSegment>();
  ASSERT_EQ(S_OK, extra->put_DataPoints(30));
  // One change of the document and what the next reading should give. The steps build on each
  // other, so their order matters.
  struct Step {
    std::function<HRESULT()> change;
    std::vector<LONG> ends;
    size_t events;  // the collection's: one for the clearing, one per marker added
  };
  // Starting from 100 and 50, adding 30 at the end gives sums 100, 150, 180. Removing the first
  // leaves 50 and 30, with sums 50 and 80. Adding 30 in front gives 30, 80, 110. The event count
  // is one for the clearing plus the number of new markers, so 4, 3 and 4.
  const Step steps[] = {
      {[&] { return segments->Add(2, extra); }, {100, 150, 180}, 4},
      {[&] { return segments->Remove(1); }, {50, 80}, 3},
      {[&] { return segments->Add(0, extra); }, {30, 80, 110}, 4},
      // Without segments the view answers VT_EMPTY: no marker may stand for a segment that is
      // gone, and a second empty answer has nothing left to clear.
      {[&] { return segments->RemoveAll(); }, {}, 1},
      {[] { return S_OK; }, {}, 0},
  };
  for (const Step& s : steps) {
    ASSERT_EQ(S_OK, s.change());
    // A new recorder per step, attached after the change, so the count covers this one reading.
    CollectionEvents on(c);
    CComVariant b = Boundaries(doc);
    EXPECT_EQ(S_OK, Impl(c)->ReadBoundaries(&b));
    EXPECT_EQ(Expected(s.ends), PositionsOf(c));
    EXPECT_EQ(s.events, on.events.size());
  }
}

// A null, a string and an array without data are refused with E_UNEXPECTED before the old markers
// are cleared. VT_EMPTY is different: it is a valid answer meaning no segments, and it does clear
// them.
TEST(SegMarkers, AnAnswerWithoutDataKeepsTheMarkers) {
  CComVariant null;
  null.vt = VT_NULL;
  CComVariant text(u"12");
  CComVariant noArray;
  noArray.vt = VT_ARRAY | VT_I4;
  noArray.parray = nullptr;
  for (VARIANT* bad : {static_cast<VARIANT*>(&null), static_cast<VARIANT*>(&text), static_cast<VARIANT*>(&noArray)}) {
    CComPtr<IVlrSegMarkers> c = CollectionAt({4.0, 8.0});
    CollectionEvents on(c);
    EXPECT_EQ(E_UNEXPECTED, Impl(c)->ReadBoundaries(bad));
    EXPECT_EQ((std::vector<double>{4, 8}), PositionsOf(c));
    EXPECT_TRUE(on.events.empty());
  }
  // The type is reset so that the variant's destructor does not try to destroy an array that does
  // not exist.
  noArray.vt = VT_EMPTY;
}

// The segment marker's art as the tests draw it: a wedge of rows 7, 5, 3 and 1 pixels wide above
// a one-pixel stem, in a 7 x 9 cell.
bool InWedge(int x, int y) { return y < 4 ? (x >= y && x <= 6 - y) : x == 3; }

// Builds the image and mask pair for a masked draw and owns both bitmaps. The mask is black where
// the marker shows and white around it, while the image is black around the marker, so the ground
// can be kept outside the wedge.
struct TestImage {
  TestImage() {
    HDC dc = CreateCompatibleDC(nullptr);
    image.image = CreateBitmap(7, 9, 1, 32, nullptr);
    image.mask = CreateBitmap(7, 9, 1, 32, nullptr);
    image.size = {7, 9};
    HGDIOBJ old = SelectObject(dc, image.image);
    for (int y = 0; y < 9; ++y)
      for (int x = 0; x < 7; ++x) SetPixel(dc, x, y, InWedge(x, y) ? RGB(0, 0, 255) : RGB(0, 0, 0));
    // Selecting the mask also takes the image out of the device context. A bitmap can be selected
    // into one context at a time, so both must be free before Draw uses them.
    SelectObject(dc, image.mask);
    for (int y = 0; y < 9; ++y)
      for (int x = 0; x < 7; ++x) SetPixel(dc, x, y, InWedge(x, y) ? RGB(0, 0, 0) : RGB(255, 255, 255));
    SelectObject(dc, old);
    DeleteDC(dc);
  }
  ~TestImage() {
    DeleteObject(image.image);
    DeleteObject(image.mask);
  }
  VlrSegMarkerImage image;
};

TEST(SegMarkers, DrawnMarkersByPixelWithHitAreasAndStarts) {
  // Positions are device x, while the bottom is logical and moves with the origin. Case two,
  // origin 5, 2 and bottom 11: the marker at 12 is painted at columns 9 to 15 and rows 4 to 12,
  // and its hit area is 4, 2, 11, 11 in logical coordinates.
  struct Case {
    POINT origin;  // the ruler's viewport origin: its bounds' top-left
    std::vector<double> positions;
    LONG bottom;  // the working bottom, logical
  };
  const Case cases[] = {
      {{0, 0}, {10.0, 25.9, 40.0}, 15},
      {{5, 2}, {12.0, 30.0}, 11},
      {{0, 0}, {-20.0, 1e300}, 9},  // both off the canvas: nothing drawn
  };
  TestImage art;
  for (const Case& k : cases) {
    TestCanvas canvas(60, 20, RGB(200, 200, 200));
    SetViewportOrgEx(canvas.dc(), k.origin.x, k.origin.y, nullptr);
    CComPtr<IVlrSegMarkers> c = CollectionAt(k.positions);
    Impl(c)->Draw(canvas.dc(), art.image, k.bottom);
    const std::vector<COLORREF> px = canvas.Pixels();
    for (int y = 0; y < canvas.height(); ++y)
      for (int x = 0; x < canvas.width(); ++x) {
        // The expected colour is computed for each pixel of the canvas, so paint outside the
        // wedges fails the test as well as a missing wedge.
        bool blue = false;
        for (double p : k.positions) {
          if (p > 1000) continue;
          // The wedge's stem stands on the marker's own device x; the cell ends on the bottom.
          const int cx = x - (static_cast<int>(p) - 3);
          // The vertical origin is added because the canvas is read in device rows. The fraction
          // of a position is dropped, so 25.9 puts the stem on column 25.
          const int cy = y - (k.bottom + k.origin.y - 9);
          if (cx >= 0 && cx < 7 && cy >= 0 && cy < 9 && InWedge(cx, cy)) blue = true;
        }
        ASSERT_EQ(blue ? RGB(0, 0, 255) : RGB(200, 200, 200), canvas.At(px, x, y)) << x << "," << y;
      }
    for (size_t i = 0; i < k.positions.size(); ++i) {
      CComPtr<IVlrSegMarker> m = ItemOf(c, static_cast<LONG>(i + 1));
      double start = -1;
      m->get_PositionStart(&start);
      // The first marker starts at 0 and a later one a pixel after the marker before it. This
      // holds for markers off the canvas too: after -20 the next start is -19.
      EXPECT_EQ(i == 0 ? 0.0 : k.positions[i - 1] + 1.0, start);
      if (k.positions[i] > 1000) continue;
      // The hit area is logical, so the horizontal origin is taken off the device position.
      const LONG left = static_cast<LONG>(k.positions[i]) - k.origin.x - 3;
      EXPECT_EQ((RECT{left, k.bottom - 9, left + 7, k.bottom}), AtlGetThis<CVlrSegMarker>(m)->HitArea);
    }
  }
}

// The result counts from 1, with 0 for no hit. The whole cell counts, not just the painted wedge:
// 13, 8 lies beside the first marker's stem and still hits it. Cells 1 and 2 overlap from x 10 to
// 13, and the earlier marker wins there. Right and bottom edges are outside, so 17, 4 and 10, 9
// miss.
TEST(SegMarkers, HitTestFindsTheFirstMarkerUnderThePoint) {
  TestImage art;
  TestCanvas canvas(60, 10);
  CComPtr<IVlrSegMarkers> c = CollectionAt({10.0, 13.0, 40.0});
  EXPECT_EQ(0, Impl(c)->HitTest(POINT{10, 5}));  // nothing drawn yet: no hit areas
  Impl(c)->Draw(canvas.dc(), art.image, 9);    // cells 7-13, 10-16 and 37-43, rows 0-8
  struct Case {
    POINT pt;
    LONG index;
  };
  const Case cases[] = {
      {{7, 0}, 1},  {{13, 8}, 1}, {{14, 8}, 2}, {{16, 4}, 2}, {{17, 4}, 0},
      {{6, 4}, 0},  {{10, 9}, 0}, {{40, 4}, 3}, {{43, 0}, 3}, {{44, 0}, 0},
  };
  for (const Case& k : cases) EXPECT_EQ(k.index, Impl(c)->HitTest(k.pt)) << k.pt;

  // A marker taken out is no longer hit; the next one moves up.
  ASSERT_EQ(S_OK, c->Remove(1));
  // Before the removal this point lay in both cells and gave the first marker. The marker at 13
  // now answers as number 1, with the hit area of the earlier drawing, as nothing was drawn again.
  EXPECT_EQ(1, Impl(c)->HitTest(POINT{12, 4}));
  EXPECT_EQ(2, Impl(c)->HitTest(POINT{40, 4}));
}

}  // namespace
