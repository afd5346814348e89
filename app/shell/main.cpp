// Vlr81470App, the waveform editor program.
#include <QApplication>

#include "com.h"
#include "mod_methods.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  CoInitialize(nullptr);
  const int code = Main(argc, argv);
  CoUninitialize();
  return code;
}
