#pragma once
// Calls by member name through IDispatch, as the program calls the command objects of its other
// parts: arguments in the caller's order, puts under DISPID_PROPERTYPUT. A failure raises the
// forms run time's error with the callee's description.
#include <initializer_list>

#include "atl.h"

CComVariant CallByName(IDispatch* object, const char16_t* name, WORD flags,
                       std::initializer_list<CComVariant> args = {});
// The Boolean a get answers (VARIANT_BOOL or a number).
bool BoolByName(IDispatch* object, const char16_t* name);
