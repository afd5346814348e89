#pragma once
// The frame every subsystem object shares: identity, the link to its root, and the member kinds
// (numeric, integer, text, state and keyword puts and gets, command methods) walked from one row
// of the object's member table, with the common failure path.
#include <cmath>
#include <limits>
#include <span>
#include <string>
#include <string_view>

#include "server_module.h"

// How a member reports a failure after the connected test: R the message alone, X the message
// joined with the lower layer's description.
enum class Report { R, X };

// One member of an object's table: the command or query it sends (sent exactly as written; a
// setter's header ends in its one blank), its message, way of reporting and help context.
struct MemberRow {
  const char* command;
  LONG message;
  Report way;
  LONG help;
};

// One keyword of a keyword member: the value, the keyword sent, and how many characters of a
// reply are compared with it.
struct KeywordRow {
  LONG value;
  const char* keyword;
  int compared;
};

// How a state get obtains its number.
enum class StateReply { kDouble, kLong, kTextAsDouble };

// The ten-digit format of numeric puts: plain for 0.1 <= |v| < 1e10, else d.ddddddddde+ddd.
std::string FormatTenDigits(double value);
// The four-digit format of the text waveform download.
std::string FormatFourDigits(double value);
// Characters that would end or split a command: carriage return, line feed and the other
// control characters.
bool HasControlCharacters(std::u16string_view text);
// Whether a text spliced into a command as it stands stays inside that one command: no control
// character (it would end the command), no ";" outside a quoted string (it would start another)
// and no quoted string left open (it would take in what follows). A balanced quoted string,
// ";" inside it included, is one parameter and stays allowed.
bool SplicesSafely(std::u16string_view text);
// Text put between double quotes as one SCPI string: an inner double quote is doubled.
std::string QuotedString(std::u16string_view text);
// The first keyword row whose first N characters the reply matches, in the table's order.
const KeywordRow* MatchKeyword(std::string_view reply, std::span<const KeywordRow> keywords);
// Decimal integer text.
std::string IntegerText(long long value);

class CScpiObject {
 public:
  // Binds the object to the root that made it; an unbound object finds no connection.
  void BindRoot(std::shared_ptr<ServerLink> link) { link_ = std::move(link); }

 protected:
  // A connected root for the whole of one exchange: holds the root's transaction lock.
  class Exchange {
   public:
    explicit Exchange(ServerLink& link);
    CVlr81470Server* root() const { return root_; }
    IVlrIOSession* session() const;
    const ErrorReporter& reporter() const;
    bool connected() const;

   private:
    std::unique_lock<std::recursive_mutex> guard_;
    CVlr81470Server* root_;
  };

  // The connected test: S_OK with a connected exchange, else the not-connected report.
  HRESULT Connected(Exchange& x, LONG helpContext) const;
  HRESULT Fail(const Exchange& x, const MemberRow& row, HRESULT hr = E_FAIL) const;

  HRESULT Command(const MemberRow& row);
  HRESULT PutNumber(const MemberRow& row, double value);
  HRESULT PutInteger(const MemberRow& row, long long value);
  HRESULT PutText(const MemberRow& row, BSTR text);
  HRESULT PutState(const MemberRow& row, STATE value);
  HRESULT PutKeyword(const MemberRow& row, LONG value, std::span<const KeywordRow> keywords);
  HRESULT GetNumber(const MemberRow& row, DOUBLE* value);
  HRESULT GetText(const MemberRow& row, BSTR* text);
  HRESULT GetState(const MemberRow& row, StateReply how, STATE* value);
  HRESULT GetKeyword(const MemberRow& row, std::span<const KeywordRow> keywords, LONG* value);
  template <class Integer>
  HRESULT GetInteger(const MemberRow& row, Integer* value) {
    DOUBLE number = 0;
    HRESULT hr = GetNumber(row, value ? &number : nullptr);
    if (FAILED(hr)) return hr;
    // Truncated toward zero. A reply the member's width cannot hold (the instrument's 9.9E+37
    // for "no value", infinity, not a number) is the member's failure, not some wrapped value.
    const double whole = std::trunc(number);
    if (!(whole >= static_cast<double>(std::numeric_limits<Integer>::min()) &&
          whole <= static_cast<double>(std::numeric_limits<Integer>::max()))) {
      Exchange x(link());
      return Fail(x, row);
    }
    *value = static_cast<Integer>(whole);
    return hr;
  }

  // Runs one member's body; memory exhausted inside it answers as the member's failure: the
  // connected test, then the row's message and way with `hr` (a reporter given 0 answers
  // DISP_E_EXCEPTION). Nothing further is sent and out-values keep what they held.
  template <class Body>
  HRESULT Guarded(const MemberRow& row, Body&& body, HRESULT hr = E_FAIL) {
    return AnswerOutOfMemory(std::forward<Body>(body), [&] { return OutOfMemory(row, hr); },
                             FAILED(hr) ? hr : DISP_E_EXCEPTION);
  }

  // Sends text under an exchange already held; the session's result.
  static HRESULT Output(const Exchange& x, std::string_view text);
  static HRESULT Query(const Exchange& x, std::string_view text, VARIANT* result);

  ServerLink& link() { return *link_; }

 private:
  HRESULT Send(const MemberRow& row, std::string_view value);
  HRESULT PutTextBody(const MemberRow& row, BSTR text);
  HRESULT OutOfMemory(const MemberRow& row, HRESULT hr);
  std::shared_ptr<ServerLink> link_ = std::make_shared<ServerLink>();
};

// The COM side of a subsystem class: its interface, IDispatch from the type library's tables,
// ISupportErrorInfo for its own interface, the free-threaded marshaler where the class has one,
// and its registry script.
template <class T, class Itf, const CLSID* pclsid, UINT scriptId, bool kFreeThreadedMarshaler = true>
class CScpiObjectImpl : public CComObjectRootEx<CComMultiThreadModelNoCS>,
                                      public CComCoClass<T, pclsid>,
                                      public IDispatchImpl<T, Itf>,
                                      public ISupportErrorInfo,
                                      public CScpiObject {
 public:
  static HRESULT UpdateRegistry(BOOL bRegister) { return _Module.UpdateRegistryFromResource(scriptId, bRegister); }

  BEGIN_COM_MAP(CScpiObjectImpl)
  COM_INTERFACE_ENTRY(Itf)
  COM_INTERFACE_ENTRY(IDispatch)
  COM_INTERFACE_ENTRY(ISupportErrorInfo)
  COM_INTERFACE_ENTRY_AGGREGATE(IID_IMarshal, marshaler_.get())
  COM_INTERFACE_ENTRY_GETTHIS()
  END_COM_MAP()

  HRESULT FinalConstruct() {
    if constexpr (kFreeThreadedMarshaler) return CoCreateFreeThreadedMarshaler(GetControllingUnknown(), &marshaler_);
    return S_OK;
  }
  void FinalRelease() { marshaler_.Release(); }

  HRESULT InterfaceSupportsErrorInfo(REFIID riid) override { return riid == __uuidof(Itf) ? S_OK : S_FALSE; }

 private:
 public:
  CComPtr<IUnknown> marshaler_;
};
