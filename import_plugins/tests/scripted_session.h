/*
 * Plays the instrument's side of a session from a fixed script, so that a driver can be run with
 * no device behind it. Output takes the front step, compares it with the command sent and parks
 * the step's reply; Enter hands that reply over in the shape the format or the caller's variant
 * asks for, and Query does one after the other. A mismatch is recorded as a test failure and the
 * script goes on. Steps never reached raise nothing by themselves, so a test has to ask Done at
 * the end.
 */
#pragma once
// A scripted oscilloscope session: a table of (command expected, reply given) pairs walked in
// order. An unexpected command, a read without a reply, or a reply left unread fails the test.
// Block replies are written as numbers ("1,2,3"), one element each; the reply "TIMEOUT" makes
// the read fail as a time-out does, "WRITEFAIL" the command's own write. Pauses of the plug-in
// go to the same journal.
#include <gtest/gtest.h>

#include <cstdlib>
#include <deque>
#include <sstream>
#include <string>
#include <vector>

#include "VlrIOUtils_disp.h"
#include "atl.h"
#include "codepage.h"

struct ScriptStep {
  ScriptStep(std::string c, std::string r = {}) : command(std::move(c)), reply(std::move(r)) {}
  ScriptStep(const char* c) : command(c) {}
  ScriptStep() = default;
  std::string command;
  std::string reply;  // empty: the command has no reply
};

class CScriptedSession : public CComObjectRootEx<CComSingleThreadModel>,
                         public IDispatchImpl<CScriptedSession, IVlrIOSession> {
 public:
  BEGIN_COM_MAP(CScriptedSession)
  COM_INTERFACE_ENTRY(IVlrIOSession)
  COM_INTERFACE_ENTRY(IDispatch)
  END_COM_MAP()

  static CComPtr<IVlrIOSession> Make(std::vector<ScriptStep> script, std::string interface_type,
                                     std::vector<std::string>* journal, CScriptedSession** self) {
    // CreateInstance gives an object with no reference on it; the CComPtr returned below takes the
    // first. The raw pointer left in self holds none, so it is good only while some session
    // pointer lives.
    CComObject<CScriptedSession>* p = nullptr;
    CComObject<CScriptedSession>::CreateInstance(&p);
    p->script_.assign(script.begin(), script.end());
    p->type_ = std::move(interface_type);
    p->journal_ = journal;
    *self = p;
    return CComPtr<IVlrIOSession>(p);
  }
  // Every step was taken and every reply read.
  bool Done() const { return script_.empty() && !pending_; }

  HRESULT Clear() override { return S_OK; }
  HRESULT Open(VARIANT) override { return S_OK; }
  HRESULT get_Address(BSTR* pVal) override {
    *pVal = SysAllocString(u"SCRIPT::INSTR");
    return S_OK;
  }
  HRESULT get_Connection(IVlrIOConnection**) override { return E_NOTIMPL; }
  HRESULT get_InterfaceType(BSTR* pVal) override {
    *pVal = SysAllocString(from_utf8(type_).c_str());
    return S_OK;
  }
  HRESULT Output(VARIANT Text) override {
    const std::string text = to_utf8(std::u16string_view(Text.bstrVal, SysStringLen(Text.bstrVal)));
    journal_->push_back(text);
    // This is an expectation and not an assertion: the old reply is overwritten below and the run
    // continues.
    EXPECT_FALSE(pending_) << "reply \"" << reply_ << "\" left unread before " << text;
    if (script_.empty()) {
      ADD_FAILURE() << "unexpected command after the script: " << text;
      return E_FAIL;
    }
    // The step is copied because pop_front destroys the element that front refers to.
    const ScriptStep step = script_.front();
    script_.pop_front();
    EXPECT_EQ(text, step.command);
    // The step is already used up here, and returning before pending_ is set means that no read is
    // owed for it.
    if (step.reply == "WRITEFAIL") return static_cast<HRESULT>(0x80040012);
    pending_ = !step.reply.empty();
    reply_ = step.reply;
    return S_OK;
  }
  HRESULT Enter(VARIANT* Result, BSTR Format) override {
    const std::string format = to_utf8(std::u16string_view(Format, SysStringLen(Format)));
    if (!pending_) {
      ADD_FAILURE() << "a read without a reply";
      return E_FAIL;
    }
    // Cleared before the time-out test, so a timed-out reply counts as read and a second Enter
    // fails the test.
    pending_ = false;
    if (reply_ == "TIMEOUT") return static_cast<HRESULT>(0x80040011);
    // The reply "1,2,3" becomes a new three-element array of VT_I2 with lower bound 0, which
    // Result then owns.
    if (format == "I1" || format == "I2BE") {
      std::vector<SHORT> values;
      std::stringstream in(reply_);
      std::string field;
      while (std::getline(in, field, ',')) values.push_back(static_cast<SHORT>(std::atoi(field.c_str())));
      SAFEARRAY* psa = SafeArrayCreateVector(VT_I2, 0, static_cast<ULONG>(values.size()));
      SHORT* data = nullptr;
      SafeArrayAccessData(psa, reinterpret_cast<void**>(&data));
      std::copy(values.begin(), values.end(), data);
      SafeArrayUnaccessData(psa);
      VariantClear(Result);
      Result->vt = VT_ARRAY | VT_I2;
      Result->parray = psa;
      return S_OK;
    }
    // The caller's own array is filled in place, up to the shorter of array and reply; elements
    // past the reply keep their values.
    if (Result->vt == (VT_ARRAY | VT_R8)) {
      std::stringstream in(reply_);
      std::string field;
      double* data = nullptr;
      SafeArrayAccessData(Result->parray, reinterpret_cast<void**>(&data));
      for (ULONG i = 0; i < Result->parray->rgsabound[0].cElements && std::getline(in, field, ','); ++i)
        data[i] = std::strtod(field.c_str(), nullptr);
      SafeArrayUnaccessData(Result->parray);
      return S_OK;
    }
    if (Result->vt == VT_R8) {
      char* end = nullptr;
      const double v = std::strtod(reply_.c_str(), &end);
      // No digits at the start means no number, and Result stays as it was; "1.5V" would read as
      // 1.5.
      if (end == reply_.c_str()) return DISP_E_TYPEMISMATCH;
      Result->dblVal = v;
      return S_OK;
    }
    VariantClear(Result);
    Result->vt = VT_BSTR;
    Result->bstrVal = SysAllocString(from_utf8(reply_).c_str());
    return S_OK;
  }
  HRESULT ReadBytes(LONG*, SAFEARRAY**) override { return E_NOTIMPL; }
  HRESULT put_ReadTerminator(SHORT) override { return S_OK; }
  HRESULT Query(VARIANT Command, VARIANT* Result) override {
    // A failed write skips the read. The format K is no block format, so the incoming type of
    // Result decides the shape.
    if (HRESULT hr = Output(Command); FAILED(hr)) return hr;
    return Enter(Result, CComBSTR(u"K"));
  }
  HRESULT get_Timeout(LONG* pVal) override {
    *pVal = 2000;
    return S_OK;
  }
  HRESULT put_Timeout(LONG) override { return S_OK; }
  HRESULT WriteBytes(LONG, SAFEARRAY**) override { return E_NOTIMPL; }
  HRESULT get_WriteTerminator(SHORT* pVal) override {
    *pVal = 10;
    return S_OK;
  }
  HRESULT put_WriteTerminator(SHORT) override { return S_OK; }

 private:
  std::deque<ScriptStep> script_;
  std::string type_;
  // Belongs to the caller and must outlive the session, as every Output writes to it.
  std::vector<std::string>* journal_ = nullptr;
  // Tells whether a reply is owed; reply_ cannot, since it keeps its text after being read.
  bool pending_ = false;
  std::string reply_;
};
