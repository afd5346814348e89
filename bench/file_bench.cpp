// A million-point waveform as the application's own ".csv" export: writing it and reading it
// back through the file formats, beside a plain fprintf / fgets + strtod loop over the same
// layout (one value and "," per line) in the same run.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "file_formats.h"
#include "number_text.h"

namespace {

// The plain benchmarks and the readers rest on this count: items per second are iterations times
// kPoints, and a file that reads back with another number of values marks the run as failed.
constexpr size_t kPoints = 1000000;

// Built on the first call and then shared by reference, so the waveform is made once per process.
// The fixed seed gives the same numbers from run to run of one build, which keeps timings
// comparable.
const std::vector<double>& Values() {
  static const std::vector<double> values = [] {
    std::mt19937 random(81470);
    // The range leaves out -2147483648, so the scaled values lie strictly between -1 and 1.
    std::uniform_int_distribution<std::int32_t> code(-2147483647, 2147483647);
    std::vector<double> v(kPoints);
    // Dividing by 2^31 is exact, since a 32-bit integer fits a double's 53-bit significand: code
    // 1073741824 becomes 0.5. Many values therefore need a long run of decimal digits, which makes
    // the text work realistic in length.
    for (auto& x : v) x = std::ldexp(static_cast<double>(code(random)), -31);
    return v;
  }();
  return values;
}

// A folder of this process's own for the files, removed with them at the end of the run.
struct BenchFolder {
  // mkdtemp replaces the six X characters in the string's own buffer, so afterwards path holds the
  // name of the folder really created. The member initializer has already run when this body
  // starts, although path is declared further down.
  BenchFolder() {
    if (!mkdtemp(path.data())) std::abort();
  }
  ~BenchFolder() { std::filesystem::remove_all(path); }
  std::string path = "/tmp/vlr_file_bench.XXXXXX";
};
// The folder comes into being on the first call and is removed when statics are destroyed at
// normal exit. Benchmarks that use the same file name in it overwrite each other's file.
const std::string& Folder() {
  static const BenchFolder folder;
  return folder.path;
}

// The send parameters are all the text export asks of the document.
class BenchDocument : public FileDocument {
 public:
  // These values end up in the first data row, with 1000.0 appearing as 1 in the kHz column.
  // ReferenceCsv and the literals in WriteCsvPlain repeat them, so a change here has to be made
  // there too.
  void GetWaveformParameters(std::string& n, double& f, double& a, double& o) override {
    n = "VOLATILE", f = 1000.0, a = 0.1, o = 0.0;
  }
  void SetWaveformParameters(const std::string&, double, double, double) override {}
  CComPtr<IVlrWaveData> Document() override { return nullptr; }
  void CleanIt() override {}
  HBITMAP GetPicture(bool, bool) override { return nullptr; }
  std::string Caption() override { return "Waveform"; }
  void SetCaption(const std::string&) override {}
  std::string GetCaption() override { return "Waveform"; }
  std::string Tag() override { return "Waveform"; }
  bool IsDirty() override { return false; }
  LONG WaveformLength() override { return 0; }
  void SetFocus() override {}
};

class BenchHost : public FileHost {
 public:
  // Aborting ends the whole run on a reported failure, so that no time is published for a file
  // operation that did not work.
  void HandleError(const std::string& location, LONG, LONG, const std::string&) override {
    std::fprintf(stderr, "failure at %s\n", location.c_str());
    std::abort();
  }
  CComPtr<IVlrWaveformManager> GetWaveformManager() override { return nullptr; }
  // Points into this host, so the pointer is valid only while the host lives. The benchmarks
  // declare the host before the CFileFormats object, which is therefore destroyed first.
  FileDocument* ActiveDocument() override { return &document; }
  HWND MainWindow() override { return nullptr; }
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
  std::string LoadNewDoc(const std::string&, bool) override { return {}; }
  LONG DocumentCount() override { return 1; }
  std::vector<FileDocument*> Documents() override { return {&document}; }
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
  BenchDocument document;
};

// Binary mode keeps the "\r\n" pairs as they are on disk. A file that cannot be opened gives an
// empty string, which can never equal the reference because that starts with the field names.
std::string FileBytes(const std::string& path) {
  std::string bytes;
  if (FILE* f = std::fopen(path.c_str(), "rb")) {
    char buffer[1 << 16];
    while (size_t n = std::fread(buffer, 1, sizeof buffer, f)) bytes.append(buffer, n);
    std::fclose(f);
  }
  return bytes;
}

// The export as the number texts give it value by value: what the writer must match byte for byte.
std::string ReferenceCsv() {
  const auto& v = Values();
  std::string out = "Data,Name,Freq (kHz),Ampl (VPP),Offset (VDC),Points,\r\n";
  // The first value shares its row with the name, the parameters and the point count, which is why
  // the loop below starts at index 1.
  out += vlr::files::InvariantRealText(v[0]) + ",VOLATILE," + vlr::files::InvariantRealText(1.0) + "," +
         vlr::files::InvariantRealText(0.1) + "," + vlr::files::InvariantRealText(0.0) + "," +
         std::to_string(v.size()) + ",\r\n";
  for (size_t i = 1; i < v.size(); ++i) out += vlr::files::InvariantRealText(v[i]) + ",\r\n";
  return out;
}

void WriteCsv(benchmark::State& state) {
  BenchHost host;
  vlr::files::CFileFormats files(host);
  const std::string path = Folder() + "/formats.csv";
  // This untimed write produces the file for the byte comparison. A mismatch reported before the
  // loop makes the loop run no iterations, so a wrong export gets no timing.
  files.WriteTextFile(Values(), path, ",\r\n", false);
  if (FileBytes(path) != ReferenceCsv()) state.SkipWithError("the export differs from the number texts");
  for (auto _ : state) files.WriteTextFile(Values(), path, ",\r\n", false);
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kPoints));
}

void WriteCsvPlain(benchmark::State& state) {
  const std::string path = Folder() + "/plain.csv";
  for (auto _ : state) {
    FILE* f = std::fopen(path.c_str(), "wb");
    std::fprintf(f, "Data,Name,Freq (kHz),Ampl (VPP),Offset (VDC),Points,\r\n");
    const auto& v = Values();
    // The literals 1, 0.1 and 0 stand for the parameters BenchDocument returns, with the frequency
    // already in kHz.
    std::fprintf(f, "%.15g,VOLATILE,1,0.1,0,%zu,\r\n", v[0], v.size());
    for (size_t i = 1; i < v.size(); ++i) std::fprintf(f, "%.15g,\r\n", v[i]);
    // Closing inside the loop puts the flush of the last buffered text into the measured time.
    std::fclose(f);
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kPoints));
}

void ReadCsv(benchmark::State& state) {
  BenchHost host;
  vlr::files::CFileFormats files(host);
  const std::string path = Folder() + "/formats.csv";
  // Writes its own input, so this benchmark also works when a filter leaves WriteCsv out.
  files.WriteTextFile(Values(), path, ",\r\n", false);
  {
    // Every value as the period parser reads its line.
    const auto values = files.ReadTextFile(path);
    FILE* f = std::fopen(path.c_str(), "rb");
    char line[512];
    std::vector<double> expected;
    (void)!std::fgets(line, sizeof line, f);
    // The field names were consumed just above. The buffer is far longer than any line of this
    // file, so each call yields one whole line, and its line end is then cut off while the comma
    // stays.
    while (std::fgets(line, sizeof line, f)) {
      std::string_view text(line);
      while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.remove_suffix(1);
      expected.push_back(vlr::files::PeriodParse(text));
    }
    std::fclose(f);
    // The comparison is exact, but against the parsed text and not against Values(), so digits
    // lost in writing do not count as a reading error.
    if (!values || *values != expected) state.SkipWithError("the values differ from the period parser's");
  }
  for (auto _ : state) {
    auto values = files.ReadTextFile(path);
    if (!values || values->size() != kPoints) state.SkipWithError("the file did not read back whole");
    benchmark::DoNotOptimize(values);
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kPoints));
}

void ReadCsvPlain(benchmark::State& state) {
  BenchHost host;
  vlr::files::CFileFormats files(host);
  const std::string path = Folder() + "/formats.csv";
  files.WriteTextFile(Values(), path, ",\r\n", false);
  for (auto _ : state) {
    FILE* f = std::fopen(path.c_str(), "rb");
    char line[512];
    // Starts empty in each iteration, so its growth is part of the measured time. strtod stops at
    // the first comma, which also skips the name and parameters in the first data row.
    std::vector<double> values;
    // The field names must be taken off first, or strtod would turn them into an extra value of 0.
    if (!std::fgets(line, sizeof line, f)) state.SkipWithError("no field names");
    while (std::fgets(line, sizeof line, f)) values.push_back(std::strtod(line, nullptr));
    std::fclose(f);
    if (values.size() != kPoints) state.SkipWithError("the plain loop lost values");
    benchmark::DoNotOptimize(values);
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kPoints));
}

BENCHMARK(WriteCsv)->Unit(benchmark::kMillisecond);
BENCHMARK(WriteCsvPlain)->Unit(benchmark::kMillisecond);
BENCHMARK(ReadCsv)->Unit(benchmark::kMillisecond);
BENCHMARK(ReadCsvPlain)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
