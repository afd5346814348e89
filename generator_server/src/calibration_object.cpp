// The calibration subsystem: value, setup, count, message string, security and the run itself.
#include "subsystem_members.h"

namespace calibration {

const MemberRow kValueGet{":CALibration:VALue?", 260, Report::X, 2101};
const MemberRow kValuePut{":CALibration:VALue ", 261, Report::R, 2101};
const MemberRow kCountGet{":CALibration:COUNt?", 262, Report::X, 2102};
const MemberRow kSecureStateGet{":CALibration:SECure:STATe?", 263, Report::X, 2103};
const MemberRow kSecureCodePut{":CALibration:SECure:CODE ", 264, Report::X, 2103};
const MemberRow kSetupGet{":CALibration:SETup?", 265, Report::X, 2105};
const MemberRow kSetupPut{":CALibration:SETup ", 266, Report::R, 2105};
const MemberRow kStringGet{":CALibration:STRing?", 268, Report::X, 2106};
const MemberRow kStringPut{"CALibration:STRing ", 267, Report::X, 2106};
const MemberRow kCalibrationGet{":CALibration?", 461, Report::X, 2108};

}  // namespace calibration

HRESULT CVlr81470Calibration::get_Value(LONG* pVal) { return GetInteger(calibration::kValueGet, pVal); }
HRESULT CVlr81470Calibration::get_Count(LONG* pVal) { return GetInteger(calibration::kCountGet, pVal); }
HRESULT CVlr81470Calibration::get_Secure_State(STATE* pVal) { return GetState(calibration::kSecureStateGet, StateReply::kTextAsDouble, pVal); }
HRESULT CVlr81470Calibration::get_Setup(SHORT* pVal) { return GetInteger(calibration::kSetupGet, pVal); }
HRESULT CVlr81470Calibration::get_String(BSTR* pVal) { return GetText(calibration::kStringGet, pVal); }
HRESULT CVlr81470Calibration::get_Calibration(SHORT* pVal) { return GetInteger(calibration::kCalibrationGet, pVal); }

namespace calibration {

// The security code never goes into an error description: its failures report the message
// alone, without the session's text, which may quote the command.
const MemberRow kSecureStatePut{":CALibration:SECure:STATe ", 264, Report::R, 2103};
const MemberRow kSecureCodeSend{":CALibration:SECure:CODE ", 264, Report::R, 2103};
constexpr size_t kCodeLength = 12;
constexpr size_t kStringLength = 40;

std::u16string_view View(BSTR text) { return text ? std::u16string_view(text, SysStringLen(text)) : std::u16string_view(); }

}  // namespace calibration

// Value and Setup report their running result: the session's HRESULT after a failed send, and 0
// (which the reporter answers with DISP_E_EXCEPTION) when memory ran out before anything went out.
HRESULT CVlr81470Calibration::put_Value(LONG newVal) {
  return Guarded(calibration::kValuePut, [&] {
    return SendReportingSession(calibration::kValuePut, IntegerText(newVal));
  }, S_OK);
}

HRESULT CVlr81470Calibration::put_Setup(SHORT newVal) {
  return Guarded(calibration::kSetupPut, [&] {
    return SendReportingSession(calibration::kSetupPut, IntegerText(newVal));
  }, S_OK);
}

HRESULT CVlr81470Calibration::Secure(STATE newState, BSTR SecureCode) {
  return Guarded(calibration::kSecureStatePut, [&] {
    const char* state = newState == Vlr81470_State_ON ? "ON, " : newState == Vlr81470_State_OFF ? "OFF, " : nullptr;
    if (!state) return Refuse(calibration::kSecureStatePut, E_FAIL);
    const std::u16string_view code = calibration::View(SecureCode);
    if (!SplicesSafely(code)) return Refuse(calibration::kSecureStatePut);
    return SendPlain(calibration::kSecureStatePut, std::string(state) + to_ansi(code));
  });
}

HRESULT CVlr81470Calibration::put_Secure_Code(BSTR newVal) {
  return Guarded(calibration::kSecureCodeSend, [&] {
    const std::u16string_view code = calibration::View(newVal);
    if (code.size() > calibration::kCodeLength) return Refuse(calibration::kSecureCodeSend, E_FAIL);
    if (!SplicesSafely(code)) return Refuse(calibration::kSecureCodeSend);
    return SendPlain(calibration::kSecureCodeSend, to_ansi(code));
  });
}

HRESULT CVlr81470Calibration::put_String(BSTR newVal) {
  if (calibration::View(newVal).size() > calibration::kStringLength) return Refuse(calibration::kStringPut, E_FAIL);
  return PutText(calibration::kStringPut, newVal);
}
