/*
 * Checks the run-time services a form's code leans on: collections, the Err object, clock texts,
 * files, opening documents, starting programs and finding an earlier instance. Failures surface as
 * ErrorRaised, which the Raised helper turns into a number that tables of cases compare. Err, the
 * error reporter, the URL opener and App are shared by the whole process, so tests that install a
 * callback put the old one back. File tests work in a temporary folder named by process id. The
 * instance test runs a helper program as the second instance.
 */
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QElapsedTimer>
#include <QProcess>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

#include "forms.h"
// After our headers: <fcntl.h> brings LOCK_WRITE as a macro, which is one of our enumerators.
#include <fcntl.h>

namespace fs = std::filesystem;
using namespace vlr::forms;

namespace {

// The error number a call raises, 0 when it raises none.
template <class F>
LONG Raised(F f, std::string* description = nullptr) {
  // Only ErrorRaised is caught; another exception type leaves the helper and fails the test.
  // Without an error the description is left untouched.
  try {
    f();
  } catch (const ErrorRaised& e) {
    if (description) *description = e.err().Description;
    return e.err().Number;
  }
  return 0;
}

std::string Joined(Collection<std::string>& c) {
  std::string s;
  for (const auto& item : c) s += item;
  return s;
}

// A number names a place counted from 1 and a string names a key. The adds build "b", "bd", "abd"
// and then "abcd".
TEST(CollectionTest, PlacesKeysAndErrors) {
  Collection<std::string> c;
  c.Add("b", "KeyB");
  c.Add("d");
  c.Add("a", "", 1L);                   // before the first
  c.Add("c", "KeyC", {}, std::string("keyb"));  // after a key, any case
  EXPECT_EQ(Joined(c), "abcd");
  EXPECT_EQ(c.Count(), 4);
  EXPECT_EQ(c.Item("KEYC"), "c");
  EXPECT_EQ(c(4L), "d");

  struct Case {
    const char* what;
    std::function<void()> call;
    LONG number;
    const char* text;
  } cases[] = {
      {"index 0", [&] { c.Item(0L); }, 9, "Subscript out of range"},
      {"index past the end", [&] { c.Remove(5L); }, 9, "Subscript out of range"},
      {"unknown key", [&] { c.Item("nope"); }, 5, "Invalid procedure call or argument"},
      {"key again, other case", [&] { c.Add("x", "keyc"); }, 457,
       "This key is already associated with an element of this collection"},
      {"before and after", [&] { c.Add("x", "", 1L, 2L); }, 5, "Invalid procedure call or argument"},
      {"before a missing place", [&] { c.Add("x", "", 9L); }, 9, "Subscript out of range"},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.what);
    std::string text;
    EXPECT_EQ(Raised(k.call, &text), k.number);
    EXPECT_EQ(text, k.text);
  }
  EXPECT_EQ(c.Count(), 4);  // nothing half-added
  // The key is found whatever its case, leaving "acd"; the places then close up, so place 1 is "a"
  // and "cd" remains.
  c.Remove("keyB");
  c.Remove(1L);
  EXPECT_EQ(Joined(c), "cd");
  c.Add("b2", "keyb");  // the removed key is free again
  EXPECT_EQ(c.Item("KeyB"), "b2");
}

TEST(ErrTest, RaiseClearAndTheReporter) {
  // Raise with just a number takes its Source from this title and its Description from the
  // built-in text.
  App().Title = "Vlr81470App";
  EXPECT_EQ(Raised([] { Err().Raise(438); }), 438);
  EXPECT_EQ(Err().Description, "Object doesn't support this property or method");
  EXPECT_EQ(Err().Source, "Vlr81470App");
  // The returned number is ignored here, since the point is what stays in Err after the exception
  // has been caught.
  Raised([] { Err().Raise(vbObjectError + 513, "Waveform", "Bad segment", "Vlr81470App.hlp", 2); });
  EXPECT_EQ(Err().Number, vbObjectError + 513);
  EXPECT_EQ(Err().Source, "Waveform");
  EXPECT_EQ(Err().HelpContext, 2);
  Err().LastDllError = 5;
  Err().Clear();
  EXPECT_EQ(Err().Number, 0);
  EXPECT_EQ(Err().Description, "");
  EXPECT_EQ(Err().LastDllError, 5u);  // Clear leaves the last DLL error

  std::vector<ErrObject> seen;
  auto old = SetErrorReporter([&](const ErrObject& e) { seen.push_back(e); });
  EXPECT_TRUE(RunReportingErrors([] {}));
  EXPECT_FALSE(RunReportingErrors([] { RaiseError(vbErrFileNotFound, "File.Open()"); }));
  // The old reporter returns before the ASSERT below, which would leave the test early and keep a
  // lambda that refers to the dead vector.
  SetErrorReporter(old);
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].Number, 53);
  EXPECT_EQ(seen[0].Description, "File not found");
  EXPECT_EQ(seen[0].Source, "File.Open()");
  EXPECT_EQ(Err().Number, 53);  // the error stays in Err for the handler
}

TEST(TimeTest, UserFormsAndMidnightSeconds) {
  const float t = Timer();
  EXPECT_GE(t, 0.0f);
  // Seconds since midnight stay under 24 x 3600 = 86400.
  EXPECT_LT(t, 86400.0f);
  // The default user settings: US English short date and long time.
  EXPECT_TRUE(std::regex_match(DateText(), std::regex(R"(\d{1,2}/\d{1,2}/\d{4})"))) << DateText();
  EXPECT_TRUE(std::regex_match(TimeText(), std::regex(R"(\d{1,2}:\d{2}:\d{2} [AP]M)"))) << TimeText();
  EXPECT_TRUE(std::regex_match(NowText(), std::regex(R"(\d{1,2}/\d{1,2}/\d{4} \d{1,2}:\d{2}:\d{2} [AP]M)")));
}

// Gives each test an empty folder of its own, with helpers to write and read raw bytes past the
// code under test. TearDown removes the folder with what is in it.
class Files : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("forms_files_" + std::to_string(getpid()));
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  std::string P(const std::string& name) const { return (dir_ / name).string(); }
  // The temporary stream closes at the end of the statement, so the bytes are on disk before the
  // next call. Binary mode keeps line ends as given.
  void Put(const std::string& name, const std::string& bytes) { std::ofstream(P(name), std::ios::binary) << bytes; }
  std::string Bytes(const std::string& name) {
    std::ifstream in(P(name), std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  fs::path dir_;
  FileSystemObject fso_;
};

TEST_F(Files, TextStreamsReadEveryLineEndAndWriteAnsiWithCrLf) {
  // CR LF, a lone LF and a lone CR each end one line; "four" ends with the file. Reading CR LF as
  // two ends would add an empty line.
  Put("in.txt", "one\r\ntwo\nthree\rfour");
  auto in = fso_.OpenTextFile(P("in.txt"));
  std::vector<std::string> lines;
  while (!in->AtEndOfStream()) lines.push_back(in->ReadLine());
  EXPECT_EQ(lines, (std::vector<std::string>{"one", "two", "three", "four"}));
  EXPECT_EQ(Raised([&] { in->ReadLine(); }), vbErrPastEnd);
  in->Close();

  auto out = fso_.CreateTextFile(P("out.txt"));
  out->WriteLine("5 \xE2\x82\xAC");  // the euro sign is 0x80 in the ANSI page
  out->Write("end");
  // Closed before the file is read back, so that nothing is still waiting in a buffer.
  out->Close();
  EXPECT_EQ(Bytes("out.txt"), "5 \x80\r\nend");
  auto add = fso_.OpenTextFile(P("out.txt"), ForAppending);
  add->WriteLine("!");
  add->Close();
  // Appending starts right after "end", with no line end between. ReadAll keeps CR LF, which
  // ReadLine strips, and turns the single byte 0x80 back into the three UTF-8 bytes of the euro
  // sign.
  EXPECT_EQ(fso_.OpenTextFile(P("out.txt"))->ReadAll(), "5 \xE2\x82\xAC\r\nend!\r\n");
}

TEST_F(Files, HelpersAndTheirErrors) {
  Put("a.wvf", "12345");
  // The capital extension is deliberate: Dir and Kill below must match "*.wvf" whatever the case.
  Put("b.WVF", "1");
  Put("c.csv", "");
  fs::create_directory(dir_ / "sub");
  EXPECT_TRUE(fso_.FileExists(P("a.wvf")));
  EXPECT_FALSE(fso_.FileExists(P("sub")));
  EXPECT_TRUE(fso_.FolderExists(P("sub")));
  EXPECT_FALSE(fso_.FolderExists(P("a.wvf")));
  EXPECT_EQ(FileLen(P("a.wvf")), 5);

  // A pattern starts a search and the calls without one continue it, so these lines depend on
  // their order. Names come back without their folder, and "" marks the end.
  EXPECT_EQ(Dir(P("*.wvf")), "a.wvf");
  EXPECT_EQ(Dir(), "b.WVF");
  EXPECT_EQ(Dir(), "");
  EXPECT_EQ(Dir(P("*.txt")), "");

  fso_.CopyFile(P("a.wvf"), P("sub"));  // into a folder: same name
  EXPECT_EQ(Bytes("sub/a.wvf"), "12345");
  // Five bytes are replaced by one; the result "1" shows that no tail of the old file is left.
  fso_.CopyFile(P("b.WVF"), P("sub/a.wvf"), true);
  EXPECT_EQ(Bytes("sub/a.wvf"), "1");

  // The cases use sub/a.wvf from the copies above. A missing file gives 53, while a missing folder
  // on the way to the target gives 76.
  struct Case {
    const char* what;
    std::function<void()> call;
    LONG number;
  } cases[] = {
      {"copy over without overwrite", [&] { fso_.CopyFile(P("a.wvf"), P("sub/a.wvf"), false); }, 58},
      {"copy a missing file", [&] { fso_.CopyFile(P("none"), P("x")); }, 53},
      {"copy into a missing folder", [&] { fso_.CopyFile(P("a.wvf"), P("no/x")); }, 76},
      {"read a missing file", [&] { fso_.OpenTextFile(P("none")); }, 53},
      {"create over without overwrite", [&] { fso_.CreateTextFile(P("a.wvf"), false); }, 58},
      {"length of a missing file", [&] { FileLen(P("none")); }, 53},
      {"kill nothing", [&] { Kill(P("*.bak")); }, 53},
      {"make an existing folder", [&] { MkDir(P("sub")); }, 75},
      {"make in a missing folder", [&] { MkDir(P("no/sub")); }, 76},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Raised(c.call), c.number);
  }
  Kill(P("*.wvf"));
  EXPECT_FALSE(fso_.FileExists(P("a.wvf")));
  EXPECT_FALSE(fso_.FileExists(P("b.WVF")));
  EXPECT_TRUE(fso_.FileExists(P("c.csv")));
  MkDir(P("new"));
  EXPECT_TRUE(fso_.FolderExists(P("new")));
}

TEST(ShellTest, OpensOnlyDocumentsAndWebAddresses) {
  const fs::path doc = fs::temp_directory_path() / ("forms_doc_" + std::to_string(getpid()) + ".pdf");
  std::ofstream(doc) << "x";
  std::vector<std::string> opened;
  // Stands in for the desktop, so nothing really opens. Returning true reports success, which
  // ShellExecuteA turns into 42.
  auto old = SetUrlOpener([&](const std::string& url) {
    opened.push_back(url);
    return true;
  });
  // The two missing documents differ: /no/such lacks the folder and gives SE_ERR_PNF, while the
  // .gone name lacks just the file and gives SE_ERR_FNF.
  struct Case {
    const char* verb;
    std::string file;
    intptr_t code;        // > 32 for success
    std::string opened;   // what the desktop got, "" for nothing
  } cases[] = {
      {"open", "http://www.example.com/arb", 42, "http://www.example.com/arb"},
      {nullptr, "https://www.example.com/a?b=1", 42, "https://www.example.com/a?b=1"},
      {"open", "mailto:support@example.com", 42, "mailto:support@example.com"},
      {"open", doc.string(), 42, "file://" + doc.string()},
      {"open", "/no/such/doc.pdf", SE_ERR_PNF, ""},
      {"open", doc.string() + ".gone", SE_ERR_FNF, ""},
      {"open", "ftp://example.com/x", SE_ERR_NOASSOC, ""},
      {"open", "javascript:alert(1)", SE_ERR_NOASSOC, ""},
      {"print", "http://www.example.com", SE_ERR_NOASSOC, ""},
      {"open", "", SE_ERR_FNF, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    opened.clear();
    // The parameters never reach anything: there is no command line.
    const auto r = ShellExecuteA(nullptr, c.verb, c.file.c_str(), "TARGET=_blank; rm -rf /", "0", SW_HIDE);
    EXPECT_EQ(reinterpret_cast<intptr_t>(r), c.code);
    EXPECT_EQ(opened, c.opened.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.opened});
  }
  // The opener captures a local vector by reference, so it must not stay installed after the test.
  SetUrlOpener(old);
  fs::remove(doc);
}

// The program gets its arguments as they are: a file name full of shell syntax reaches cp whole.
TEST(ShellTest, RunProgramStartsAnExecutableByItsArgumentVector) {
  const fs::path dir = fs::temp_directory_path() / ("forms_run_" + std::to_string(getpid()));
  fs::create_directories(dir);
  // A legal file name made of characters a shell would act on: spaces, a semicolon, $( ) and
  // backquotes.
  const fs::path in = dir / "in; echo no $(id) `id`";
  std::ofstream(in) << "argv";
  const fs::path out = dir / "out";
  // RunProgram gives back no process to wait for, so cp writes into a pipe and the test waits on
  // that instead.
  ASSERT_EQ(::mkfifo(out.c_str(), 0600), 0);
  // With O_NONBLOCK the read end opens without waiting for a writer. It has to be open before cp
  // starts, as cp's own open would otherwise block for want of a reader.
  const int fd = ::open(out.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(fd, 0);
  ASSERT_TRUE(RunProgram({"/bin/cp", in.string(), out.string()}));
  pollfd p{fd, POLLIN, 0};
  ASSERT_EQ(::poll(&p, 1, 20000), 1) << "cp never wrote";
  // Sixteen zeroed bytes leave a terminator after the four that are read, which EXPECT_STREQ
  // needs.
  char text[16] = {};
  EXPECT_EQ(::read(fd, text, sizeof text), 4);
  EXPECT_STREQ(text, "argv");
  ::close(fd);
  // Only an absolute path of an executable starts.
  EXPECT_FALSE(RunProgram({}));
  EXPECT_FALSE(RunProgram({"cp", in.string(), out.string()}));
  // An absolute path to a file that exists, but one written as plain data without execute
  // permission.
  EXPECT_FALSE(RunProgram({in.string()}));
  EXPECT_FALSE(RunProgram({(dir / "missing").string()}));
  fs::remove_all(dir);
}

// Returns the helper's exit code: 1 when it found an earlier instance, 0 when it was the first. A
// start that fails or a run past 20 seconds gives -1, and a crash gives -2, so neither passes for
// an answer.
int RunSecondInstance(const std::string& title) {
  QProcess p;
  p.start(QString::fromUtf8(VLR_FORMS_HELPER), {QString::fromStdString(title)});
  if (!p.waitForFinished(20000)) return -1;
  return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -2;
}

TEST(AppTest, PreviousInstanceActivatesTheRunningOne) {
  EXPECT_FALSE(App().EXEName.empty());
  EXPECT_TRUE(fs::is_directory(App().Path));
  // The title identifies the instance, so the process id keeps other test runs from being taken
  // for this one.
  App().Title = "FormsPrev" + std::to_string(getpid());
  int activations = 0;
  // This process must become the first instance before a helper starts; the callback counts later
  // ones that announce themselves.
  ASSERT_FALSE(CheckPrevInstance([&] { ++activations; }));
  EXPECT_FALSE(App().PrevInstance);
  EXPECT_EQ(RunSecondInstance(App().Title), 1);  // it saw us
  // The helper has already exited, but its message is delivered through this process's event loop,
  // so events are pumped for up to ten seconds.
  QElapsedTimer waited;
  waited.start();
  while (activations == 0 && waited.elapsed() < 10000) DoEvents();
  EXPECT_EQ(activations, 1);
  // Another title is nobody's: that instance is the first.
  EXPECT_EQ(RunSecondInstance(App().Title + "Other"), 0);
  // Gives the title up while this process still runs, so the next helper with the same title finds
  // nobody.
  ReleaseInstance();
  EXPECT_EQ(RunSecondInstance(App().Title), 0);  // gone with us
}

}  // namespace
