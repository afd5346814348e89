/*
 * Edits one 16-bit mask through six check boxes. SetObjects reads the mask from the first selected
 * object, LoadConditions spreads it over the boxes and their flags, QuestClick changes one bit at
 * a time, and OnApply writes the whole mask back. The box index 0 to 5 ties together the bit
 * table, the design texts, the resource texts and the flags, so a change of order has to be made
 * in all of them.
 */
#include "quest_page.h"

#include "codepage.h"
#include "error_handler.h"
#include "localization.h"

using namespace vlr::genctl;

namespace {

// Box i stands for this bit of the questionable register.
constexpr int kBits[6] = {0, 4, 5, 7, 8, 9};

constexpr const char* kScript = R"(
HKCR
{
  Vlr81470Lib.Vlr81470QuestPP = s 'Vlr81470QuestPP' { CLSID = s '{2301F7A5-F5FC-11D4-8750-080009DD8E18}' }
  NoRemove CLSID
  {
    ForceRemove {2301F7A5-F5FC-11D4-8750-080009DD8E18} = s 'Vlr81470QuestPP'
    {
      ProgID = s 'Vlr81470Lib.Vlr81470QuestPP'
      InprocServer32 = s '%MODULE%' { val ThreadingModel = s 'Apartment' }
    }
  }
})";

}  // namespace

CVlr81470QuestPP::CVlr81470QuestPP() : CPropertyPageBase(nullptr, 0, u"Questionable Condition") {
  // A missing title text must not stop the page from being created; the English title then stays.
  try {
    if (GetCurrentResource()) m_title = from_utf8(LoadText(123));
  } catch (...) {
  }
}

HRESULT CVlr81470QuestPP::UpdateRegistry(BOOL bRegister) {
  return _Module.UpdateRegistryFromScript(kScript, bRegister);
}

bool CVlr81470QuestPP::LoadPageTemplate(VlrDialogTemplate* out) {
  PageTemplate(out, 5925, 3495);
  static constexpr const char16_t* kDesign[6] = {u"Voltage Overload",  u"High Temp",         u"Loop Unlocked",
                                                 u"Voltage Overload",  u"Calibration Error", u"External Reference"};
  for (int i = 0; i < 6; ++i) {
    // The boxes take six consecutive ids, which OnPageMessage relies on when it turns an id back
    // into an index. The last one starts at 600 + 360 * 5 = 2400 twips and ends at 2715, just
    // inside the frame's lower edge at 2775.
    out->items.push_back(PageItem(ItemKind::CheckBox, static_cast<DWORD>(chkQuest0 + i), 360, 600 + 360 * i, 3255,
                                  315, kDesign[i]));
  }
  out->items.push_back(PageItem(ItemKind::Frame, Frame1, 240, 240, 3495, 2535, u"Questionable Conditions"));
  out->items.push_back(PageItem(ItemKind::Edit, txtValue, 3840, 1560, 1215, 315, u"", ES_READONLY));
  out->items.push_back(
      PageItem(ItemKind::Label, lbl81470Only, 240, 3000, 5445, 255, u"Notice:  Only supported on the 81470A!"));
  return true;
}

VARIANT_BOOL& CVlr81470QuestPP::Flag(int i) {
  // The order follows kBits: index 2, for example, is m_bLostPhaseLock and bit 5. There is no
  // range check, so i must be 0 to 5.
  VARIANT_BOOL* flags[6] = {&m_bVoltOverloadOutMod, &m_bHighTemp,         &m_bLostPhaseLock,
                            &m_bVoltOverloadInMod,  &m_bCalibrationError, &m_bExternalReferance};
  return *flags[i];
}

void CVlr81470QuestPP::Initialize() {
  Trapped("Quest_Initialize", kMessageAndDetails, IDS_GENERATOR_ERROR, [this] {
    if (!GetCurrentResource()) {
      m_title = u"Questionable Condition";
    } else {
      m_title = from_utf8(LoadText(123));
      SetItemText(m_hWnd, Frame1, LoadText(124));
      // Uses text ids 125 to 130; the notice below follows with 131.
      for (int i = 0; i < 6; ++i) SetItemText(m_hWnd, chkQuest0 + i, LoadText(125 + i));
      SetItemText(m_hWnd, lbl81470Only, LoadText(131));
    }
    // Runs with or without a resource object, because the mask may have been read by SetObjects
    // before there was a window to show it in.
    LoadConditions();
  });
}

void CVlr81470QuestPP::LoadConditions() {
  loading_ = true;
  SetItemText(m_hWnd, txtValue, std::to_string(m_nQuestCondValue));
  for (int i = 0; i < 6; ++i) {
    // A mask of 50 is 32 + 16 + 2: bits 5 and 4 check boxes 2 and 1, while bit 1 has no box and
    // simply stays in the mask.
    const bool set = (m_nQuestCondValue & (1 << kBits[i])) != 0;
    CheckDlgButton(m_hWnd, chkQuest0 + i, set ? BST_CHECKED : BST_UNCHECKED);
    Flag(i) = set ? VARIANT_TRUE : VARIANT_FALSE;
  }
  loading_ = false;
}

void CVlr81470QuestPP::QuestClick(int i) {
  if (loading_) return;
  SetDirty(TRUE);
  const bool checked = IsDlgButtonChecked(m_hWnd, chkQuest0 + i) == BST_CHECKED;
  const SHORT bit = static_cast<SHORT>(1 << kBits[i]);
  // The flag tells whether the bit is already counted, so a repeated notice of the same state adds
  // nothing twice. Checking box 3 with a mask of 50 adds 1 << 7 and gives 178; unchecking it gives
  // 50 again.
  if (checked && !Flag(i)) {
    Flag(i) = VARIANT_TRUE;
    m_nQuestCondValue = static_cast<SHORT>(m_nQuestCondValue + bit);
  } else if (!checked && Flag(i)) {
    Flag(i) = VARIANT_FALSE;
    m_nQuestCondValue = static_cast<SHORT>(m_nQuestCondValue - bit);
  }
  SetItemText(m_hWnd, txtValue, std::to_string(m_nQuestCondValue));
}

HRESULT CVlr81470QuestPP::SetObjects(ULONG cObjects, IUnknown** ppUnk) {
  HRESULT hr = CPropertyPageBase::SetObjects(cObjects, ppUnk);
  if (FAILED(hr) || m_ppUnk.empty()) return hr;
  try {
    CComVariant value = GetProperty(m_ppUnk[0].get(), u"QuestionableCondition");
    // A value that does not fit 16 signed bits fails the conversion and ends in E_FAIL, with the
    // earlier mask kept.
    ThrowIfFailed(value.ChangeType(VT_I2));
    m_nQuestCondValue = value.iVal;
    // With no window yet, only the mask is stored, and WM_INITDIALOG shows it later.
    if (m_hWnd) LoadConditions();
  } catch (...) {
    vlr::genctl::detail::TakeException(std::current_exception());
    return E_FAIL;
  }
  return S_OK;
}

INT_PTR CVlr81470QuestPP::OnPageMessage(UINT msg, WPARAM wparam, LPARAM) {
  if (msg == WM_INITDIALOG) {
    Initialize();
    return TRUE;
  }
  if (msg == WM_COMMAND && HIWORD(wparam) == BN_CLICKED) {
    const int id = LOWORD(wparam);
    if (id >= chkQuest0 && id < chkQuest0 + 6) {
      QuestClick(id - chkQuest0);
      return TRUE;
    }
  }
  return FALSE;
}

HRESULT CVlr81470QuestPP::OnApply() {
  if (m_ppUnk.empty()) return S_OK;
  try {
    // The mask alone is written, as a 16-bit integer; the six flags are not consulted.
    PutProperty(m_ppUnk[0].get(), u"QuestionableCondition", CComVariant(m_nQuestCondValue));
  } catch (...) {
    vlr::genctl::detail::TakeException(std::current_exception());
    return E_FAIL;
  }
  return S_OK;
}
