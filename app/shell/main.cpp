// Vlr81470App, the waveform editor program.
#include <QApplication>

#include "automation_server.h"
#include "com.h"
#include "mod_methods.h"

int main(int argc, char** argv) {
  // Registration needs no display: it is done before the toolkit starts.
  if (const int reg = RegistrationSwitch(argc, argv); reg != 0) {
    CoInitialize(nullptr);
    const HRESULT hr = RegisterApplicationServer(reg > 0);
    CoUninitialize();
    return SUCCEEDED(hr) ? 0 : 1;
  }
  QApplication app(argc, argv);
  CoInitialize(nullptr);
  const int code = Main(argc, argv);
  CoUninitialize();
  return code;
}
