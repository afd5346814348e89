// The printer set-up dialog: the blocks it is seeded with, byte for byte in the ANSI layouts,
// and the choice carried back into the run time's printer through the modal seam, confirmed,
// refused in part, and cancelled.
#include "mod_printer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "form.h"
#include "modal.h"

using vlr::forms::PrintDialogRequest;
using vlr::forms::PrinterFacts;
using vlr::forms::ThePrinter;

namespace {

// Tests refer to these entries by position, so their order matters. The third name has 39
// characters on purpose, more than the 32 a device mode block can hold.
const std::vector<PrinterFacts> kPrinters = {
    {"Office Laser", "laser-drv", "lpt1", DMORIENT_PORTRAIT, DMPAPER_LETTER, 1, 0},
    {"Plotter Room 2", "plot-drv", "usb1", DMORIENT_PORTRAIT, DMPAPER_A4, 1, DMDUP_SIMPLEX},
    {"Departmental Colour Laser, Second Floor", "colour-drv", "ipp://printhost/q2", DMORIENT_PORTRAIT,
     DMPAPER_A4, 1, 0},
};

// The bytes of a global memory block.
std::vector<unsigned char> Bytes(HGLOBAL block) {
  // Works on a copy, so a test can free the block before checking its contents.
  std::vector<unsigned char> out(GlobalSize(block));
  if (const void* p = GlobalLock(block)) {
    std::memcpy(out.data(), p, out.size());
    GlobalUnlock(block);
  }
  return out;
}

// Reads the low byte first: 0x7A, 0x00 gives 122.
int Word(const std::vector<unsigned char>& b, size_t at) { return b[at] | (b[at + 1] << 8); }
// Low byte first again: 0x03, 0x11, 0, 0 gives 0x1103, or 4355. The top byte is made unsigned
// before shifting so that it cannot overflow an int.
long DWord(const std::vector<unsigned char>& b, size_t at) {
  return static_cast<long>(b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (static_cast<unsigned long>(b[at + 3]) << 24));
}
// The end is exclusive and NUL bytes are kept, which the device names check depends on.
std::string Text(const std::vector<unsigned char>& b, size_t from, size_t to) {
  return std::string(b.begin() + static_cast<long>(from), b.begin() + static_cast<long>(to));
}

// Three printers installed, the first current with settings of its own, and every dialog
// answered by the script.
class PrinterSetup : public ::testing::Test {
 protected:
  void SetUp() override {
    vlr::forms::SetInstalledPrinters(kPrinters);
    ASSERT_TRUE(ThePrinter().SetPrinter("Office Laser"));
    // These settings all differ from the printer's own entry in kPrinters, so a test that sees
    // them knows they came from the current printer and not from the installed list.
    ThePrinter().SetOrientation(DMORIENT_LANDSCAPE);
    ThePrinter().SetPaperSize(DMPAPER_LEGAL);
    ThePrinter().SetCopies(2);
    ThePrinter().SetDuplex(DMDUP_HORIZONTAL);
    // Shared with the scope below, so tests can queue answers and inspect the recorded requests
    // while it is installed.
    answerer_ = std::make_shared<vlr::forms::ScriptedDialogAnswerer>();
    scope_ = std::make_unique<vlr::win::ScopedModalAnswerer>(answerer_);
    form_ = vlr::forms::NewForm<vlr::forms::Form>("frmPrintPreview", vlr::forms::Form::Style::Dialog);
  }
  void TearDown() override {
    // The form goes while the scripted answerer is still in place. The printer list is restored
    // last, as it would otherwise carry over into later tests.
    form_.reset();
    scope_.reset();
    vlr::forms::UseSystemPrinters();
  }
  // Repeats the values from SetUp; the two must be changed together.
  void ExpectUnchanged() {
    EXPECT_EQ(ThePrinter().DeviceName(), "Office Laser");
    EXPECT_EQ(ThePrinter().Orientation(), DMORIENT_LANDSCAPE);
    EXPECT_EQ(ThePrinter().PaperSize(), DMPAPER_LEGAL);
    EXPECT_EQ(ThePrinter().Copies(), 2);
    EXPECT_EQ(ThePrinter().Duplex(), DMDUP_HORIZONTAL);
  }
  std::shared_ptr<vlr::forms::ScriptedDialogAnswerer> answerer_;
  std::unique_ptr<vlr::win::ScopedModalAnswerer> scope_;
  vlr::forms::FormPtr<vlr::forms::Form> form_;
};

TEST_F(PrinterSetup, TheDeviceModeBlockCarriesTheFourSettings) {
  HGLOBAL block = modPrinter::MakeDevModeBlock(ThePrinter());
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(GlobalFlags(block) & GMEM_DISCARDED, 0u);
  const std::vector<unsigned char> b = Bytes(block);
  GlobalFree(block);
  // The same number is expected in dmSize, and the word for extra driver data at offset 38 is
  // zero, so nothing follows the structure.
  ASSERT_EQ(b.size(), 122u);
  // Offsets of the ANSI device mode: the name, then the version words, size, extra and fields.
  EXPECT_EQ(Text(b, 0, 32), "Office Laser" + std::string(20, ' '));
  EXPECT_EQ(Word(b, 36), 122);     // dmSize
  // The sum of the flags for orientation (1), paper size (2), copies (256) and duplex (4096):
  // exactly the four settings the block carries.
  EXPECT_EQ(DWord(b, 40), 4355);   // dmFields
  EXPECT_EQ(Word(b, 44), DMORIENT_LANDSCAPE);
  EXPECT_EQ(Word(b, 46), DMPAPER_LEGAL);
  EXPECT_EQ(Word(b, 54), 2);       // dmCopies
  EXPECT_EQ(Word(b, 62), DMDUP_HORIZONTAL);
  // The words the field flags do not announce, along with the versions and the extra size, must be
  // zero.
  for (size_t at : {32u, 34u, 38u, 48u, 50u, 52u, 56u, 58u, 60u, 64u, 66u, 68u})
    EXPECT_EQ(Word(b, at), 0) << "offset " << at;
  for (size_t at = 70; at < 122; ++at) EXPECT_EQ(b[at], 0) << "offset " << at;

  // A longer name is cut at 32 bytes with no terminator, ending in "Secon", whereas the short name
  // above was padded with blanks.
  ASSERT_TRUE(ThePrinter().SetPrinter(kPrinters[2].device));
  block = modPrinter::MakeDevModeBlock(ThePrinter());
  EXPECT_EQ(Text(Bytes(block), 0, 32), kPrinters[2].device.substr(0, 32));
  GlobalFree(block);
}

TEST_F(PrinterSetup, TheDeviceNamesBlockHoldsTheThreeNamesCutAtAHundredBytes) {
  // The names follow in the order driver, device, port, each with a NUL, and offsets count from
  // the start of the block. "laser-drv" takes 10 bytes, so the device starts at 18; "Office Laser"
  // takes 13, so the port starts at 31. That uses 28 of the 100 bytes and leaves 72 blanks. In the
  // long case the port starts at 100, leaving room for only 8 of its 20 characters.
  struct Case {
    PrinterFacts printer;
    int deviceOffset, outputOffset;
    std::string text;  // the 100 bytes after the offsets
  } cases[] = {
      {kPrinters[0], 8 + 10, 8 + 10 + 13,
       std::string("laser-drv\0Office Laser\0lpt1\0", 28) + std::string(72, ' ')},
      // 60 + 1 + 30 + 1 + 20 + 1 bytes: the port's end and its NUL fall outside.
      {{"D" + std::string(29, 'd'), "V" + std::string(59, 'v'), "P" + std::string(19, 'p')}, 8 + 61, 8 + 61 + 31,
       "V" + std::string(59, 'v') + '\0' + "D" + std::string(29, 'd') + '\0' + "P" + std::string(7, 'p')},
  };
  for (const Case& c : cases) {
    // Replaces the whole list, so the printer of this case is the only one that can be selected.
    vlr::forms::SetInstalledPrinters({c.printer});
    ASSERT_TRUE(ThePrinter().SetPrinter(c.printer.device));
    HGLOBAL block = modPrinter::MakeDevNamesBlock(ThePrinter());
    ASSERT_NE(block, nullptr);
    const std::vector<unsigned char> b = Bytes(block);
    GlobalFree(block);
    // Four offset words of 2 bytes each, plus the 100 bytes of text.
    ASSERT_EQ(b.size(), 108u);
    EXPECT_EQ(Word(b, 0), 8);
    EXPECT_EQ(Word(b, 2), c.deviceOffset) << c.printer.device;
    EXPECT_EQ(Word(b, 4), c.outputOffset) << c.printer.device;
    EXPECT_EQ(Word(b, 6), 0);
    EXPECT_EQ(Text(b, 8, 108), c.text) << c.printer.device;
  }
}

TEST_F(PrinterSetup, AConfirmedChoiceBecomesTheCurrentPrinterWithItsSettings) {
  struct Case {
    std::string device;  // as the user picks it
    SHORT orientation, paper, copies, duplex;
  } cases[] = {
      {"Plotter Room 2", DMORIENT_PORTRAIT, DMPAPER_A3, 3, DMDUP_VERTICAL},
      {"Office Laser", DMORIENT_PORTRAIT, DMPAPER_A5, 1, DMDUP_SIMPLEX},
      // Longer than the device mode's 32 characters.
      {kPrinters[2].device, DMORIENT_LANDSCAPE, DMPAPER_A4, 7, 0},
  };
  for (const Case& c : cases) {
    // Each case starts again from the same printer, so the result of one cannot make the next
    // pass. The second case picks the printer that is already current.
    ASSERT_TRUE(ThePrinter().SetPrinter("Office Laser"));
    ThePrinter().SetOrientation(DMORIENT_LANDSCAPE);
    ThePrinter().SetCopies(2);
    // Capturing the case by reference is fine here because the dialog runs within the same turn of
    // the loop.
    answerer_->Then([&c](vlr::win::ModalRequest& r) -> LONG_PTR {
      auto& p = static_cast<PrintDialogRequest&>(r);
      p.printer.device = c.device;
      p.printer.orientation = c.orientation;
      p.printer.paper_size = c.paper;
      p.printer.copies = c.copies;
      p.printer.duplex = c.duplex;
      return IDOK;
    });
    // Starts with the opposite of the expected result, so the test fails if the call never writes
    // it.
    bool cancelled = true;
    modPrinter::ShowPrinterDialog(form_.get(), modPrinter::kPrinterSetupFlags, cancelled);
    EXPECT_FALSE(cancelled) << c.device;
    // For the third case this compares all 39 characters, more than the device mode block alone
    // could bring back.
    EXPECT_EQ(ThePrinter().DeviceName(), c.device);
    EXPECT_EQ(ThePrinter().Orientation(), c.orientation) << c.device;
    EXPECT_EQ(ThePrinter().PaperSize(), c.paper) << c.device;
    EXPECT_EQ(ThePrinter().Copies(), c.copies) << c.device;
    EXPECT_EQ(ThePrinter().Duplex(), c.duplex) << c.device;
  }
  // Each case must have opened exactly one dialog and used up its answer.
  EXPECT_EQ(answerer_->pending(), 0u);
}

TEST_F(PrinterSetup, TheDialogIsSeededFromTheCurrentPrinterAndOwnedByTheForm) {
  // The request is recorded even when it is cancelled, so the seeded values can be examined
  // without choosing a printer.
  answerer_->ThenCancel();
  bool cancelled = false;
  modPrinter::ShowPrinterDialog(form_.get(), modPrinter::kPrinterSetupFlags, cancelled);
  ASSERT_EQ(answerer_->prints.size(), 1u);
  const PrintDialogRequest& seen = answerer_->prints[0];
  EXPECT_EQ(seen.owner, form_->hWnd());
  // Spelled out instead of using the constant, so that a change to kPrinterSetupFlags shows up
  // here.
  EXPECT_EQ(seen.flags, static_cast<DWORD>(PD_NOSELECTION | PD_PRINTSETUP | PD_RETURNIC | PD_NONETWORKBUTTON));
  EXPECT_EQ(seen.printer.device, "Office Laser");
  EXPECT_EQ(seen.printer.orientation, DMORIENT_LANDSCAPE);
  EXPECT_EQ(seen.printer.paper_size, DMPAPER_LEGAL);
  EXPECT_EQ(seen.printer.copies, 2);
  EXPECT_EQ(seen.printer.duplex, DMDUP_HORIZONTAL);
}

TEST_F(PrinterSetup, CancellingLeavesThePrinterAsItWas) {
  // The answer edits the request before cancelling; the edits must be thrown away because of the
  // return value alone.
  answerer_->Then([](vlr::win::ModalRequest& r) -> LONG_PTR {
    auto& p = static_cast<PrintDialogRequest&>(r);
    p.printer.device = "Plotter Room 2";  // changed in the dialog, then cancelled
    p.printer.copies = 9;
    return IDCANCEL;
  });
  bool cancelled = false;
  modPrinter::ShowPrinterDialog(form_.get(), modPrinter::kPrinterSetupFlags, cancelled);
  EXPECT_TRUE(cancelled);
  ExpectUnchanged();
}

TEST_F(PrinterSetup, ASettingTheChosenPrinterRefusesIsSkipped) {
  answerer_->Then([](vlr::win::ModalRequest& r) -> LONG_PTR {
    auto& p = static_cast<PrintDialogRequest&>(r);
    p.printer.device = "Plotter Room 2";
    p.printer.copies = 0;         // refused
    p.printer.paper_size = 999;   // refused
    p.printer.orientation = DMORIENT_PORTRAIT;
    p.printer.duplex = DMDUP_VERTICAL;
    return IDOK;
  });
  bool cancelled = true;
  // Also covers a call without an owning form.
  modPrinter::ShowPrinterDialog(nullptr, modPrinter::kPrinterSetupFlags, cancelled);
  EXPECT_FALSE(cancelled);
  EXPECT_EQ(ThePrinter().DeviceName(), "Plotter Room 2");
  // The refused two keep the chosen printer's own; the others are set.
  EXPECT_EQ(ThePrinter().Copies(), kPrinters[1].copies);
  // The expected paper is the A4 of the chosen printer. Legal, current until then on the other
  // printer, must not be carried over, and neither must the refused 999.
  EXPECT_EQ(ThePrinter().PaperSize(), kPrinters[1].paper_size);
  EXPECT_EQ(ThePrinter().Orientation(), DMORIENT_PORTRAIT);
  EXPECT_EQ(ThePrinter().Duplex(), DMDUP_VERTICAL);
}

TEST_F(PrinterSetup, WithNoPrinterInstalledTheDialogCountsAsCancelled) {
  vlr::forms::SetInstalledPrinters({});
  bool cancelled = false;
  modPrinter::ShowPrinterDialog(form_.get(), modPrinter::kPrinterSetupFlags, cancelled);
  EXPECT_TRUE(cancelled);
  // No request of any kind was made, so the cancelled result comes without a dialog having been
  // opened.
  EXPECT_TRUE(answerer_->kinds.empty());
  // Emptying the list does not disturb the current printer, which keeps its name and settings.
  ExpectUnchanged();
}

}  // namespace
