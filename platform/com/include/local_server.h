#pragma once
// Out-of-process servers: a program registers its class objects on the user's D-Bus session bus,
// and clients reach them through CoCreateInstance / CoGetClassObject with CLSCTX_LOCAL_SERVER.
// Only IDispatch crosses the boundary: a client gets a proxy that forwards GetIDsOfNames and
// Invoke to the server.
//
// What any D-Bus client sees (scripts can drive a server with gdbus or any binding):
//   bus name     com.velorin.Automation.C<32 hex digits of the CLSID, upper case, no dashes>
//   class object /com/velorin/Automation/Class/<same hex digits>
//                interface com.velorin.Automation.ClassObject
//                  CreateInstance() -> (i hresult, o object)
//   objects      /com/velorin/Automation/Object/<n>
//                interface com.velorin.Automation.Dispatch
//                  GetIDsOfNames(as names, u lcid) -> (i hresult, ai dispids)
//                  Invoke(i dispid, u lcid, q flags, a(qv) args, ai named)
//                    -> (i hresult, (qv) result, u argerr, (qsssui) excepinfo,
//                        (sssu) errorinfo)
//                  Release()
// A VARIANT travels as (q vartype, v value): VT_I2 n, VT_I4/VT_INT/VT_ERROR i, VT_UI1 y,
// VT_UI2 q, VT_UI4/VT_UINT u, VT_I8 x, VT_UI8 t, VT_R4/VT_R8/VT_DATE d, VT_CY x (units of
// 1/10000), VT_BOOL b, VT_BSTR s, VT_DISPATCH/VT_UNKNOWN o ("/" for null), VT_EMPTY/VT_NULL any
// value. VT_ARRAY|t is (ai bounds, a<t> data): bounds hold a lower bound and a count per
// dimension, first dimension first, and data the elements with the first dimension varying
// fastest; VT_ARRAY|VT_VARIANT has data a(qv). args are in DISPPARAMS order (last argument
// first). excepinfo is wCode, source, description, help file, help context, scode; errorinfo is
// source, description, help file, help context of the server's error object ("" source and
// description when it set none). Each object path handed out holds one reference for the caller
// that received it, given back by Release.
#include "activation.h"
#include "interfaces.h"

enum REGCLS : DWORD {
  REGCLS_SINGLEUSE = 0,
  REGCLS_MULTIPLEUSE = 1,
  REGCLS_MULTI_SEPARATE = 2,
  REGCLS_SUSPENDED = 4,
  REGCLS_SURROGATE = 8,
};

// Makes pUnk (a class object answering IClassFactory) reachable by other processes. Only
// CLSCTX_LOCAL_SERVER is served; lpdwRegister receives the cookie CoRevokeClassObject takes.
// Incoming calls run on the thread that registered the first class object, from its Qt event
// loop. CO_E_WRONG_SERVER_IDENTITY when another process serves the class already;
// HRESULT_FROM_WIN32(RPC_S_SERVER_UNAVAILABLE) with error information when no session bus runs.
HRESULT CoRegisterClassObject(REFCLSID rclsid, LPUNKNOWN pUnk, DWORD dwClsContext, DWORD flags,
                              DWORD* lpdwRegister);
// E_INVALIDARG for a cookie that is not registered.
HRESULT CoRevokeClassObject(DWORD dwRegister);

namespace vlr::com {
// How long a client waits for a server it started to register its class object.
inline constexpr int kLocalServerStartTimeoutMs = 30000;
}  // namespace vlr::com
