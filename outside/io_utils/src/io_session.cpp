#include "io_session.h"

#include "io_utils/io_vxi11.h"

#include <algorithm>
#include <charconv>
#include <condition_variable>
#include <cstring>
#include <thread>

#include "codepage.h"
#include "io_connection.h"
#include "io_utils/io_block.h"
#include "io_utils/io_find.h"
#include "srq_window.h"

using namespace vlr::io;

const char* const CVlrIOSession::kRegistryScript = R"(
HKCR
{
  VlrIOUtils.VlrIOSession.1 = s 'Instrument I/O session' { CLSID = s '{AFF8D8E3-CE0D-11D3-98BB-00108301CB39}' }
  VlrIOUtils.VlrIOSession = s 'Instrument I/O session'
  {
    CLSID = s '{AFF8D8E3-CE0D-11D3-98BB-00108301CB39}'
    CurVer = s 'VlrIOUtils.VlrIOSession.1'
  }
  NoRemove CLSID
  {
    ForceRemove {AFF8D8E3-CE0D-11D3-98BB-00108301CB39} = s 'Instrument I/O session'
    {
      ProgID = s 'VlrIOUtils.VlrIOSession.1'
      VersionIndependentProgID = s 'VlrIOUtils.VlrIOSession'
      InprocServer32 = s '%MODULE%' { val ThreadingModel = s 'Both' }
      TypeLib = s '{AFF8D8E0-CE0D-11D3-98BB-00108301CB39}'
    }
  }
})";

namespace {

constexpr std::size_t kChunk = 65536;
constexpr std::size_t kMaxReply = 64u << 20;
// A stream without a read terminator ends a reply at this pause.
constexpr auto kReplyPause = std::chrono::milliseconds(20);

std::string Upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

std::string TextOf(BSTR b) { return b ? to_ansi(std::u16string_view(b, SysStringLen(b))) : std::string(); }

Status TextOfVariant(const VARIANT& v, std::string* out) {
  CComVariant s;
  if (FAILED(VariantChangeType(&s, &v, 0, VT_BSTR))) return {DISP_E_TYPEMISMATCH, "the value cannot be taken as text"};
  *out = TextOf(s.bstrVal);
  return Status::Ok();
}

std::string_view Trim(std::string_view s) {
  auto space = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  while (!s.empty() && space(s.front())) s.remove_prefix(1);
  while (!s.empty() && space(s.back())) s.remove_suffix(1);
  return s;
}

// The fields of a comma-separated reply, trimmed, enclosing quotes dropped.
std::vector<std::string> Fields(std::string_view reply) {
  std::vector<std::string> r;
  std::string cur;
  bool quoted = false;
  for (char c : reply) {
    if (c == '"') quoted = !quoted;
    if (c == ',' && !quoted) {
      r.push_back(cur);
      cur.clear();
    } else {
      cur += c;
    }
  }
  r.push_back(cur);
  for (std::string& f : r) {
    std::string_view t = Trim(f);
    if (t.size() >= 2 && t.front() == '"' && t.back() == '"') t = t.substr(1, t.size() - 2);
    f = std::string(t);
  }
  return r;
}

bool ParseNumber(std::string_view text, double* out) {
  std::string_view t = Trim(text);
  if (!t.empty() && t.front() == '+') t.remove_prefix(1);
  if (t.empty()) return false;
  auto r = std::from_chars(t.data(), t.data() + t.size(), *out);
  return r.ec == std::errc() && r.ptr == t.data() + t.size();
}

// A field into a value of type vt.
Status FieldInto(const std::string& field, VARTYPE vt, CComVariant* out) {
  if (vt == VT_BSTR || vt == VT_VARIANT || vt == VT_EMPTY) {
    *out = CComVariant(CComBSTR(from_ansi(field).c_str()));
    return Status::Ok();
  }
  double x = 0;
  if (!ParseNumber(field, &x)) return {DISP_E_TYPEMISMATCH, "the reply \"" + field + "\" is not a number"};
  CComVariant d(x);
  if (FAILED(VariantChangeType(out, &d, 0, vt)))
    return {DISP_E_OVERFLOW, "the reply \"" + field + "\" does not fit the result's type"};
  return Status::Ok();
}

// The variant a result argument stands for: a VARIANT passed by reference is followed.
VARIANT* Target(VARIANT* v) { return v->vt == (VT_BYREF | VT_VARIANT) ? v->pvarVal : v; }

// Puts a new array into a result: replaces the variant's value, or the caller's array when the
// variant refers to one of the same type.
HRESULT SetArray(VARIANT* result, SAFEARRAY* psa, VARTYPE elementVt) {
  result = Target(result);
  if ((result->vt & VT_BYREF) && (result->vt & VT_ARRAY)) {
    if ((result->vt & VT_TYPEMASK) != elementVt) {
      SafeArrayDestroy(psa);
      return DISP_E_TYPEMISMATCH;
    }
    if (*result->pparray) SafeArrayDestroy(*result->pparray);
    *result->pparray = psa;
    return S_OK;
  }
  VariantClear(result);
  result->vt = static_cast<VARTYPE>(VT_ARRAY | elementVt);
  result->parray = psa;
  return S_OK;
}

template <class T>
SAFEARRAY* VectorOf(VARTYPE vt, const T* data, std::size_t n) {
  SAFEARRAY* psa = SafeArrayCreateVector(vt, 0, static_cast<ULONG>(n));
  if (!psa) return nullptr;
  void* raw = nullptr;
  SafeArrayAccessData(psa, &raw);
  if (n) std::memcpy(raw, data, n * sizeof(T));
  SafeArrayUnaccessData(psa);
  return psa;
}

}  // namespace

struct CVlrIOSession::SrqLink {
  std::mutex mutex;
  std::condition_variable idle;
  CVlrIOSession* owner = nullptr;  // null once stopped: no delivery begins after that
  std::string address;
  // Set when events were switched on from the window thread: they are delivered there.
  std::unique_ptr<SrqWindow> window;
  std::vector<std::thread::id> busy;  // threads delivering a request of this link
};

namespace {

// A reference to an object whose count has not yet reached zero; an object on its way to
// destruction gives none.
bool TryAddRef(std::atomic<LONG>& count) {
  LONG n = count.load();
  while (n > 0)
    if (count.compare_exchange_weak(n, n + 1)) return true;
  return false;
}

}  // namespace

// A delivering thread's hold on the session: a reference, so a sink may drop its last one from
// inside the event and the session goes only when the delivery is over, and a mark that makes
// stopping wait for the delivery.
class CVlrIOSession::SrqHold {
 public:
  explicit SrqHold(SrqLink& link) : link_(link) {
    std::lock_guard lock(link.mutex);
    if (!link.owner || !TryAddRef(link.owner->m_dwRef)) return;
    owner_ = link.owner;
    link.busy.push_back(std::this_thread::get_id());
  }
  ~SrqHold() {
    if (!owner_) return;
    {
      std::lock_guard lock(link_.mutex);
      link_.busy.erase(std::find(link_.busy.begin(), link_.busy.end(), std::this_thread::get_id()));
      link_.idle.notify_all();
    }
    static_cast<IVlrIOSession*>(owner_)->Release();
  }
  SrqHold(const SrqHold&) = delete;
  SrqHold& operator=(const SrqHold&) = delete;
  CVlrIOSession* owner() const { return owner_; }

 private:
  SrqLink& link_;
  CVlrIOSession* owner_ = nullptr;
};

// Afterwards (the session's lock held again) no request is being delivered on another thread
// and none will be. A delivery may call back into the session, so its end is awaited without
// the session's lock; a sink stopping events from inside its own event is not waited for.
Status CVlrIOSession::StopServiceRequests(std::unique_lock<std::mutex>& lock) {
  while (std::shared_ptr<SrqLink> link = std::move(srq_)) {
    std::unique_lock l(link->mutex);
    link->owner = nullptr;
    auto others = [&] {
      return std::any_of(link->busy.begin(), link->busy.end(), [](std::thread::id t) { return t != std::this_thread::get_id(); });
    };
    if (!others()) continue;
    lock.unlock();
    link->idle.wait(l, [&] { return !others(); });
    l.unlock();
    lock.lock();  // someone may have switched events on meanwhile
  }
  return transport_ ? transport_->OnServiceRequest({}) : Status::Ok();
}

void CVlrIOSession::FinalRelease() {
  std::unique_lock lock(mutex_);
  CloseLocked(lock);
}

void CVlrIOSession::Assign(const std::string& canonical) {
  std::unique_lock lock(mutex_);
  CloseLocked(lock);
  address_ = canonical;
  ParseResult p = ParseResource(canonical);
  resource_ = p.resource;
}

HRESULT CVlrIOSession::QueryKind(void* pThis, REFIID, void** ppv, DWORD_PTR kind) {
  auto* self = static_cast<CVlrIOSession*>(pThis);
  *ppv = nullptr;
  std::lock_guard lock(self->mutex_);
  if (!self->resource_) return E_NOINTERFACE;
  // A VXI-11 link has service requests and a status byte as a GPIB device has.
  const bool vxi11 = self->resource_->kind == Interface::Tcpip && !self->resource_->port;
  if (kind == 0 && (self->resource_->kind == Interface::Gpib || vxi11)) {
    *ppv = static_cast<IVlrGpibSession*>(self);
  } else if (kind == 1 && self->resource_->kind == Interface::Serial) {
    *ppv = static_cast<IVlrSerialSession*>(self);
  } else {
    return E_NOINTERFACE;
  }
  static_cast<IUnknown*>(*ppv)->AddRef();
  return S_OK;
}

HRESULT CVlrIOSession::Report(const Status& s, const std::string& doing) {
  std::string text;
  if (s.hr == kErrTimeout) {
    text = "Timeout expired: " + (address_.empty() ? std::string("the instrument") : address_) + " gave no answer within " +
           std::to_string(timeout_ms_) + " ms while " + doing;
    if (s.message != "no reply") text += ": " + s.message;
  } else {
    text = (address_.empty() ? std::string() : address_ + ": ") + s.message;
    if (!doing.empty()) text += " (while " + doing + ")";
  }
  return AtlReportError(CLSID_VlrIOSession, text.c_str(), IID_IVlrIOSession, s.hr);
}

Status CVlrIOSession::OpenTransport(const std::string& text, Resource* r, std::unique_ptr<Transport>* t) {
  ParseResult p = ParseResource(text);
  if (!p.resource) return {E_INVALIDARG, p.error};
  *r = *p.resource;
  Status s;
  switch (r->kind) {
    case Interface::Tcpip:
      if (!r->port) {
        std::unique_ptr<Vxi11Transport> link;
        s = OpenVxi11(*r, DeadlineAfter(static_cast<uint32_t>(timeout_ms_)), &link);
        *t = std::move(link);
        break;
      }
      s = OpenSocket(r->host, r->port, DeadlineAfter(static_cast<uint32_t>(timeout_ms_)), t);
      break;
    case Interface::Serial: s = OpenSerial(SerialDevicePath(*r), r->line, t); break;
    case Interface::Usb: s = OpenUsbtmc(*r, t); break;
    case Interface::Gpib: s = OpenGpib(*r, t); break;
  }
  if (!s.ok() && s.message.find(text) == std::string::npos)
    s.message = "cannot open " + r->Canonical() + ": " + s.message;
  return s;
}

// Into a closed session.
void CVlrIOSession::Install(const Resource& r, std::unique_ptr<Transport> t) {
  transport_ = std::move(t);
  resource_ = r;
  address_ = r.Canonical();
  // USB instruments report service requests without being asked to.
  if (r.kind == Interface::Usb) StartWatching();
}

Status CVlrIOSession::EnsureOpen() {
  if (transport_) return Status::Ok();
  if (address_.empty()) return {kErrNotOpen, "the session is not open"};
  Resource r;
  std::unique_ptr<Transport> t;
  Status s = OpenTransport(address_, &r, &t);
  if (s.ok()) Install(r, std::move(t));
  return s;
}

void CVlrIOSession::CloseLocked(std::unique_lock<std::mutex>& lock) {
  StopServiceRequests(lock);
  transport_.reset();
  pending_.clear();
  pending_end_ = false;
  address_.clear();
  resource_.reset();
}

HRESULT CVlrIOSession::CloseConnection() {
  std::unique_lock lock(mutex_);
  CloseLocked(lock);
  return S_OK;
}

Status CVlrIOSession::WatchServiceRequests(std::unique_lock<std::mutex>& lock) {
  StopServiceRequests(lock);
  if (!transport_) return {kErrNotOpen, "the session was closed meanwhile"};
  return StartWatching();
}

// With no link in place.
Status CVlrIOSession::StartWatching() {
  srq_ = std::make_shared<SrqLink>();
  srq_->owner = this;
  srq_->address = address_;
  std::weak_ptr<SrqLink> link = srq_;
  srq_->window = SrqWindow::ForThisThread([link](uint8_t stb) {
    // On the window thread, the link's lock not held, so a sink may stop events, close the
    // session or let it go from inside its event.
    auto l = link.lock();
    if (!l) return;
    SrqHold hold(*l);
    if (hold.owner()) hold.owner()->FireServiceRequest(*l, stb);
  });
  return transport_->OnServiceRequest([link] {
    // On the transport's thread. The status byte is read under the session's lock, as the
    // transport serves one call at a time; the sinks run with no lock held.
    auto l = link.lock();
    if (!l) return;
    SrqHold hold(*l);
    CVlrIOSession* owner = hold.owner();
    if (!owner) return;
    uint8_t stb = 0;
    bool read = false;
    {
      std::lock_guard lock(owner->mutex_);
      read = owner->srq_ == l && owner->transport_->ReadStatusByte(&stb).ok();
    }
    if (!read) return;
    if (l->window)
      l->window->Post(stb);
    else
      owner->FireServiceRequest(*l, stb);
  });
}

void CVlrIOSession::FireServiceRequest(SrqLink& link, uint8_t stb) {
  CComBSTR address(from_ansi(link.address).c_str());
  Fire_SRQ(FindPoint(DIID_IVlrIOSessionEvents), address, stb);
}

Status CVlrIOSession::WriteLocked(const uint8_t* data, std::size_t count) {
  // A reply nobody read must not answer the next query.
  pending_.clear();
  pending_end_ = false;
  transport_->DiscardInput();
  Deadline deadline = DeadlineAfter(static_cast<uint32_t>(timeout_ms_));
  bool terminated = write_terminator_ >= 0;
  if (terminated && count < 4096) {
    // A command goes out in one piece with its terminator.
    uint8_t line[4096];
    if (count) std::memcpy(line, data, count);
    line[count] = static_cast<uint8_t>(write_terminator_);
    return transport_->Write(line, count + 1, true, deadline);
  }
  if (terminated) return transport_->WriteTerminated(data, count, static_cast<uint8_t>(write_terminator_), deadline);
  return transport_->Write(data, count, true, deadline);
}

Status CVlrIOSession::Fill(std::size_t at_least, const Deadline& deadline) {
  uint8_t chunk[kChunk];
  while (pending_.size() < at_least) {
    if (pending_end_) return {kErrBadData, "the message ended early"};
    std::size_t got = 0;
    bool end = false;
    Status s = transport_->Read(chunk, sizeof chunk, &got, &end, deadline);
    if (!s.ok()) return s;
    pending_.insert(pending_.end(), chunk, chunk + got);
    pending_end_ = end;
  }
  return Status::Ok();
}

Status CVlrIOSession::ReadReply(std::string* reply, const Deadline& deadline) {
  std::size_t scanned = 0;
  uint8_t chunk[kChunk];
  for (;;) {
    std::size_t take = 0;
    if (read_terminator_ >= 0) {
      auto it = std::find(pending_.begin() + static_cast<std::ptrdiff_t>(scanned), pending_.end(),
                          static_cast<uint8_t>(read_terminator_));
      if (it != pending_.end()) take = static_cast<std::size_t>(it - pending_.begin()) + 1;
      scanned = pending_.size();
    }
    if (!take && pending_end_) take = pending_.size();
    if (take) {
      reply->assign(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(take));
      pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(take));
      if (pending_.empty()) pending_end_ = false;
      return Status::Ok();
    }
    if (pending_.size() > kMaxReply) return {kErrBadData, "the reply never ended"};
    Deadline wait = deadline;
    bool pauseEnds = read_terminator_ < 0 && !transport_->MarksMessageEnd() && !pending_.empty();
    if (pauseEnds) {
      auto pause = Clock::now() + kReplyPause;
      if (!wait || pause < *wait) wait = pause;
    }
    std::size_t got = 0;
    bool end = false;
    Status s = transport_->Read(chunk, sizeof chunk, &got, &end, wait);
    if (s.hr == kErrTimeout && pauseEnds) {
      pending_end_ = true;
      continue;
    }
    if (!s.ok()) return s;
    pending_.insert(pending_.end(), chunk, chunk + got);
    pending_end_ = end;
  }
}

Status CVlrIOSession::ReadBlockBytes(std::vector<uint8_t>* data, const Deadline& deadline) {
  BlockHeader h;
  for (std::size_t need = 1;; ++need) {
    Status s = Fill(need, deadline);
    h = ParseBlockHeader(pending_.data(), pending_.size());
    if (h.state == BlockHeader::Malformed) {
      pending_.clear();
      pending_end_ = false;
      return {kErrBadData, h.error};
    }
    if (h.state == BlockHeader::Complete) break;
    if (!s.ok()) return s.hr == kErrBadData ? Status{kErrBadData, "the block's header is cut short"} : s;
  }
  Status s = Fill(h.header_size + h.data_size, deadline);
  if (!s.ok()) {
    std::size_t arrived = pending_.size() - h.header_size;
    pending_.clear();
    pending_end_ = false;
    if (s.hr == kErrBadData || s.hr == kErrTimeout)
      return {s.hr, "the block announced " + std::to_string(h.data_size) + " bytes but only " + std::to_string(arrived) +
                        " arrived"};
    return s;
  }
  auto first = pending_.begin() + static_cast<std::ptrdiff_t>(h.header_size);
  data->assign(first, first + static_cast<std::ptrdiff_t>(h.data_size));
  pending_.erase(pending_.begin(), first + static_cast<std::ptrdiff_t>(h.data_size));
  // The terminator after the block belongs to it.
  if (pending_.empty() && !pending_end_ && read_terminator_ >= 0 && !transport_->MarksMessageEnd()) {
    uint8_t c = 0;
    std::size_t got = 0;
    bool end = false;
    if (transport_->Read(&c, 1, &got, &end, Clock::now() + std::chrono::milliseconds(5)).ok() && got)
      pending_.push_back(c);
  }
  if (!pending_.empty() && read_terminator_ >= 0 && pending_.front() == static_cast<uint8_t>(read_terminator_))
    pending_.erase(pending_.begin());
  if (pending_.empty()) pending_end_ = false;
  return Status::Ok();
}

Status CVlrIOSession::ConvertReply(const std::string& reply, VARIANT* result) {
  VARIANT* v = Target(result);
  VARTYPE vt = v->vt;
  VARTYPE base = static_cast<VARTYPE>(vt & VT_TYPEMASK);
  if (vt & VT_ARRAY) {
    SAFEARRAY* psa = (vt & VT_BYREF) ? *v->pparray : v->parray;
    if (!psa || SafeArrayGetDim(psa) != 1) return {E_INVALIDARG, "the result array must have one dimension"};
    LONG lo = 0, hi = -1;
    SafeArrayGetLBound(psa, 1, &lo);
    SafeArrayGetUBound(psa, 1, &hi);
    std::vector<std::string> fields = Fields(reply);
    // Convert every field first, so a bad one leaves the array as it was.
    std::vector<CComVariant> values;
    for (std::size_t i = 0; i < fields.size() && lo + static_cast<LONG>(i) <= hi; ++i) {
      CComVariant x;
      Status s = FieldInto(fields[i], base, &x);
      if (!s.ok()) return s;
      values.push_back(x);
    }
    for (std::size_t i = 0; i < values.size(); ++i) {
      LONG at = lo + static_cast<LONG>(i);
      // SafeArrayPutElement takes a BSTR itself, a VARIANT or any other value by its address.
      void* element = base == VT_BSTR ? static_cast<void*>(values[i].bstrVal)
                      : base == VT_VARIANT ? static_cast<void*>(static_cast<VARIANT*>(&values[i]))
                                           : static_cast<void*>(&values[i].llVal);
      if (FAILED(SafeArrayPutElement(psa, &at, element))) return {DISP_E_TYPEMISMATCH, "the result array cannot take the reply"};
    }
    return Status::Ok();
  }
  if (base == VT_EMPTY || base == VT_NULL || base == VT_BSTR) {
    CComBSTR text(from_ansi(reply).c_str());
    if (vt & VT_BYREF) {
      SysFreeString(*v->pbstrVal);
      *v->pbstrVal = text.Detach();
    } else {
      VariantClear(v);
      v->vt = VT_BSTR;
      v->bstrVal = text.Detach();
    }
    return Status::Ok();
  }
  CComVariant x;
  Status s = FieldInto(std::string(Trim(reply)), base, &x);
  if (!s.ok()) return s;
  if (vt & VT_BYREF) {
    VARIANT ref;
    ref.vt = vt;
    ref.byref = v->byref;
    // Write through the reference by copying the value's bytes.
    std::size_t size = base == VT_R8 || base == VT_CY || base == VT_DATE ? 8 : base == VT_I2 || base == VT_BOOL ? 2
                     : base == VT_UI1 ? 1 : 4;
    std::memcpy(ref.byref, &x.llVal, size);
    return Status::Ok();
  }
  VariantClear(v);
  VariantCopy(v, &x);
  return Status::Ok();
}

HRESULT CVlrIOSession::EnterLocked(VARIANT* result, const std::string& format, const std::string& doing) {
  Status s = EnsureOpen();
  if (!s.ok()) return Report(s, doing);
  Deadline deadline = DeadlineAfter(static_cast<uint32_t>(timeout_ms_));
  std::string f = Upper(format);
  if (f.empty() || f == "K") {
    std::string reply;
    s = ReadReply(&reply, deadline);
    if (s.ok()) s = ConvertReply(reply, result);
    return s.ok() ? S_OK : Report(s, doing);
  }
  if (f != "I1" && f != "I2BE") return Report({E_INVALIDARG, "unknown reply format \"" + format + "\""}, doing);
  std::vector<uint8_t> data;
  s = ReadBlockBytes(&data, deadline);
  if (!s.ok()) return Report(s, doing);
  std::vector<int16_t> values;
  if (f == "I1") {
    values.assign(data.begin(), data.end());  // unsigned bytes, 0 to 255
  } else {
    if (data.size() % 2) return Report({kErrBadData, "the block has an odd number of bytes for 16-bit integers"}, doing);
    for (std::size_t i = 0; i < data.size(); i += 2)
      values.push_back(static_cast<int16_t>(static_cast<uint16_t>(data[i] << 8 | data[i + 1])));
  }
  SAFEARRAY* psa = VectorOf(VT_I2, values.data(), values.size());
  if (!psa) return E_OUTOFMEMORY;
  HRESULT hr = SetArray(result, psa, VT_I2);
  return FAILED(hr) ? Report({hr, "the result cannot take an array of 16-bit integers"}, doing) : S_OK;
}

HRESULT CVlrIOSession::ReadBlockInto(LONG elementType, bool swap, VARIANT* data) {
  if (!data) return E_POINTER;
  struct Kind {
    LONG code;
    VARTYPE vt;
    std::size_t size;
  };
  static constexpr Kind kKinds[] = {{0, VT_UI1, 1}, {6, VT_UI1, 1}, {7, VT_I2, 2}, {8, VT_I4, 4}, {9, VT_R4, 4}, {10, VT_R8, 8}};
  const Kind* kind = nullptr;
  for (const Kind& k : kKinds)
    if (k.code == elementType) kind = &k;
  std::lock_guard lock(mutex_);
  if (!kind) return Report({E_INVALIDARG, "unknown element type " + std::to_string(elementType)}, "reading a block");
  Status s = EnsureOpen();
  std::vector<uint8_t> bytes;
  if (s.ok()) s = ReadBlockBytes(&bytes, DeadlineAfter(static_cast<uint32_t>(timeout_ms_)));
  if (s.ok() && bytes.size() % kind->size)
    s = {kErrBadData, "the block's " + std::to_string(bytes.size()) + " bytes are no whole number of elements"};
  if (!s.ok()) return Report(s, "reading a block");
  if (swap)
    for (std::size_t i = 0; i < bytes.size(); i += kind->size) std::reverse(bytes.begin() + i, bytes.begin() + i + kind->size);
  SAFEARRAY* psa = SafeArrayCreateVector(kind->vt, 0, static_cast<ULONG>(bytes.size() / kind->size));
  if (!psa) return E_OUTOFMEMORY;
  void* raw = nullptr;
  SafeArrayAccessData(psa, &raw);
  if (!bytes.empty()) std::memcpy(raw, bytes.data(), bytes.size());
  SafeArrayUnaccessData(psa);
  VariantInit(data);
  data->vt = static_cast<VARTYPE>(VT_ARRAY | kind->vt);
  data->parray = psa;
  return S_OK;
}

HRESULT CVlrIOSession::ReadBlock(VARIANT* data) {
  LONG element;
  bool swap;
  {
    std::lock_guard lock(mutex_);
    element = block_element_;
    swap = block_swap_;
  }
  return ReadBlockInto(element, swap, data);
}

HRESULT CVlrIOSession::Clear() {
  std::lock_guard lock(mutex_);
  Status s = EnsureOpen();
  if (s.ok()) {
    pending_.clear();
    pending_end_ = false;
    s = transport_->Clear(DeadlineAfter(static_cast<uint32_t>(timeout_ms_)));
  }
  return s.ok() ? S_OK : Report(s, "clearing the device");
}

HRESULT CVlrIOSession::Open(VARIANT Address) {
  std::string text;
  Status s = TextOfVariant(Address, &text);
  std::unique_lock lock(mutex_);
  Resource r;
  std::unique_ptr<Transport> t;
  // A failed open leaves the session as it was.
  if (s.ok()) s = OpenTransport(text, &r, &t);
  if (!s.ok()) return Report(s, "opening");
  CloseLocked(lock);
  Install(r, std::move(t));
  return S_OK;
}

HRESULT CVlrIOSession::get_Address(BSTR* pVal) {
  if (!pVal) return E_POINTER;
  std::lock_guard lock(mutex_);
  *pVal = SysAllocString(from_ansi(address_).c_str());
  return S_OK;
}

HRESULT CVlrIOSession::Enter(VARIANT* Result, BSTR Format) {
  if (!Result) return E_POINTER;
  std::lock_guard lock(mutex_);
  return EnterLocked(Result, TextOf(Format), "reading a reply");
}

HRESULT CVlrIOSession::get_Connection(IVlrIOConnection** pVal) { return CVlrIOConnection::Create(this, pVal); }

HRESULT CVlrIOSession::get_InterfaceType(BSTR* pVal) {
  if (!pVal) return E_POINTER;
  std::lock_guard lock(mutex_);
  *pVal = SysAllocString(from_ansi(resource_ ? resource_->InterfaceName() : "").c_str());
  return S_OK;
}

HRESULT CVlrIOSession::Output(VARIANT Text) {
  std::string text;
  Status s = TextOfVariant(Text, &text);
  std::lock_guard lock(mutex_);
  if (s.ok()) s = EnsureOpen();
  if (s.ok()) s = WriteLocked(reinterpret_cast<const uint8_t*>(text.data()), text.size());
  return s.ok() ? S_OK : Report(s, "writing");
}

HRESULT CVlrIOSession::ReadBytes(LONG* Count, SAFEARRAY** Bytes) {
  if (!Count || !Bytes) return E_POINTER;
  std::lock_guard lock(mutex_);
  if (*Count < 0) return Report({E_INVALIDARG, "the byte count is negative"}, "reading bytes");
  Status s = EnsureOpen();
  std::size_t want = static_cast<std::size_t>(*Count);
  if (s.ok()) {
    s = Fill(want, DeadlineAfter(static_cast<uint32_t>(timeout_ms_)));
    if (s.hr == kErrBadData) s = Status::Ok();  // the message ended first: fewer bytes
  }
  if (!s.ok()) return Report(s, "reading bytes");
  std::size_t got = std::min(want, pending_.size());
  SAFEARRAY* psa = VectorOf(VT_UI1, pending_.data(), got);
  if (!psa) return E_OUTOFMEMORY;
  pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(got));
  if (pending_.empty()) pending_end_ = false;
  if (*Bytes) SafeArrayDestroy(*Bytes);
  *Bytes = psa;
  *Count = static_cast<LONG>(got);
  return S_OK;
}

HRESULT CVlrIOSession::put_ReadTerminator(SHORT newVal) {
  std::lock_guard lock(mutex_);
  if (newVal < -1 || newVal > 255) return Report({E_INVALIDARG, "a terminator is a byte 0 to 255, or -1 for none"}, "");
  read_terminator_ = newVal;
  return S_OK;
}

HRESULT CVlrIOSession::Query(VARIANT Command, VARIANT* Result) {
  if (!Result) return E_POINTER;
  std::string text;
  Status s = TextOfVariant(Command, &text);
  std::lock_guard lock(mutex_);
  if (s.ok()) s = EnsureOpen();
  if (s.ok()) s = WriteLocked(reinterpret_cast<const uint8_t*>(text.data()), text.size());
  if (!s.ok()) return Report(s, "writing the query \"" + text + "\"");
  return EnterLocked(Result, "K", "reading the reply to \"" + text + "\"");
}

HRESULT CVlrIOSession::get_Timeout(LONG* pVal) {
  if (!pVal) return E_POINTER;
  std::lock_guard lock(mutex_);
  *pVal = timeout_ms_;
  return S_OK;
}

HRESULT CVlrIOSession::put_Timeout(LONG newVal) {
  std::lock_guard lock(mutex_);
  if (newVal < 0) return Report({E_INVALIDARG, "the time-out cannot be negative"}, "");
  timeout_ms_ = newVal;
  return S_OK;
}

HRESULT CVlrIOSession::WriteBytes(LONG Count, SAFEARRAY** Bytes) {
  std::lock_guard lock(mutex_);
  SAFEARRAY* psa = Bytes ? *Bytes : nullptr;
  VARTYPE vt = VT_EMPTY;
  if (Count < 0 || (Count > 0 && (!psa || SafeArrayGetDim(psa) != 1 || FAILED(SafeArrayGetVartype(psa, &vt)) ||
                                  (vt != VT_UI1 && vt != VT_I1))))
    return Report({E_INVALIDARG, "WriteBytes takes a count and a one-dimensional byte array"}, "writing bytes");
  std::size_t n = static_cast<std::size_t>(Count);
  if (psa) {
    LONG lo = 0, hi = -1;
    SafeArrayGetLBound(psa, 1, &lo);
    SafeArrayGetUBound(psa, 1, &hi);
    if (static_cast<long long>(n) > static_cast<long long>(hi) - lo + 1)
      return Report({E_INVALIDARG, "the count is larger than the array"}, "writing bytes");
  }
  Status s = EnsureOpen();
  if (s.ok()) {
    void* raw = nullptr;
    if (psa) SafeArrayAccessData(psa, &raw);
    s = WriteLocked(static_cast<const uint8_t*>(raw), n);
    if (psa) SafeArrayUnaccessData(psa);
  }
  return s.ok() ? S_OK : Report(s, "writing bytes");
}

HRESULT CVlrIOSession::get_WriteTerminator(SHORT* pVal) {
  if (!pVal) return E_POINTER;
  std::lock_guard lock(mutex_);
  *pVal = write_terminator_;
  return S_OK;
}

HRESULT CVlrIOSession::put_WriteTerminator(SHORT newVal) {
  std::lock_guard lock(mutex_);
  if (newVal < -1 || newVal > 255) return Report({E_INVALIDARG, "a terminator is a byte 0 to 255, or -1 for none"}, "");
  write_terminator_ = newVal;
  return S_OK;
}

HRESULT CVlrIOSession::get_FormattedIO(IVlrFormattedIO** pVal) { return CVlrFormattedIO::Create(this, pVal); }

HRESULT CVlrIOSession::put_SRQEnable(LONG newVal) {
  std::unique_lock lock(mutex_);
  if (newVal != 0 && newVal != 2) return Report({E_INVALIDARG, "SRQEnable takes 2 (on) or 0 (off)"}, "");
  Status s = EnsureOpen();
  if (!s.ok()) return Report(s, "enabling service requests");
  if (newVal == 0) {
    s = StopServiceRequests(lock);
    return s.ok() ? S_OK : Report(s, "disabling service requests");
  }
  s = WatchServiceRequests(lock);
  return s.ok() ? S_OK : Report(s, "enabling service requests");
}

HRESULT CVlrIOSession::put_HandshakeOption1(LONG newVal) {
  static constexpr Handshake kModes[] = {Handshake::None, Handshake::None, Handshake::XonXoff, Handshake::RtsCts,
                                         Handshake::DtrDsr};
  std::lock_guard lock(mutex_);
  if (newVal < 0 || newVal > 4 || newVal == 1)
    return Report({E_INVALIDARG, "the flow control is 0 (none), 2 (XON/XOFF), 3 (RTS/CTS) or 4 (DTR/DSR)"}, "");
  Status s = EnsureOpen();
  if (s.ok()) s = transport_->SetFlowControl(kModes[newVal]);
  return s.ok() ? S_OK : Report(s, "setting the handshake");
}

HRESULT CVlrIOSession::put_HandshakeOption2(LONG newVal) {
  std::lock_guard lock(mutex_);
  Status s = EnsureOpen();
  if (s.ok()) s = transport_->SetModemLine(Transport::kLineDtr, newVal != 0);
  return s.ok() ? S_OK : Report(s, "setting the DTR line");
}

HRESULT CVlrIOSession::put_HandshakeOption3(LONG newVal) {
  std::lock_guard lock(mutex_);
  Status s = EnsureOpen();
  if (s.ok()) s = transport_->SetModemLine(Transport::kLineRts, newVal != 0);
  return s.ok() ? S_OK : Report(s, "setting the RTS line");
}
