// The editor driven as a user drives it, through its windows: a sine from the toolbar, a
// freehand stroke with the mouse on the view, undo from the Edit menu, save as .wvf, close and
// open again; a double click on the sine opens the segment dialog; a download to a simulated
// 81470A through the Communications menu's dialogs; a trace of a simulated oscilloscope imported
// through the Tools menu. The file's bytes, the document's points, the simulated generator's
// memory and the oscilloscope's record are the oracle; the dialogs are left as pictures in the
// artefacts.
#include <QAction>
#include <QDir>
#include <QFile>
#include <QTest>
#include <QToolButton>

#include <QListWidget>
#include <QTreeWidget>

#include <algorithm>
#include <cmath>

#include "window.h"

#include "ax_control.h"
#include "common_controls.h"
#include "communications.h"
#include "edit_command.h"
#include "frm_send_waveform.h"
#include "frm_waiting.h"
#include "instrument_sim/scope_model.h"
#include "program_fixture.h"
#include "sim_generator.h"
#include "standard_controls.h"

using namespace program_test;

namespace {

// The wave view inside the document window's composite view: the largest of its child windows
// (the other two are the rulers), and a point of its client area at fractions of its size.
HWND GraphWindow(frmDocument& doc) {
  HWND composite = doc.ViewControl()->Host().ControlWindow();
  HWND best = nullptr;
  LONG area = 0;
  for (HWND child = GetWindow(composite, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
    RECT r{};
    GetClientRect(child, &r);
    if (r.right * r.bottom > area) {
      area = r.right * r.bottom;
      best = child;
    }
  }
  return best;
}

LPARAM At(HWND w, double fx, double fy) {
  RECT r{};
  GetClientRect(w, &r);
  return MAKELPARAM(static_cast<int>(r.right * fx), static_cast<int>(r.bottom * fy));
}

std::vector<LONG> Points(frmDocument& doc) {
  CComVariant v;
  doc.DocumentData()->get_Points(&v);
  std::vector<LONG> out;
  if (!(v.vt & VT_ARRAY)) return out;
  LONG lo = 0, hi = -1;
  SafeArrayGetLBound(v.parray, 1, &lo);
  SafeArrayGetUBound(v.parray, 1, &hi);
  for (LONG i = lo; i <= hi; ++i) {
    LONG x = 0;
    SafeArrayGetElement(v.parray, &i, &x);
    out.push_back(x);
  }
  return out;
}

void Choose(frmMain& main, const char* name) {
  QAction* a = main.Window()->findChild<QAction*>(name);
  ASSERT_NE(a, nullptr) << name;
  a->trigger();
}

QByteArray Read(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

}  // namespace

TEST_F(ProgramTest, ASineAFreehandStrokeUndoSaveCloseAndReopenAsAUserDoesIt) {
  CApplication& app = Start();
  frmMain& main = Main();
  main.Window()->resize(1000, 700);
  Active().Window()->resize(900, 480);
  VlrPumpMessages();

  main.DocumentBar()->Buttons()("Sine").widget()->click();
  const std::vector<LONG> sine = Points(Active());
  ASSERT_EQ(sine.size(), 2000u);
  EXPECT_EQ(sine[0], 0);

  // The view fitted to the document, X markers pinned (their range becomes arbitrary points, the
  // part a freehand stroke can change), then a stroke drawn with the mouse between them.
  Choose(main, "mnuMathExpand");
  EXPECT_TRUE(Active().ExpandToFit());
  main.DocumentBar()->Buttons()("XMarkers").widget()->click();
  main.DocumentBar()->Buttons()("Pin").widget()->click();
  ASSERT_TRUE(app.EditObject().PinMarkers());
  EXPECT_EQ(Points(Active()), sine);
  main.DocumentBar()->Buttons()("FreeHand").widget()->click();
  ASSERT_EQ(Active().EditMode(), 2);
  HWND graph = GraphWindow(Active());
  ASSERT_NE(graph, nullptr);
  SendMessageW(graph, WM_LBUTTONDOWN, MK_LBUTTON, At(graph, 0.3, 0.8));
  for (double f = 0.3; f <= 0.7; f += 0.01) SendMessageW(graph, WM_MOUSEMOVE, MK_LBUTTON, At(graph, f, 0.8));
  SendMessageW(graph, WM_LBUTTONUP, 0, At(graph, 0.7, 0.8));
  VlrPumpMessages();
  const std::vector<LONG> stroked = Points(Active());
  ASSERT_EQ(stroked.size(), 2000u);
  EXPECT_NE(stroked, sine) << "the stroke changed no point";
  // Outside the pinned markers nothing moved.
  EXPECT_TRUE(std::equal(sine.begin(), sine.begin() + 400, stroked.begin()));
  EXPECT_TRUE(std::equal(sine.begin() + 1601, sine.end(), stroked.begin() + 1601));
  main.DocumentBar()->Buttons()("Select").widget()->click();

  // Undo from the Edit menu gives the sine back exactly.
  main.Menus("mnuEdit").Click();
  Choose(main, "mnuEditUndo");
  EXPECT_EQ(Points(Active()), sine);

  // Save as .wvf, close, open again.
  QTemporaryDir files;
  const QString path = files.filePath("sweep.wvf");
  answerer_->ThenChooseFile(path.toStdString());
  Choose(main, "mnuFileSaveAs");
  const QByteArray saved = Read(path);
  ASSERT_FALSE(saved.isEmpty());
  // The segments are kept by their kinds' ProgIDs.
  EXPECT_TRUE(saved.contains("Velorin.") && saved.contains("Segment.1")) << saved.left(200).toStdString();
  EXPECT_FALSE(Active().IsDirty());
  Choose(main, "mnuFileClose");
  EXPECT_EQ(app.DocumentTotal(), 0);
  answerer_->ThenChooseFile(path.toStdString());
  Choose(main, "mnuFileOpen");
  ASSERT_EQ(app.DocumentTotal(), 1);
  EXPECT_EQ(Points(Active()), sine);
  EXPECT_EQ(Active().GetCaption(), path.toStdString());

  VlrPumpMessages();
  main.Window()->grab().save(QDir(VLR_APP_ARTEFACTS).filePath("editor_reopened.png"));
  // A double click on an arbitrary segment opens the resize dialog, on a sine the segment
  // dialog; Cancel changes nothing.
  std::vector<std::string> dialogs;
  auto cancel = [&](const char* picture) {
    answerer_->Then([&dialogs, picture](vlr::win::ModalRequest& r) -> LONG_PTR {
      auto& form = static_cast<vlr::forms::FormRequest&>(r).form;
      dialogs.push_back(form.Name());
      form.Window()->grab().save(QDir(VLR_APP_ARTEFACTS).filePath(picture));
      QTest::mouseClick(form.Controls()("cmdCancel").widget(), Qt::LeftButton);
      return IDOK;
    });
  };
  auto doubleClick = [&](double fx) {
    HWND w = GraphWindow(Active());
    SendMessageW(w, WM_LBUTTONDOWN, MK_LBUTTON, At(w, fx, 0.5));
    SendMessageW(w, WM_LBUTTONUP, 0, At(w, fx, 0.5));
    SendMessageW(w, WM_LBUTTONDBLCLK, MK_LBUTTON, At(w, fx, 0.5));
    SendMessageW(w, WM_LBUTTONUP, 0, At(w, fx, 0.5));
    VlrPumpMessages();
  };
  const std::vector<LONG> reopened = Points(Active());
  cancel("editor_resize_dialog.png");
  doubleClick(0.5);
  EXPECT_EQ(Points(Active()), reopened);
  Choose(main, "mnuFileNew");
  main.DocumentBar()->Buttons()("Sine").widget()->click();
  cancel("editor_segment_dialog.png");
  doubleClick(0.05);
  EXPECT_EQ(dialogs, (std::vector<std::string>{"frmResize", "frmAddWaveform"}));
  EXPECT_EQ(Points(Active()), sine);

  // A download as a user does it: the Communications menu's connection dialog, where the simulated
  // 81470A is identified and connected with the discovery control's own buttons; then the send
  // dialog from the same menu, a memory name typed, Send, and OK in the wait window. The
  // generator's memory holds the document's points as 12-bit DAC codes.
  SimLoopbackInstrument generator("81470A");
  for (const char* m : {"VlrRS232.so", "VlrDiscovery.so"}) ASSERT_NO_FATAL_FAILURE(RegisterModule(m));
  setenv("VLR_IO_RESOURCES", (generator.Address() + ";").c_str(), 1);
  answerer_->Then([&](vlr::win::ModalRequest& r) -> LONG_PTR {
    auto& form = static_cast<vlr::forms::FormRequest&>(r).form;
    dialogs.push_back(form.Name());
    QWidget* discovery =
        VlrWidgetFromWindow(dynamic_cast<vlr::forms::AxControl&>(form.Controls()("VlrDiscovery")).Host().ControlWindow());
    auto* addresses = discovery ? discovery->findChild<QListWidget*>("availableAddressList") : nullptr;
    auto* rows = discovery ? discovery->findChild<QTreeWidget*>("instrListView") : nullptr;
    if (!addresses || !rows) {
      ADD_FAILURE() << "the discovery control's address list or instrument list is missing";
      return IDOK;
    }
    const auto found = addresses->findItems(QString::fromStdString(generator.Address()), Qt::MatchExactly);
    if (found.isEmpty()) {
      ADD_FAILURE() << "the simulated generator is not among the addresses found";
      return IDOK;
    }
    QTest::mouseClick(addresses->viewport(), Qt::LeftButton, {}, addresses->visualItemRect(found[0]).center());
    QTest::mouseClick(discovery->findChild<QWidget*>("identifyInstrumentBtn"), Qt::LeftButton);
    QTreeWidgetItem* row = nullptr;
    for (int i = 0; i < rows->topLevelItemCount(); ++i)
      if (rows->topLevelItem(i)->text(3) == QString::fromStdString(generator.Address())) row = rows->topLevelItem(i);
    if (!row) {
      ADD_FAILURE() << "identifying listed no row for the generator";
      return IDOK;
    }
    QTest::mouseClick(rows->viewport(), Qt::LeftButton, {}, rows->visualItemRect(row).center());
    QTest::mouseClick(discovery->findChild<QWidget*>("connectBtn"), Qt::LeftButton);
    VlrPumpMessages();
    SavePicture(form.Window(), "editor_connect_dialog.png");
    QTest::mouseClick(form.Controls()("cmdClose").widget(), Qt::LeftButton);
    return IDOK;
  });
  main.Menus("mnuInstrument").Click();
  Choose(main, "mnuInstrumentConnection");
  unsetenv("VLR_IO_RESOURCES");
  ASSERT_TRUE(app.CommunicationsCommands()->IsConnected());
  EXPECT_EQ(main.PanelText(6), generator.Address());

  const std::vector<LONG> document = Points(Active());
  std::vector<std::int16_t> codes;
  for (LONG p : document) codes.push_back(static_cast<std::int16_t>(std::nearbyint(p * 2047.0 / 2147483648.0)));
  std::vector<std::string> catalogue;
  auto listed = [](vlr::forms::ListBox& list) {
    std::vector<std::string> names;
    for (int i = 0; i < list.ListCount(); ++i) names.push_back(list.List(i));
    return names;
  };
  answerer_->Then([&](vlr::win::ModalRequest& r) -> LONG_PTR {
    auto& d = dynamic_cast<frmSendWaveform&>(static_cast<vlr::forms::FormRequest&>(r).form);
    dialogs.push_back(d.Name());
    catalogue = listed(*d.lstWaveforms);
    EXPECT_TRUE(d.cmdSend->Enabled());
    QTest::mouseClick(d.optNonVolatile->widget(), Qt::LeftButton);
    EXPECT_TRUE(d.txtName->Enabled());
    // The name box takes the typed text in capitals.
    QTest::keyClicks(d.txtName->Editor(), "road1");
    EXPECT_EQ(d.txtName->Text(), "ROAD1");
    SavePicture(d.Window(), "editor_send_dialog_road.png");
    QTest::mouseClick(d.cmdSend->widget(), Qt::LeftButton);
    d.tabSendWaveforms->SetTab(1);
    VlrPumpMessages();
    SavePicture(d.Window(), "editor_send_dialog_catalogue.png");
    // The catalogue read again after the send: what was there, and the new name.
    const std::vector<std::string> after = listed(*d.lstWaveforms);
    for (const std::string& name : catalogue)
      EXPECT_TRUE(std::find(after.begin(), after.end(), name) != after.end()) << name;
    EXPECT_TRUE(std::find(after.begin(), after.end(), "ROAD1") != after.end()) << ::testing::PrintToString(after);
    QTest::mouseClick(d.cmdClose->widget(), Qt::LeftButton);
    return IDOK;
  });
  answerer_->Then([&](vlr::win::ModalRequest& r) -> LONG_PTR {
    auto& w = dynamic_cast<frmWaiting&>(static_cast<vlr::forms::FormRequest&>(r).form);
    dialogs.push_back(w.Name());
    SavePicture(w.Window(), "editor_wait_window.png");
    QTest::mouseClick(w.cmdOK->widget(), Qt::LeftButton);
    return IDOK;
  });
  main.Menus("mnuInstrument").Click();
  Choose(main, "mnuInstrumentSendWaveform");
  EXPECT_TRUE(std::find(catalogue.begin(), catalogue.end(), "* SINC") != catalogue.end()) << "built-ins are marked";
  EXPECT_TRUE(std::find(catalogue.begin(), catalogue.end(), "ROAD1") == catalogue.end());
  EXPECT_EQ(GeneratorOf(generator.Device()).Waveform("ROAD1"), codes);

  // An oscilloscope's trace through the Tools menu: the plug-in's set-up dialog takes the
  // simulated instrument's address as the user types it, and OK reads the record into a new
  // document.
  SimLoopbackInstrument scope("72642A");
  vlr::forms::Menu* entry = nullptr;
  for (int i : main.Menus("mnuImportSatellite").Indexes())
    if (main.Menus("mnuImportSatellite", i).Caption() == "72xxx Oscilloscope Waveform")
      entry = &main.Menus("mnuImportSatellite", i);
  ASSERT_NE(entry, nullptr) << "no import entry in the Tools menu";
  EXPECT_TRUE(main.Menus("mnuImport").Visible());
  answerer_->Then([&](vlr::win::ModalRequest& r) -> LONG_PTR {
    auto& form = static_cast<vlr::forms::FormRequest&>(r).form;
    dialogs.push_back(form.Name());
    auto& address = dynamic_cast<vlr::forms::TextBox&>(form.Controls()("txtAddress"));
    address.SetFocus();
    address.SetSelStart(0);
    address.SetSelLength(static_cast<int>(address.Text().size()));
    QTest::keyClicks(address.Editor(), QString::fromStdString(scope.Address()));
    VlrPumpMessages();
    EXPECT_EQ(address.Text(), scope.Address());
    form.Window()->grab().save(QDir(VLR_APP_ARTEFACTS).filePath("editor_import_dialog.png"));
    QTest::mouseClick(form.Controls()("cmdOK").widget(), Qt::LeftButton);
    return IDOK;
  });
  const LONG documents = app.DocumentTotal();
  main.Menus("mnuImport").Click();
  entry->Click();
  ASSERT_EQ(dialogs.size(), 6u);
  ASSERT_EQ(app.DocumentTotal(), documents + 1);
  EXPECT_EQ(Active().GetCaption(), "72xxx Oscilloscope Waveform");
  // The record's byte codes around the Y reference of 128, 127 codes to full scale, as 32-bit
  // points: within the 16-bit step the plug-in hands them over in.
  const auto& model = dynamic_cast<vlr::isim::ScopeModel&>(scope.Device());
  const std::vector<int> record = model.Record();
  const std::vector<LONG> imported = Points(Active());
  ASSERT_EQ(imported.size(), record.size());
  ASSERT_FALSE(record.empty());
  for (size_t i = 0; i < record.size(); ++i)
    ASSERT_NEAR(imported[i] / 2147483647.0, (record[i] - model.YReference()) / 127.0, 0.6 / 32767) << i;
  EXPECT_GT(*std::max_element(imported.begin(), imported.end()), 0);
  EXPECT_LT(*std::min_element(imported.begin(), imported.end()), 0);
  VlrPumpMessages();
  main.Window()->grab().save(QDir(VLR_APP_ARTEFACTS).filePath("editor_imported.png"));
}
