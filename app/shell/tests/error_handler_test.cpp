// The error reporter: the box of each kind with its exact text, the Help-button message, the
// reporter's own failure, and the call-stack log it appends when logging is on.
#include "error_handler.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "modal.h"
#include "runtime.h"

namespace fs = std::filesystem;

namespace {

// SetUp puts this title into the application object, and the box tests expect it back as the
// caption.
constexpr const char* kTitle = "Velorin Ferrowave Waveform Editor";

// mkdtemp writes the chosen name over the six X's, so the template has to be a writable local
// array, and the return value copies it out before the array goes away. A failure comes back as an
// empty string, which SetUp turns into a fatal failure.
std::string MakeTempDir() {
  char tmpl[] = "/tmp/vlr-app-shell-XXXXXX";
  const char* dir = mkdtemp(tmpl);
  return dir ? dir : "";
}

// The file is opened in binary so that the CR LF pairs arrive as written. For "a\r\nb\r\n" the
// loop takes "a" at 0 to 1, moves start to 3, takes "b" and ends with start at 6, the text's
// length. A file that can't be opened gives no lines, so callers check the count before they
// index.
std::vector<std::string> ReadLines(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream all;
  all << in.rdbuf();
  const std::string text = all.str();
  std::vector<std::string> lines;
  size_t start = 0;
  // Every line of the log ends with CR LF.
  for (size_t end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2)
    lines.push_back(text.substr(start, end - start));
  // With "a\r\nb" start would stop at 3 while the size is 4. The check isn't fatal, so the
  // complete lines are still returned to the caller.
  EXPECT_EQ(start, text.size()) << "text after the last CR LF in " << path;
  return lines;
}

// A reporter working in a folder of its own, with a home folder of its own and every message
// box answered and kept.
class ErrorHandlerTest : public ::testing::Test {
 protected:
  // The order matters: the working folder and HOME are switched before the reporter exists,
  // because it writes its log to the current folder or, failing that, to the user's folder.
  // Whatever is replaced here is kept so that TearDown can put it back.
  void SetUp() override {
    work_ = MakeTempDir();
    home_ = MakeTempDir();
    ASSERT_FALSE(work_.empty());
    ASSERT_FALSE(home_.empty());
    previousDir_ = fs::current_path();
    fs::current_path(work_);
    // getenv gives null when HOME isn't set, and a std::string can't be built from null.
    // previousHome_ then stays empty, which tells TearDown to unset the variable.
    if (const char* h = std::getenv("HOME")) previousHome_ = h;
    setenv("HOME", home_.c_str(), 1);
    vlr::forms::App().Title = kTitle;
    answerer_ = std::make_shared<vlr::win::RecordingAnswerer>();
    previousAnswerer_ = vlr::win::SetModalAnswerer(answerer_);
    handler_ = std::make_unique<CErrorHandler>();
    // The loader makes the text predictable from the id: message 1008 reads "Text 1008" in the
    // boxes.
    handler_->SetStringLoader([](LONG id) { return "Text " + std::to_string(id); });
    // Logging starts on in a new reporter. It is turned off here so that a test about boxes leaves
    // no file, and the log tests turn it on themselves.
    handler_->SetSaveLogToFile(false);
    Pending(13, "Type mismatch", "Vlr81470App");
  }
  void TearDown() override {
    // The reporter goes first because its end writes the log once more when logging is on. That
    // write must still fall in the temporary folders, not in the folder the tests were started
    // from.
    handler_.reset();
    vlr::win::SetModalAnswerer(previousAnswerer_);
    // The process steps out of work_ before the folder is removed, otherwise the next test would
    // start in a folder that no longer exists.
    fs::current_path(previousDir_);
    if (previousHome_.empty())
      unsetenv("HOME");
    else
      setenv("HOME", previousHome_.c_str(), 1);
    // The error_code overloads keep a failed removal from throwing out of TearDown.
    std::error_code ec;
    fs::remove_all(work_, ec);
    fs::remove_all(home_, ec);
  }
  // Fills the global error object that the reporter reads its details from. Number 13 with "Type
  // mismatch" becomes the line "13,Type mismatch", and the source becomes the "Error Source; "
  // line. Clear comes first so that nothing of an earlier error stays behind.
  static void Pending(LONG number, const std::string& description, const std::string& source) {
    vlr::forms::Err().Clear();
    vlr::forms::Err().Number = number;
    vlr::forms::Err().Description = description;
    vlr::forms::Err().Source = source;
  }
  // Asks the reporter for its name at each call, so it follows SetLogFileName. It needs a live
  // handler_, and it names the right file while the current folder is work_.
  fs::path LogPath() const { return fs::path(work_) / handler_->LogFileName(); }

  std::string work_, home_, previousHome_;
  fs::path previousDir_;
  std::shared_ptr<vlr::win::RecordingAnswerer> answerer_;
  std::shared_ptr<vlr::win::ModalAnswerer> previousAnswerer_;
  std::unique_ptr<CErrorHandler> handler_;
};

// Uses a reporter of its own, since the fixture has already changed the logging switch and the
// loader of handler_.
TEST_F(ErrorHandlerTest, StartsWithItsDefaults) {
  CErrorHandler fresh;
  EXPECT_EQ(fresh.StackSize(), 50);
  EXPECT_TRUE(fresh.SaveLogToFile());
  EXPECT_EQ(fresh.LogFileName(), "VlrError.log");
  EXPECT_EQ(fresh.HelpFileName(), "HelpMeQuorla.hlp");
  fresh.SetSaveLogToFile(false);  // nothing to write at its end
}

// Each row pairs a kind and a message id with the whole expected text. Id 1008 adds its text and
// two CR LF; ids 0 and -1 add nothing, though kMessage still shows an empty box. In
// kMessageAndDetails two more CR LF come before the details and one after, so with id -1 the text
// begins with two blank lines. Kinds 6 and -1 are outside the known ones and show no box.
TEST_F(ErrorHandlerTest, EachKindShowsItsTextInACriticalBox) {
  handler_->SetHelpFileName("Vlr81470App.hlp>Second");
  const std::string details = "Error in Math.Clip()\r\n13,Type mismatch\r\nError Source; Vlr81470App";
  struct Case {
    LONG kind;
    LONG message;
    bool shown;
    std::string text;
  } cases[] = {
      {kMessage, 1008, true, "Text 1008\r\n\r\n"},
      {kMessage, 0, true, ""},
      {kMessage, -1, true, ""},
      {kMessageAndDetails, 1008, true, "Text 1008\r\n\r\n\r\n\r\n" + details + "\r\n"},
      {kMessageAndDetails, -1, true, "\r\n\r\n" + details + "\r\n"},
      {kDetails, 1008, true, details},
      {kDetailsAndExtra, -1, true, details + "\r\nLimit is 15"},
      {kExtraOnly, 1008, true, "Limit is 15"},
      {kLogOnly, 1008, false, ""},
      {6, 1008, false, ""},
      {-1, -1, false, ""},
  };
  for (const Case& c : cases) {
    answerer_->boxes.clear();
    handler_->HandleError("Math.Clip()", c.kind, c.message, "Limit is 15");
    ASSERT_EQ(answerer_->boxes.size(), c.shown ? 1u : 0u) << "kind " << c.kind << " id " << c.message;
    // Without a box there is no boxes[0] to read.
    if (!c.shown) continue;
    const vlr::win::MessageBoxRequest& box = answerer_->boxes[0];
    EXPECT_EQ(box.text, c.text) << "kind " << c.kind << " id " << c.message;
    EXPECT_EQ(box.caption, kTitle);
    EXPECT_EQ(box.style & MB_ICONMASK, MB_ICONERROR);
    EXPECT_EQ(box.buttons(), std::vector<int>({IDOK}));
    EXPECT_EQ(box.help_file, "Vlr81470App.hlp>Second");
    // The help file and context 1 travel with the box although it has no Help button, which the
    // last check confirms.
    EXPECT_EQ(box.help_context, 1u);
    EXPECT_FALSE(box.has_help());
  }
}

TEST_F(ErrorHandlerTest, MessageHundredElevenShowsOnlyItsTextWithHelpWhateverTheKind) {
  // The kinds include kLogOnly, which shows no box for other ids, and 9, which is no known kind.
  // The text "extra" is passed to show that it is left out. Each element is made a LONG so that
  // the braced list has a single type.
  for (LONG kind : {LONG{kLogOnly}, LONG{kMessageAndDetails}, LONG{kExtraOnly}, LONG{9}}) {
    answerer_->boxes.clear();
    handler_->HandleError("File.Open", kind, kHelpMessageId, "extra");
    ASSERT_EQ(answerer_->boxes.size(), 1u) << kind;
    const vlr::win::MessageBoxRequest& box = answerer_->boxes[0];
    EXPECT_EQ(box.text, "Text 111\r\n\r\n");
    EXPECT_EQ(box.caption, kTitle);
    EXPECT_EQ(box.style & MB_ICONMASK, MB_ICONERROR);
    EXPECT_EQ(box.buttons(), std::vector<int>({IDOK}));
    EXPECT_TRUE(box.has_help());
  }
}

// The kind asks for the message text, so the reporter has to call the loader and fails there: once
// because the loader raises error 438, once because there is no loader. The box then shows the
// description of that new failure instead of the pending "Type mismatch".
TEST_F(ErrorHandlerTest, AFailureInsideTheReporterEndsInItsOwnBox) {
  struct Case {
    const char* what;
    ResourceStringLoader loader;
    std::string text;
  } cases[] = {
      {"the resource has no such text",
       [](LONG) -> std::string {
         vlr::forms::Err().Raise(438, "VlrLocaleUS", "Can't Find Resource String");
       },
       "Error Handler failed\r\nCan't Find Resource String"},
      {"no resource at all", nullptr, "Error Handler failed\r\nObject variable or With block variable not set"},
  };
  for (const Case& c : cases) {
    answerer_->boxes.clear();
    handler_->SetStringLoader(c.loader);
    handler_->HandleError("View.Zoom", kMessageAndDetails, 4000);
    ASSERT_EQ(answerer_->boxes.size(), 1u) << c.what;
    const vlr::win::MessageBoxRequest& box = answerer_->boxes[0];
    EXPECT_EQ(box.text, c.text) << c.what;
    EXPECT_EQ(box.caption, kTitle);
    // The full style is compared here, not just the icon bits: this box is a bare OK box without
    // the error icon.
    EXPECT_EQ(box.style, MB_OK) << c.what;
  }
}

// The eleven lines are two blocks: a header, two names and three detail lines, then a header, one
// name and three detail lines. Names are numbered by their distance from the newest, so "X" keeps
// place 2 although it isn't written, and the first block goes from 3 straight to 1.
TEST_F(ErrorHandlerTest, EveryReportAppendsABlockHeadedByItsOwnStackLine) {
  handler_->SetSaveLogToFile(true);
  handler_->SetLogFileName("Vlr81470App.log");
  handler_->AddToStack("frmMain.Load");
  handler_->AddToStack("X");  // recorded, never written
  handler_->AddToStack("SetLocaleID");
  handler_->HandleError("Tools.Load()", kLogOnly, -1);
  handler_->AddToStack("frmFilter.cmdOK_Click");
  Pending(5, "Invalid procedure call or argument", "VlrWaveMgr");
  handler_->HandleError("Math.Filter()", 7, -1);  // no box, still logged
  EXPECT_TRUE(answerer_->boxes.empty());

  // The details hold CR LF themselves, so each report ends in three lines.
  const std::vector<std::string> lines = ReadLines(LogPath());
  ASSERT_EQ(lines.size(), 11u);
  // The time is matched by shape because it changes with each run: month and day may have one
  // digit, two spaces separate date and time, and the hour has an AM or PM mark.
  const std::regex header(R"(New stack, Vlr81470App, \d{1,2}/\d{1,2}/\d{4}  \d{1,2}:\d{2}:\d{2} [AP]M)");
  EXPECT_TRUE(std::regex_match(lines[0], header)) << lines[0];
  EXPECT_EQ(lines[1], "3: frmMain.Load");
  EXPECT_EQ(lines[2], "1: SetLocaleID");
  EXPECT_EQ(lines[3], "Error in procedure Tools.Load(), Error in Tools.Load()");
  EXPECT_EQ(lines[4], "13,Type mismatch");
  EXPECT_EQ(lines[5], "Error Source; Vlr81470App");
  // The stack was cleared by the first write: only the name added since is in the second block.
  EXPECT_TRUE(std::regex_match(lines[6], header)) << lines[6];
  EXPECT_EQ(lines[7], "1: frmFilter.cmdOK_Click");
  EXPECT_EQ(lines[8], "Error in procedure Math.Filter(), Error in Math.Filter()");
  EXPECT_EQ(lines[9], "5,Invalid procedure call or argument");
  EXPECT_EQ(lines[10], "Error Source; VlrWaveMgr");
}

// Looks at the end of the file as raw text, so the order of stack line, details and extra text is
// checked together with the closing CR LF.
TEST_F(ErrorHandlerTest, DetailsOfTheLoggedErrorFollowTheStack) {
  handler_->SetSaveLogToFile(true);
  handler_->HandleError("Edit.Paste()", kDetailsAndExtra, -1, "extra words");
  std::ifstream in(LogPath(), std::ios::binary);
  std::stringstream all;
  all << in.rdbuf();
  const std::string text = all.str();
  const std::string tail =
      "Error in procedure Edit.Paste(), Error in Edit.Paste()\r\n13,Type mismatch\r\n"
      "Error Source; Vlr81470App\r\nextra words\r\n";
  // If the log were shorter than the tail, the unsigned subtraction below would wrap and substr
  // would throw.
  ASSERT_GE(text.size(), tail.size());
  EXPECT_EQ(text.substr(text.size() - tail.size()), tail);
  EXPECT_EQ(answerer_->boxes.size(), 1u);
}

TEST_F(ErrorHandlerTest, WithLoggingOffNothingIsRecordedOrWritten) {
  handler_->AddToStack("frmMain.Load");
  handler_->HandleError("Tools.Load()", kLogOnly, -1);
  EXPECT_FALSE(fs::exists(LogPath()));
  // Switched on later, the log shows nothing of what was added while it was off.
  handler_->SetSaveLogToFile(true);
  handler_->HandleError("Tools.Load()", kLogOnly, -1);
  const std::vector<std::string> lines = ReadLines(LogPath());
  // Four lines are the header and the three detail lines, so there is no room for an entry from
  // the stack.
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[1], "Error in procedure Tools.Load(), Error in Tools.Load()");
}

// Five names go in, size 3 keeps c3, d4 and e5, and sizes 0 and -4 are ignored. Back at size 5
// there are two free places, so f6 pushes nothing out. The log then has a header, four names and
// three detail lines, eight in all.
TEST_F(ErrorHandlerTest, StackSizeKeepsTheNewestEntriesThatFit) {
  handler_->SetSaveLogToFile(true);
  for (const char* name : {"a1", "b2", "c3", "d4", "e5"}) handler_->AddToStack(name);
  struct Case {
    LONG size;
    LONG expectedSize;
  } cases[] = {{3, 3}, {0, 3}, {-4, 3}, {5, 5}};
  for (const Case& c : cases) {
    handler_->SetStackSize(c.size);
    EXPECT_EQ(handler_->StackSize(), c.expectedSize) << c.size;
  }
  // Shrunk to 3 the oldest two went; grown back to 5 the new places are empty.
  handler_->AddToStack("f6");
  handler_->HandleError("Window.Tile", kLogOnly, -1);
  const std::vector<std::string> lines = ReadLines(LogPath());
  ASSERT_EQ(lines.size(), 8u);
  EXPECT_EQ(lines[1], "4: c3");
  EXPECT_EQ(lines[2], "3: d4");
  EXPECT_EQ(lines[3], "2: e5");
  EXPECT_EQ(lines[4], "1: f6");
}

// One name more than the default size of 50 pushes out proc1. The count is one header, 50 names
// and three detail lines, 54 in all, which puts the newest name at index 50.
TEST_F(ErrorHandlerTest, ARingOfFiftyDropsTheOldest) {
  handler_->SetSaveLogToFile(true);
  for (int i = 1; i <= 51; ++i) handler_->AddToStack("proc" + std::to_string(i));
  handler_->HandleError("Help.About", kLogOnly, -1);
  const std::vector<std::string> lines = ReadLines(LogPath());
  ASSERT_EQ(lines.size(), 54u);
  EXPECT_EQ(lines[1], "50: proc2");
  EXPECT_EQ(lines[50], "1: proc51");
}

TEST_F(ErrorHandlerTest, ALogWithoutItsFolderGoesToTheUsersFolder) {
  handler_->SetSaveLogToFile(true);
  handler_->SetLogFileName("Vlr81470App.log");
  const fs::path gone = fs::path(work_) / "gone";
  fs::create_directory(gone);
  fs::current_path(gone);
  // Linux lets a process remove the empty folder it stands in. From then on no file can be created
  // under a relative name, which forces the reporter to use HOME.
  fs::remove(gone);
  handler_->HandleError("File.Save()", kDetails, -1);
  // Back to a folder that exists before anything else depends on the current path.
  fs::current_path(work_);
  EXPECT_EQ(answerer_->boxes.size(), 1u);
  const std::vector<std::string> lines = ReadLines(fs::path(home_) / "Vlr81470App.log");
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[1], "Error in procedure File.Save(), Error in File.Save()");
}

// The process stands in "inner" so that "../escape.log" would land in work_, where it can be seen.
// On Linux a backslash is an ordinary character, so "..\\back.log" would become a file inside
// "inner". The empty home folder shows that a refused name isn't sent to the fallback place
// either.
TEST_F(ErrorHandlerTest, ALogNameWithAFolderInItIsRefused) {
  handler_->SetSaveLogToFile(true);
  fs::create_directory(fs::path(work_) / "sub");
  fs::create_directory(fs::path(work_) / "inner");
  fs::current_path(fs::path(work_) / "inner");
  for (const char* name : {"../escape.log", "sub/inner.log", "..\\back.log", "/tmp", ".."}) {
    answerer_->boxes.clear();
    handler_->SetLogFileName(name);
    handler_->HandleError("File.Save()", kDetails, -1);
    // The report itself still reaches the user.
    EXPECT_EQ(answerer_->boxes.size(), 1u) << name;
  }
  fs::current_path(work_);
  EXPECT_FALSE(fs::exists(fs::path(work_) / "escape.log"));
  EXPECT_FALSE(fs::exists(fs::path(work_) / "sub" / "inner.log"));
  EXPECT_TRUE(fs::is_empty(fs::path(work_) / "inner"));
  EXPECT_TRUE(fs::is_empty(home_));
}

TEST_F(ErrorHandlerTest, ALogThatCannotBeWrittenDoesNotStopTheReport) {
  handler_->SetSaveLogToFile(true);
  handler_->SetLogFileName("Vlr81470App.log");
  // LogPath is asked after the name is set, so the folder takes exactly the place where the log
  // would be opened.
  fs::create_directory(LogPath());  // a folder where the file should be
  handler_->AddToStack("frmMain.Load");
  handler_->HandleError("File.Save()", kExtraOnly, -1, "the extra text");
  ASSERT_EQ(answerer_->boxes.size(), 1u);
  EXPECT_EQ(answerer_->boxes[0].text, "the extra text");
  EXPECT_TRUE(fs::is_directory(LogPath()));
}

TEST_F(ErrorHandlerTest, TheEndOfTheReporterWritesTheLogOnceMore) {
  handler_->SetSaveLogToFile(true);
  handler_->AddToStack("Application.Terminate");
  // The path is taken while the reporter still exists, since LogPath asks it for the name.
  const fs::path log = LogPath();
  handler_.reset();
  const std::vector<std::string> lines = ReadLines(log);
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[1], "1: Application.Terminate");
  // The closing block has no error details, although the fixture's error 13 is still pending: it
  // consists of the header, the one name and this line.
  EXPECT_EQ(lines[2], "Error in procedure End of Program");
}

}  // namespace
