#pragma once
// Calls by member name through IDispatch, as the forms call controls and objects they do not
// bind to: arguments in the caller's order, puts under DISPID_PROPERTYPUT. A failure raises the
// forms run time's error with the callee's description.
#include <initializer_list>

#include "atl.h"

CComVariant CallByName(IDispatch* object, const char16_t* name, WORD flags,
                       std::initializer_list<CComVariant> args = {});
