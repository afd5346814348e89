#pragma once
// ComSettingsForm, the serial settings dialog: the RS-232 settings part edits one port's line
// settings; OK and Cancel hide the dialog and say which it was.
#include <QPointer>
#include <QWidget>

#include <array>
#include <string>

#include "IVlrSerialConfig.h"
#include "VlrDiscovery.h"
#include "atl.h"
#include "control.h"
#include "form.h"

class QComboBox;
class QLabel;

namespace vlr::forms {
class CommandButton;
}

class CVlrRS232SettingsObject;

// The RS-232 settings part: four lists (baud rate, parity, data bits, handshake) with their
// labels. Its object answers IVlrSerialConfig with the values the lists show and
// VlrResourceClient, through which it is given the resource object its labels come from
// (strings 450 to 453). A value the lists do not offer is kept as it is and shows as no
// selection, so passing a configuration through the dialog never changes it unasked.
class RS232SettingsControl : public QWidget, public vlr::forms::Control {
 public:
  explicit RS232SettingsControl(QWidget* parent, const std::string& name = {});
  ~RS232SettingsControl() override;

  // The part's object, as the interface asked for (AddRef-ed into *out).
  HRESULT Object(REFIID riid, void** out) const;

  // The list and the label of each value: baud rate, parity, data bits, handshake.
  enum Field { kBaudRate, kParity, kDataBits, kHandshake, kFields };
  QComboBox* List(Field f) const { return lists_[f]; }
  QLabel* Caption(Field f) const { return labels_[f]; }

 private:
  friend class CVlrRS232SettingsObject;
  void Show(Field f, LONG value);

  CComPtr<IVlrSerialConfig> object_;  // holds the object impl_ points at
  CVlrRS232SettingsObject* impl_ = nullptr;
  std::array<QComboBox*, kFields> lists_{};
  std::array<QLabel*, kFields> labels_{};
};

class ComSettingsForm : public vlr::forms::Form {
 public:
  ComSettingsForm();
  ~ComSettingsForm() override;

  // True after Cancel (and after the dialog was closed by its frame), false after OK and
  // after the dialog loads.
  bool Cancelled = false;

  // The settings part's object as IVlrSerialConfig.
  HRESULT RS232Settings(IVlrSerialConfig** settings);
  // Copies baud rate, data bits, handshake and parity, in that order, into the settings part.
  HRESULT SetRS232Settings(IVlrSerialConfig* settings);
  // The settings part's object as VlrResourceClient; the caller puts the current resource
  // object into its Resources.
  HRESULT ResourceClient(VlrResourceClient** client);

 protected:
  void Design(QWidget* client) override;
  void Form_Load() override;
  void Form_QueryUnload(int& Cancel, int UnloadMode) override;

 private:
  void closeBtn_Click();
  void CancelBtn_Click();

  RS232SettingsControl* VlrRS232Ctl1 = nullptr;
  vlr::forms::CommandButton* closeBtn = nullptr;
  vlr::forms::CommandButton* CancelBtn = nullptr;
};
