#pragma once
// What the out-of-process tests and their server agree on.
#include "guid.h"

inline constexpr CLSID CLSID_DispatchTestObject = make_guid("8D3E6A10-52C4-4B7E-9F0A-1E2D3C4B5A69");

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
};
