#pragma once
// frmQuestion: the save prompt with four answers. Its buttons hide it and leave their answer in
// ExitStatus; the form stays loaded for the next question.
#include "form.h"
#include "standard_controls.h"

class FileHost;

class frmQuestion : public vlr::forms::Form {
 public:
  // ExitStatus: 1 while no button has answered since the form was loaded.
  static constexpr SHORT kLoaded = 1;
  static constexpr SHORT kYes = 6;
  static constexpr SHORT kNo = 7;
  static constexpr SHORT kNoToAll = 5;
  static constexpr SHORT kCancel = 2;

  explicit frmQuestion(FileHost& host);

  void SetQuestion(const std::string& question);
  // Loads the form when it is not (a form closed by its close box answers 1 then).
  SHORT ExitStatus();

  vlr::forms::Label* lblSaveDoc = nullptr;
  vlr::forms::CommandButton* cmdYes = nullptr;
  vlr::forms::CommandButton* cmdNo = nullptr;
  vlr::forms::CommandButton* cmdNoToAll = nullptr;
  vlr::forms::CommandButton* cmdCancel = nullptr;

 protected:
  void Design(QWidget* client) override;
  void Form_Load() override;

 private:
  void Answer(SHORT status);

  FileHost& host_;
  SHORT exitStatus_ = kLoaded;
};
