#pragma once
// frmThumbnail: a small floating window with a thumbnail wave view that shows the whole waveform
// of the document window with the focus and its zoom box. The document views attach themselves
// to it when they get the focus.
#include <string>

#include "VlrWaveformEditor.h"
#include "ax_control.h"
#include "form.h"

class frmThumbnail : public vlr::forms::Form {
 public:
  frmThumbnail() : Form("frmThumbnail", Style::Dialog) {}

  bool TopMost() const { return topMost_; }
  CComPtr<IVlrWaveViewCtl> View();
  // The view's mouse press, as its MouseDown event gives it.
  void Thumbnail_MouseDown(LONG button, LONG shift);

 protected:
  void Design(QWidget* client) override;
  void Form_Load() override;
  void Form_Unload(int& Cancel) override;
  void Form_Resize() override;

 private:
  void ApplyTopMost();

  vlr::forms::AxControl* vovThumbnail_ = nullptr;
  bool topMost_ = true;
};

// The text after the last "/" (or "\"); the whole text when it has none.
std::string FileNameFromPath(const std::string& path);

// The program's one thumbnail window: shown while the View object's ThumbnailView is on and a
// document window is open, hidden otherwise; unloaded with the Application object.
void UpdateThumbnailWindow();
frmThumbnail* ThumbnailWindow();
void ReleaseThumbnailWindow();
