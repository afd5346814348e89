#pragma once
// A scripted instrument session: a table of (what the server does, what the instrument answers).
// Every call is written as one line ("Output *RST", "Query *IDN? [T]", "WriteBytes 24",
// "Pause 750") and must be the next line of the script; a test fails on an unexpected call, a
// line never reached, or a reply left unread.
#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "VlrIOUtils_disp.h"
#include "atl.h"
#include "codepage.h"

struct Step {
  std::string call;
  std::string reply = {};   // the instrument's text reply, line feed included where it sends one
  HRESULT result = S_OK;  // a failing session call
  std::optional<double> number = {};  // a number the session itself hands back (not a number, infinity)
  std::u16string error = {};  // the description a failing session call leaves as error information
};

class CScriptedSession : public CComObjectRootEx<CComMultiThreadModel>,
                         public IDispatchImpl<CScriptedSession, IVlrIOSession> {
 public:
  BEGIN_COM_MAP(CScriptedSession)
  COM_INTERFACE_ENTRY(IVlrIOSession)
  COM_INTERFACE_ENTRY(IDispatch)
  END_COM_MAP()

  static CComPtr<IVlrIOSession> Make(CScriptedSession** self) {
    CComObject<CScriptedSession>* p = nullptr;
    CComObject<CScriptedSession>::CreateInstance(&p);
    *self = p;  // the test keeps the reference below; the raw pointer only reads the record
    return CComPtr<IVlrIOSession>(p);
  }

  void Expect(std::vector<Step> steps) { steps_.insert(steps_.end(), steps.begin(), steps.end()); }
  // Calls the server makes that the test also wants in the transcript (pauses).
  void Note(const std::string& call) { Take(call); }
  void VerifyDone() {
    EXPECT_TRUE(steps_.empty()) << "never reached: " << (steps_.empty() ? "" : steps_.front().call);
    EXPECT_FALSE(unread_) << "a reply was left unread";
    steps_.clear();
  }
  std::vector<std::vector<BYTE>> written;  // what each WriteBytes carried
  std::string interfaceType = "GPIB0";
  std::string address = "SCRIPTED::INSTR";
  SHORT writeTerminator = 10;

  HRESULT Clear() override { return Take("Clear").result; }
  HRESULT Open(VARIANT) override { return Take("Open").result; }
  HRESULT get_Address(BSTR* pVal) override {
    *pVal = SysAllocString(from_ansi(address).c_str());
    return S_OK;
  }
  HRESULT Enter(VARIANT* Result, BSTR Format) override {
    const Step step = Take("Enter " + to_utf8(Format ? Format : u""));
    if (FAILED(step.result)) return step.result;
    return Reply(step, Result);
  }
  HRESULT get_Connection(IVlrIOConnection**) override { return E_NOTIMPL; }
  HRESULT get_InterfaceType(BSTR* pVal) override {
    *pVal = SysAllocString(from_ansi(interfaceType).c_str());
    return S_OK;
  }
  HRESULT Output(VARIANT Text) override {
    if (unread_) ADD_FAILURE() << "a reply was left unread before " << Narrow(Text);
    const Step step = Take("Output " + Narrow(Text));
    if (SUCCEEDED(step.result) && !step.reply.empty()) unread_ = true;
    pendingReply_ = step.reply;
    return step.result;
  }
  HRESULT ReadBytes(LONG*, SAFEARRAY**) override { return E_NOTIMPL; }
  HRESULT put_ReadTerminator(SHORT) override { return S_OK; }
  HRESULT Query(VARIANT Command, VARIANT* Result) override {
    const char* preset = Result->vt == VT_R8 ? "R8" : Result->vt == VT_I4 ? "I4" : "T";
    const Step step = Take("Query " + Narrow(Command) + " [" + preset + "]");
    if (FAILED(step.result)) return step.result;
    return Reply(step, Result);
  }
  HRESULT get_Timeout(LONG* pVal) override {
    *pVal = 2000;
    return S_OK;
  }
  HRESULT put_Timeout(LONG) override { return S_OK; }
  HRESULT WriteBytes(LONG Count, SAFEARRAY** Bytes) override {
    const Step step = Take("WriteBytes " + std::to_string(Count));
    void* data = nullptr;
    SafeArrayAccessData(*Bytes, &data);
    written.emplace_back(static_cast<BYTE*>(data), static_cast<BYTE*>(data) + Count);
    SafeArrayUnaccessData(*Bytes);
    return step.result;
  }
  HRESULT get_WriteTerminator(SHORT* pVal) override {
    *pVal = writeTerminator;
    return S_OK;
  }
  HRESULT put_WriteTerminator(SHORT newVal) override {
    writeTerminator = newVal;
    return Take("WriteTerminator " + std::to_string(newVal)).result;
  }

 private:
  static std::string Narrow(const VARIANT& v) {
    return v.vt == VT_BSTR ? to_ansi(std::u16string_view(v.bstrVal, SysStringLen(v.bstrVal))) : "<not text>";
  }
  Step Take(const std::string& call) {
    if (call.rfind("Enter", 0) == 0) {
      if (!unread_) ADD_FAILURE() << "Enter without a reply waiting";
      unread_ = false;
      return Step{call, pendingReply_};
    }
    if (steps_.empty()) {
      ADD_FAILURE() << "unexpected call: " << call;
      return Step{call, "", E_FAIL};
    }
    Step step = steps_.front();
    steps_.pop_front();
    EXPECT_EQ(step.call, call);
    if (FAILED(step.result) && !step.error.empty()) {
      CComPtr<ICreateErrorInfo> create;
      if (SUCCEEDED(CreateErrorInfo(&create))) {
        create->SetDescription(const_cast<LPOLESTR>(step.error.c_str()));
        CComPtr<IErrorInfo> info;
        if (SUCCEEDED(create->QueryInterface(IID_IErrorInfo, reinterpret_cast<void**>(&info)))) SetErrorInfo(0, info);
      }
    }
    return step;
  }
  // The reply converted to the preset type as the session does; text without a preset.
  static HRESULT Reply(const Step& step, VARIANT* result) {
    const VARTYPE preset = result->vt;
    VariantClear(result);
    if (step.number) {
      result->vt = VT_R8;
      result->dblVal = *step.number;
      return S_OK;
    }
    CComVariant text(from_ansi(step.reply));
    if (preset == VT_EMPTY) return VariantCopy(result, &text);
    std::string trimmed = step.reply;
    while (!trimmed.empty() && (trimmed.back() == '\n' || trimmed.back() == ' ')) trimmed.pop_back();
    CComVariant bare(from_ansi(trimmed));
    return VariantChangeType(result, &bare, 0, preset);
  }

  std::deque<Step> steps_;
  bool unread_ = false;
  std::string pendingReply_;
};
