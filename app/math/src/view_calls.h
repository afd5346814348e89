#pragma once
// Late-bound calls on a view control by member name, as the application reaches both the
// document window's composite view and the dialogs' plain wave views. A failure raises the
// run-time error (Err filled from the call's exception or error information).
#include <initializer_list>

#include "math_host.h"

namespace vlr::math {

CComVariant GetProperty(IDispatch* object, const char16_t* name);
void PutProperty(IDispatch* object, const char16_t* name, const VARIANT& value);
// Set by reference (an object).
void PutRefProperty(IDispatch* object, const char16_t* name, IUnknown* value);
CComVariant CallMethod(IDispatch* object, const char16_t* name, std::initializer_list<CComVariant> args = {});

// Conversions as the run time's CLng, CDbl and CBool do them (error 13 or 6 on failure).
LONG ToLong(const VARIANT& v);
double ToDouble(const VARIANT& v);
bool ToBool(const VARIANT& v);

// The view's Document, raising 91 when it has none.
CComPtr<IVlrWaveData> ViewDocument(IDispatch* view);
// Shorthands for the selection and display members.
LONG SelectionLeft(IDispatch* view);
LONG SelectionRight(IDispatch* view);
void SetSelection(IDispatch* view, LONG left, LONG right);

// A failed call of an early-bound member.
void Check(HRESULT hr);

}  // namespace vlr::math
