// The waveform files as a user may have them: the segment file (.wvf) and the point files
// (.csv, .txt, .prn), read into a document that takes whatever segments they describe.
#include <unistd.h>

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "file_formats.h"

namespace {

// A document with fixed answers. The setters and CleanIt drop what they are given, so nothing one
// input does can carry over to the next.
class AnyDocument final : public FileDocument {
 public:
  void GetWaveformParameters(std::string& name, double& frequency, double& amplitude, double& offset) override {
    // Each output gets a value here, so the reader never sees an uninitialised name, frequency,
    // amplitude or offset.
    name = "VOLATILE";
    frequency = 1000.0;
    amplitude = 0.1;
    offset = 0.0;
  }
  void SetWaveformParameters(const std::string&, double, double, double) override {}
  // There are no waveform data behind this document: the pointer is null, and WaveformLength
  // answers 0 to match.
  CComPtr<IVlrWaveData> Document() override { return nullptr; }
  void CleanIt() override {}
  HBITMAP GetPicture(bool, bool) override { return nullptr; }
  std::string Caption() override { return "Fuzz"; }
  void SetCaption(const std::string&) override {}
  std::string GetCaption() override { return "Fuzz"; }
  std::string Tag() override { return "Fuzz"; }
  bool IsDirty() override { return false; }
  LONG WaveformLength() override { return 0; }
  void SetFocus() override {}
};

// Takes every segment and report without keeping them: only the reading is under test.
class AnyHost final : public FileHost {
 public:
  void HandleError(const std::string&, LONG, LONG, const std::string&) override {}
  CComPtr<IVlrWaveformManager> GetWaveformManager() override { return nullptr; }
  // The pointer is to the member below, not to a new object, so a caller must not delete it.
  // Documents returns the same address and DocumentCount says 1, which keeps the three answers
  // consistent.
  FileDocument* ActiveDocument() override { return &document_; }
  HWND MainWindow() override { return nullptr; }
  std::string LoadNewDoc(const std::string&, bool) override { return {}; }
  LONG DocumentCount() override { return 1; }
  std::vector<FileDocument*> Documents() override { return {&document_}; }
  void UnloadDoc(FileDocument&) override {}
  bool Visible() override { return false; }
  vlr::forms::Form* MainForm() override { return nullptr; }
  void SetMousePointer(int) override {}
  void FocusMainWindow() override {}
  std::string LoadResString(LONG) override { return {}; }
  void LocalizeForm(vlr::forms::Form&) override {}
  void ContentItem(LONG) override {}
  void ShowProperties() override {}
  void ReleaseApplication() override {}
  bool IsConnected() override { return false; }
  CComPtr<IVlr81470Server> GetArb() override { return nullptr; }
  void CommandError(const std::string&, bool) override {}
  void WaitMilliseconds(double) override {}
  void AddSine(LONG, double, double, LONG, double) override {}
  void AddTriangle(LONG, double, double, LONG, double) override {}
  void AddRamp(LONG, double, double, LONG, double) override {}
  void AddSquare(LONG, double, double, LONG, double, double) override {}
  void AddSinc(LONG, double, double, LONG, double, LONG) override {}
  void AddExpRise(LONG, double, double, LONG, double, double) override {}
  void AddExpFall(LONG, double, double, LONG, double, double) override {}
  void AddDC(LONG, double) override {}
  void AddNoise(LONG, double, double) override {}
  void AddArbitrary(const std::vector<std::int32_t>&) override {}
  void AddArbitraryFractions(const std::vector<double>&) override {}

 private:
  // Held by value, so the addresses handed out stay valid exactly as long as the host does.
  AnyDocument document_;
};

}  // namespace

// The first byte chooses the extension and the reader, and the rest becomes the file's contents. A
// first byte of 6 gives 6 % 4 = 2, so the file is a .txt and goes to ReadTextFile.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Without a first byte there is nothing to choose by, and size - 1 would wrap round to a huge
  // length.
  if (size == 0) return 0;
  static const char* kExtensions[] = {".wvf", ".csv", ".txt", ".prn"};
  // The process id keeps fuzzers running side by side off each other's files.
  const std::string path = "/tmp/vlr_fuzz_waveform_" + std::to_string(getpid()) + kExtensions[data[0] % 4];
  {
    // The inner block ends the stream's life, which flushes and closes the file before a reader
    // opens it.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data) + 1, static_cast<std::streamsize>(size - 1));
  }
  // Declared before files, so the host is destroyed after the object built on it.
  AnyHost host;
  vlr::files::CFileFormats files(host);
  // This must be the same remainder that indexed kExtensions: 0 is the segment file, 1 to 3 are
  // the point files.
  if (data[0] % 4 == 0)
    (void)files.TryReadWaveformFile(path);
  else
    (void)files.ReadTextFile(path);
  unlink(path.c_str());
  return 0;
}
