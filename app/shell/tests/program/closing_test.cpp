// Closing the program with a changed document asks to save; Cancel keeps the program and the
// document, No lets both go. The question window is left as a picture in the artefacts.
#include <QDir>
#include <QMainWindow>
#include <QTest>
#include <QToolButton>

#include "common_controls.h"
#include "frm_question.h"
#include "program_fixture.h"
#include "standard_controls.h"

using namespace program_test;

namespace {

// Answers the save question with a button, after keeping a picture of it.
vlr::forms::ScriptedDialogAnswerer::Step Press(const char* button, std::string* question) {
  return [button, question](vlr::win::ModalRequest& r) -> LONG_PTR {
    EXPECT_EQ(r.kind, vlr::win::ModalKind::Form);
    auto& form = static_cast<vlr::forms::FormRequest&>(r).form;
    EXPECT_EQ(form.Name(), "frmQuestion");
    auto& q = dynamic_cast<frmQuestion&>(form);
    *question = q.lblSaveDoc->Caption();
    const QString folder = VLR_APP_ARTEFACTS;
    QDir().mkpath(folder);
    form.Window()->grab().save(QDir(folder).filePath("editor_save_question.png"));
    QTest::mouseClick(form.Controls()(button).widget(), Qt::LeftButton);
    return IDOK;
  };
}

}  // namespace

TEST_F(ProgramTest, ClosingWithAChangedDocumentAsksToSaveAndCancelKeepsEverything) {
  CApplication& app = Start();
  Main().DocumentBar()->Buttons()("Sine").widget()->click();
  ASSERT_EQ(Active().WaveformLength(), 2000);
  EXPECT_TRUE(Active().IsDirty());

  std::string question;
  answerer_->Then(Press("cmdCancel", &question));
  EXPECT_FALSE(Main().Window()->close());
  EXPECT_EQ(question, "Save Changes to  Waveform?");
  EXPECT_TRUE(Main().Loaded());
  ASSERT_EQ(app.DocumentWindows().size(), 1u);
  EXPECT_EQ(Active().WaveformLength(), 2000);

  // No: the windows go and the exit releases the Application object once the close is done.
  answerer_->Then(Press("cmdNo", &question));
  Main().Window()->close();
  VlrPumpMessages();
  QCoreApplication::sendPostedEvents();
  EXPECT_EQ(TheApplication(), nullptr);
}
