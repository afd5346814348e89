// The control's error reporter: the message box of each kind, the Help-button message, its own
// failure, and the log it appends when switched on.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "error_handler.h"
#include "localization.h"
#include "modal.h"
#include "runtime.h"
#include "thread_state.h"

namespace {

// Each test starts with the same pending error, number 5 with description D and source S, and with
// the log switched off. Boxes go to the recording answerer, which keeps them for inspection.
class ErrorHandlerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(CoInitialize(nullptr), S_OK);
    answerer_ = std::make_shared<vlr::win::RecordingAnswerer>();
    previous_ = vlr::win::SetModalAnswerer(answerer_);
    CreateErrorHandler();
    handler_ = GetErrorHandler();
    handler_->SetSaveLogToFile(false);
    handler_->SetHelpFileName("/opt/help/Vlr81470Arb.hlp");
    Pending(5, "D", "S");
  }
  // The reference to the reporter goes first, so that it cannot outlive the thread states released
  // next. The old answerer is put back after that, and COM is closed last.
  void TearDown() override {
    handler_.reset();
    ReleaseAllThreadStates();
    vlr::win::SetModalAnswerer(previous_);
    CoUninitialize();
  }
  // Clears first, so that nothing of an earlier error stays in the parts not set here.
  static void Pending(LONG number, const std::string& description, const std::string& source) {
    vlr::forms::Err().Clear();
    vlr::forms::Err().Number = number;
    vlr::forms::Err().Description = description;
    vlr::forms::Err().Source = source;
  }
  std::shared_ptr<vlr::win::RecordingAnswerer> answerer_;
  std::shared_ptr<vlr::win::ModalAnswerer> previous_;
  std::shared_ptr<CErrorHandler> handler_;
};

TEST_F(ErrorHandlerTest, EachKindShowsItsTextInACriticalBoxWithHelp) {
  SetLocale(nullptr);  // the built-in US English texts
  // Built from the procedure name passed to HandleError and the pending error: Connect, then 5 and
  // D, then S.
  const std::string details = "Error in Connect\r\n5,  D\r\nError Source; S";
  // A message of -1 stands for no text: the box of the second row starts with the two line breaks
  // that would have followed it. The details kind leaves out these breaks and the closing one.
  struct Case {
    LONG kind;
    LONG message;
    bool shown;
    std::string text;
  } cases[] = {
      {kMessageAndDetails, 115, true, "No Connection has been established.\r\n\r\n\r\n\r\n" + details + "\r\n"},
      {kMessageAndDetails, -1, true, "\r\n\r\n" + details + "\r\n"},
      {kDetails, -1, true, details},
      {kMessage, 113, true, "Cannot connect to Address\r\n\r\n"},
      {kLogOnly, 115, false, ""},
  };
  for (const Case& c : cases) {
    // The answerer collects boxes across calls, so the list is emptied to let each row count its
    // own.
    answerer_->boxes.clear();
    handler_->HandleError("Connect", c.kind, c.message);
    // Has to stop the test on a mismatch, because the first box is read right after it.
    ASSERT_EQ(answerer_->boxes.size(), c.shown ? 1u : 0u) << c.kind;
    if (!c.shown) continue;
    const vlr::win::MessageBoxRequest& box = answerer_->boxes[0];
    EXPECT_EQ(box.text, c.text) << c.kind;
    EXPECT_EQ(box.caption, "Vlr81470Lib");
    // The style packs icon, buttons and help into one number, so the icon is compared under its
    // mask.
    EXPECT_EQ(box.style & MB_ICONMASK, MB_ICONERROR);
    EXPECT_EQ(box.buttons(), std::vector<int>({IDOK}));
    EXPECT_TRUE(box.has_help());
    EXPECT_EQ(box.help_file, "/opt/help/Vlr81470Arb.hlp");
    EXPECT_EQ(box.help_context, 1u);
  }
}

TEST_F(ErrorHandlerTest, MessageHundredElevenShowsTheHelpBoxWhateverTheKind) {
  SetLocale(nullptr);
  // Includes the log-only kind, which shows no box for other messages.
  for (LONG kind : {kLogOnly, kMessage, kDetails}) {
    answerer_->boxes.clear();
    handler_->HandleError("Anywhere", kind, IDS_HELP_MESSAGE);
    ASSERT_EQ(answerer_->boxes.size(), 1u) << kind;
    EXPECT_EQ(answerer_->boxes[0].text, "&Setups\r\n\r\n");
    EXPECT_TRUE(answerer_->boxes[0].has_help());
    EXPECT_EQ(answerer_->boxes[0].style & MB_ICONMASK, MB_ICONERROR);
  }
}

TEST_F(ErrorHandlerTest, WithoutALanguageAMessageEndsInErrorHandlerFailed) {
  // No locale was set in this test, so message 115 cannot be turned into text. The reporter shows
  // its own failure in a box without icon or help button.
  handler_->HandleError("Connect", kMessageAndDetails, 115);
  ASSERT_EQ(answerer_->boxes.size(), 1u);
  EXPECT_EQ(answerer_->boxes[0].text.rfind("Error Handler failed\r\n", 0), 0u) << answerer_->boxes[0].text;
  EXPECT_EQ(answerer_->boxes[0].style & MB_ICONMASK, 0u);
  EXPECT_FALSE(answerer_->boxes[0].has_help());
}

TEST_F(ErrorHandlerTest, TheLogGetsAHeaderAndTheReportSplitOverThreeLines) {
  const auto folder = std::filesystem::temp_directory_path() / ("genctl_log_" + std::to_string(::getpid()));
  std::filesystem::create_directories(folder);
  const auto previous = std::filesystem::current_path();
  // The log name is relative, so the working directory decides where the file goes. It is put back
  // before the checks, so a failed one cannot leave later tests in the wrong folder.
  std::filesystem::current_path(folder);
  handler_->SetLogFileName("Test.log");
  handler_->SetSaveLogToFile(true);
  handler_->HandleError("Connect", kLogOnly, -1);
  handler_->SetSaveLogToFile(false);
  std::filesystem::current_path(previous);

  // Binary mode keeps the carriage returns that the comparison below expects.
  std::ifstream in(folder / "Test.log", std::ios::binary);
  std::stringstream all;
  all << in.rdbuf();
  const std::string log = all.str();
  std::filesystem::remove_all(folder);
  EXPECT_TRUE(answerer_->boxes.empty());
  EXPECT_EQ(log.rfind("New stack, Vlr81470Control, ", 0), 0u) << log;
  // Skips the first line with its line break of two characters. Only the start of that line is
  // checked, not what follows the name.
  const size_t body = log.find("\r\n") + 2;
  EXPECT_EQ(log.substr(body), "Error in procedure Connect, Error in Connect\r\n5,  D\r\nError Source; S\r\n");
}

// A log that cannot be written is itself reported to the log: that report does not try the
// log again, so the reporter ends instead of recursing.
TEST_F(ErrorHandlerTest, AnUnwritableLogEndsTheReportWithoutRecursion) {
  const auto folder = std::filesystem::temp_directory_path() / ("genctl_nolog_" + std::to_string(::getpid()));
  std::filesystem::create_directories(folder);
  const auto previous = std::filesystem::current_path();
  std::filesystem::current_path(folder);
  // The log is not expected to create a missing folder, so opening this name fails and the
  // reporter's failure path runs.
  handler_->SetLogFileName("no such folder/Test.log");
  handler_->SetSaveLogToFile(true);
  handler_->HandleError("Connect", kLogOnly, -1);
  handler_->SetSaveLogToFile(false);
  std::filesystem::current_path(previous);
  // Neither the log nor its folder was made, and no box replaced the log entry.
  EXPECT_TRUE(std::filesystem::is_empty(folder));
  std::filesystem::remove_all(folder);
  EXPECT_TRUE(answerer_->boxes.empty());
}

TEST_F(ErrorHandlerTest, AReportWithNoReporterLeftMakesOne) {
  SetLocale(nullptr);
  // The fixture's own reference has to go as well, or the old reporter would live on beside the
  // new one.
  handler_.reset();
  ReleaseErrorHandler();
  ASSERT_FALSE(GetErrorHandler());
  ReportError("Query", kDetails, -1);
  EXPECT_EQ(answerer_->boxes.size(), 1u);
  // The reporter made for this report stays in place for later ones.
  EXPECT_TRUE(GetErrorHandler());
}

TEST_F(ErrorHandlerTest, AFailedResultBecomesThePendingErrorWithItsErrorInformation) {
  CComPtr<ICreateErrorInfo> create;
  ASSERT_EQ(CreateErrorInfo(&create), S_OK);
  create->SetDescription(const_cast<LPOLESTR>(u"Timed out"));
  create->SetSource(const_cast<LPOLESTR>(u"VlrIOUtils"));
  // Leaves the description and source on the thread, where SetPendingError picks them up. It has
  // to come before that call.
  SetErrorInfo(0, CComPtr<IErrorInfo>::from(create.get()));
  // The code does not fit a positive 32-bit signed number, hence the cast here and in the
  // comparison.
  SetPendingError(static_cast<HRESULT>(0x80040202));
  EXPECT_EQ(vlr::forms::Err().Number, static_cast<LONG>(0x80040202));
  EXPECT_EQ(vlr::forms::Err().Description, "Timed out");
  EXPECT_EQ(vlr::forms::Err().Source, "VlrIOUtils");
  // Errors of the control facility count by their own number.
  SetPendingError(ControlError(438));
  // 438 went in wrapped as a result code and comes out bare, while 0x80040202 above kept its full
  // value.
  EXPECT_EQ(vlr::forms::Err().Number, 438);
}

}  // namespace
