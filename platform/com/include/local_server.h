#pragma once
// Out-of-process servers: a program registers its class objects on the user's D-Bus session bus,
// and clients reach them through CoCreateInstance / CoGetClassObject with CLSCTX_LOCAL_SERVER.
// Only IDispatch crosses the boundary: a client gets a proxy that forwards GetIDsOfNames and
// Invoke to the server. A proxy also answers IConnectionPointContainer: FindConnectionPoint,
// Advise and Unadvise go to the server, which connects a proxy of the client's sink (an
// IDispatch of the client's own) to the object's connection point, so the object's events
// reach the sink through IDispatch::Invoke. EnumConnectionPoints gives the object's points (as
// FindConnectionPoint gives them), and a point's EnumConnections the connections this process
// made on it, with its own sink objects. One proxy stands for one object: two references to
// the same object are the same IUnknown.
//
// Threads: calls from other processes are taken off the bus by a thread of the runtime's own and
// run on the thread that serves the object: the thread that registered its class object, or that
// handed the object out (a client's thread that advised a sink). That thread runs them from its
// Qt event loop, while it waits in an outgoing call of its own (so a server may call a sink that
// calls back), or in vlr::com::PumpIncomingCalls (a client without a Qt event loop).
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
//                        (sssu) errorinfo, a(qv) byref)
//                  Release()
//                  FindConnectionPoint(s iid) -> (i hresult)
//                  Advise(s iid, (qv) sink) -> (i hresult, u cookie)
//                  Unadvise(s iid, u cookie) -> (i hresult)
//                  EnumConnectionPoints() -> (i hresult, as iids)
//                  EnumConnections(s iid) -> (i hresult, a(ou) connections)
//   root         /com/velorin/Automation
//                interface com.velorin.Automation.Peer
//                  OpenPeer() -> (s address, s token)   ("" address: no private channel)
//   sinks        /com/velorin/Automation/Client/<n> on the client's own unique name, with the same
//                interface (GetIDsOfNames, Invoke, Release): the server calls them for events.
// The server also has a private channel, so the runtime's clients call its objects without the
// bus daemon in between: address is "vlr-frames:abstract=<name>", a unix stream socket in the
// abstract namespace, taking connections of the server's own user only. On a connection, frames:
// u32 length of what follows, u8 kind, u32 serial (the answer carries the call's), then the body;
// numbers in the host's byte order, s a u32 count of UTF-16 units and the units. The first frame
// is Hello (kind 1, s token from OpenPeer; each token serves once): the connection then counts as
// the bus caller the token was given to (references, sinks and departure as on the bus); before it
// every call is refused. Calls: GetIDsOfNames (10: t object number, u lcid, u count, s names) ->
// (i hresult, u count, i dispids); Invoke (11: t object number, i dispid, u lcid, q flags, u count,
// arguments, u count, i named) -> (i hresult, result, u argerr, excepinfo as (q s s s u i),
// errorinfo as (s s s u), u count, byref values). Answers are kind 2, or kind 3 (u8 fault:
// 1 invalid arguments, 2 unknown object, 3 unknown method, 4 access denied, 5 failed; s message).
// A VARIANT there is u16 vartype and its value: scalars as their bytes as they lie in a VARIANT,
// VT_BSTR s, objects their path as s ("" for none); VT_ARRAY|t u8 dimensions, per dimension i32
// lower bound and i32 count, then the elements (fixed-size numbers as their bytes, VT_BOOL i16,
// VT_BSTR s, VT_VARIANT a VARIANT each); an argument by reference keeps its VT_BYREF mark.
// Creations, Releases, connection points and calls to clients' sinks stay on the bus; a call on
// the channel first waits (bounded) for the Releases still on their way there.
// In any message, an Object/<n> path names an object of the server and a Client/<n> path one of
// the client's (iid is in braces, as "{B196B284-BAB4-101A-B69C-00AA00341D07}"; a caller can
// Unadvise only what it advised). EnumConnectionPoints lists the interfaces of the object's
// connection points; EnumConnections(iid) lists, as (sink, cookie), only the connections the
// caller itself made on that point, each sink by the Client/<n> path the caller gave in its
// Advise: the sinks of other clients and the server's own in-process sinks belong to other
// processes, and a caller has no business holding them. An iid the object has no point for
// gives the hresult its FindConnectionPoint gives, with an empty list.
// A VARIANT travels as (q vartype, v value): VT_I2 n, VT_I4/VT_INT/VT_ERROR i, VT_UI1 y,
// VT_UI2 q, VT_UI4/VT_UINT u, VT_I8 x, VT_UI8 t, VT_R4/VT_R8/VT_DATE d, VT_CY x (units of
// 1/10000), VT_BOOL b, VT_BSTR s, VT_DISPATCH/VT_UNKNOWN o ("/" for null), VT_EMPTY/VT_NULL any
// value. VT_ARRAY|t is (ai bounds, a<t> data): bounds hold a lower bound and a count per
// dimension, first dimension first, and data the elements with the first dimension varying
// fastest; VT_ARRAY|VT_VARIANT has data a(qv). args are in DISPPARAMS order (last argument
// first). An argument passed by reference is VT_BYREF|t with the value of t, or VT_BYREF|VT_VARIANT
// with the referenced VARIANT as (qv); byref holds their values after the call, in argument order,
// and the caller's variables are written from them (a VT_BYREF|t variable gets its own type back). excepinfo is wCode, source, description, help file, help context, scode; errorinfo is
// source, description, help file, help context of the server's error object ("" source and
// description when it set none). Each object path handed out holds one reference for the caller
// that received it, given back by Release. A client that leaves the bus (or dies) gives back every
// reference it held: the server watches the bus's NameOwnerChanged from its first export on. A
// process ending waits (up to 2 s) for the answers to the Releases it sent, so its last ones are
// heard as releases, not only as its departure.
// A server the runtime starts (LocalServer32, no shell) gets /dev/null as stdin and stdout and
// keeps its client's stderr.
#include <functional>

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

// The server process's reference count, in COM's shape. The bridge holds one reference while any
// client holds any of this process's objects and gives it back when the last of them is released
// (or its client leaves the bus), so a program started for automation learns when to end. A
// program may hold references of its own (e.g. while a user works with it). Each returns the new
// count.
ULONG CoAddRefServerProcess();
ULONG CoReleaseServerProcess();

namespace vlr::com {
// How long a client waits for a server it started to register its class object.
inline constexpr int kLocalServerStartTimeoutMs = 30000;
// Runs the calls other processes made to the objects this thread serves; when none is queued,
// waits up to timeout_ms for the first. Returns how many ran (0 at once on a thread serving
// nothing). Threads with a Qt event loop need not call it.
int PumpIncomingCalls(int timeout_ms);
// Called when CoReleaseServerProcess takes the count to zero, on the thread that released it (for
// the bridge: the thread serving incoming calls). One handler per process; an empty one removes it.
void SetServerProcessReleasedHandler(std::function<void()> handler);
}  // namespace vlr::com
