#pragma once
// The boundary between an automation client and one of the program's C++ command objects: the
// object is looked up at each call, so a client that keeps a reference after the program has
// released its commands gets an error rather than a call into nothing; and a failure that
// escapes the command becomes error information, which Invoke hands on through EXCEPINFO.
#include <string>

#include "atl.h"
#include "runtime.h"

namespace shell {

// Sets the thread's error information (source, description) and answers hr.
HRESULT FailWithErrorInfo(HRESULT hr, const std::string& source, const std::string& description);
// The same for the run time's error in flight: its number as the client sees it (an error
// number n as 0x800A0000 + n, an HRESULT as it is), its source and description.
HRESULT FailWithErr(const vlr::forms::ErrObject& err);
// A client's call after the command object has gone with the program.
HRESULT Disconnected(const std::string& source);

template <class Commands, class Body>
HRESULT AutomationCall(const std::string& source, Commands* commands, Body&& body) {
  if (!commands) return Disconnected(source);
  try {
    body(*commands);
    return S_OK;
  } catch (const vlr::forms::ErrorRaised& raised) {
    return FailWithErr(raised.err());
  } catch (const std::bad_alloc&) {
    return FailWithErrorInfo(E_OUTOFMEMORY, source, "Out of memory");
  } catch (const std::exception& e) {
    return FailWithErrorInfo(E_FAIL, source, e.what());
  } catch (...) {
    return FailWithErrorInfo(E_FAIL, source, "Automation error");
  }
}

}  // namespace shell
