#pragma once
// What the out-of-process tests and their server agree on.
#include "guid.h"
#include "dispatch.h"

class QThread;

inline constexpr CLSID CLSID_DispatchTestObject = make_guid("8D3E6A10-52C4-4B7E-9F0A-1E2D3C4B5A69");
// The test object's events, fired through IDispatch::Invoke on each connected sink.
inline constexpr IID DIID_DispatchTestEvents = make_guid("3C9A4E21-7B0D-4F6A-8E15-2A4B6C8D0E1F");
inline constexpr DISPID kModeChanged = 1;  // ModeChanged(mode)
// A second outgoing interface, never fired: the object has two connection points to enumerate.
inline constexpr IID DIID_DispatchTestNotices = make_guid("5E7B1D42-9C3A-4B8F-A6D0-3F1E2C4B6A80");

// The test object's members.
enum DispatchTestMember : DISPID {
  kEcho = 1,          // Echo(value) returns the value it was given
  kValue = 2,         // Value: a property that keeps what was put
  kFail = 3,          // Fail() answers DISP_E_EXCEPTION with its error information set
  kChild = 4,         // Child: a new test object
  kSum = 5,           // Sum(array) adds the numbers of an array
  kIsMissing = 6,     // IsMissing(value): whether the argument is the missing-argument marker
  kIsOurs = 7,        // IsOurs(object): whether the object is one of this server's own
  kOnMainThread = 8,  // OnMainThread: whether calls arrive on the server's main thread
  kObjectCount = 9,   // ObjectCount: how many test objects the server holds
  kWait = 10,         // Wait(ms): returns after ms milliseconds, serving other calls meanwhile
  kWaiting = 11,      // Waiting: how many Wait calls are under way
  kBump = 12,         // Bump(...): changes every by-reference argument (see the server) and
                      // returns how many it changed
  kFire = 13,         // Fire(mode): fires ModeChanged(mode) now; returns how many sinks took it
  kFireLater = 14,    // FireLater(mode, ms): fires ModeChanged(mode) from a timer after ms
  kSinkCount = 15,    // SinkCount: how many sinks are connected
};

// A new test object (one reference, the caller's); OnMainThread compares with the thread given.
IDispatch* NewDispatchTestObject();
void SetDispatchTestMainThread(QThread* thread);
