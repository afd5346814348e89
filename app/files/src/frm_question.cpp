/*
 * Asks a question with four buttons and keeps the answer for the caller. SetQuestion loads the
 * form and sets the text; a button's Click runs Answer, which stores its status and hides the
 * form, and ExitStatus then returns it. The form must stay loaded in between, since Form_Load sets
 * the status back to kLoaded.
 */
#include "frm_question.h"

#include "file_host.h"
#include "runtime.h"

using namespace vlr::forms;

frmQuestion::frmQuestion(FileHost& host) : Form("frmQuestion", Style::Dialog), host_(host) {}

void frmQuestion::Design(QWidget* client) {
  SetBorderStyle(vbFixedDialog);
  SetStartUpPosition(vbStartUpOwner);
  SetCaption(App().Title);
  client->resize(TwipsToPixels(5010), TwipsToPixels(1590));
  lblSaveDoc = new Label(client, "lblSaveDoc");
  lblSaveDoc->SetAutoSize(true);
  lblSaveDoc->Move(120, 240, 4770, 255);
  struct Button {
    CommandButton*& control;
    const char* name;
    const char* caption;
    const char* tag;
    int left;
    SHORT status;
  };
  const Button buttons[] = {
      {cmdYes, "cmdYes", "Yes", "1141", 120, kYes},
      {cmdNo, "cmdNo", "No", "1142", 1320, kNo},
      {cmdNoToAll, "cmdNoToAll", "No To All", "1143", 2520, kNoToAll},
      {cmdCancel, "cmdCancel", "&Cancel", "1047", 3720, kCancel},
  };
  for (const Button& b : buttons) {
    b.control = new CommandButton(client, b.name);
    b.control->SetCaption(b.caption);
    b.control->SetTag(b.tag);
    b.control->Move(b.left, 840, 1095, 495);
    const SHORT status = b.status;
    b.control->Click = [this, status] { Answer(status); };
  }
  // Enter answers Yes and Escape answers Cancel.
  cmdYes->SetDefault(true);
  cmdCancel->SetCancel(true);
}

void frmQuestion::Form_Load() {
  exitStatus_ = kLoaded;
  // The captions keep their English texts when the language cannot be had.
  try {
    host_.LocalizeForm(*this);
  } catch (const ErrorRaised&) {
  }
  // Comes after LocalizeForm, so the title is the application's whatever that call did to the
  // caption.
  SetCaption(App().Title);
}

void frmQuestion::SetQuestion(const std::string& question) {
  Load();
  lblSaveDoc->SetCaption(question);
}

SHORT frmQuestion::ExitStatus() {
  if (!Loaded()) Load();
  return exitStatus_;
}

void frmQuestion::Answer(SHORT status) {
  exitStatus_ = status;
  Hide();
}
