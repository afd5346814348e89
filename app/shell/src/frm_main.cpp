/*
 * Builds the main MDI window's menus, toolbars and status bar from constant tables and passes
 * clicks on to the application's command objects. Design creates the widgets and binds the
 * handlers; Form_Load then localizes them, restores the window position and installs the
 * mode-change handlers, which Form_Unload clears again before it saves the position and starts the
 * exit. Enabled, checked and pressed states are recomputed from the command objects and the active
 * document: UpdateMenuButtons is the broad pass, while EditRefresh, ViewRefresh and MathRefresh
 * also run from their own menus. The names and keys in the tables tie everything together, since
 * items, buttons and segment kinds are looked up by those strings.
 */
#include "frm_main.h"

#include <QCoreApplication>
#include <QMainWindow>
#include <QMdiArea>
#include <QToolBar>

#include "app_settings.h"
#include "application.h"
#include "common_controls.h"
#include "edit_command.h"
#include "frm_document.h"
#include "help_command.h"
#include "file_command.h"
#include "communications.h"
#include "tools.h"
#include "insert_segment.h"
#include "math_command.h"
#include "late_call.h"
#include "menu.h"
#include "mod_methods.h"
#include "reg_property_bag.h"
#include "toolbar_art.h"
#include "trap.h"
#include "vb_conv.h"
#include "vb_format.h"
#include "view_command.h"
#include "window_command.h"

using namespace vlr::forms;

namespace {


// The menus: parent, name, caption id (0 for a separator), shortcut.
struct MenuRow {
  // Null makes a top-level menu; otherwise this names a row that stands earlier in the table.
  const char* parent;
  const char* name;
  int caption;
  const char* shortcut;
};
// Order matters: BuildMenus walks the rows from top to bottom and looks each parent up by name, so
// a submenu such as mnuMathFilter must come before its children. The names are also the keys for
// binding clicks and for Enable and Check, so a renamed row needs the same change there.
constexpr MenuRow kMenus[] = {
    {nullptr, "mnuFile", 1000, ""},
    {"mnuFile", "mnuFileNew", 1001, "Ctrl+N"},
    {"mnuFile", "mnuFileOpen", 1002, "Ctrl+O"},
    {"mnuFile", "mnuFileClose", 1003, ""},
    {"mnuFile", "mnuFileSep1", 0, ""},
    {"mnuFile", "mnuFileSave", 1004, "Ctrl+S"},
    {"mnuFile", "mnuFileSaveAs", 1005, ""},
    {"mnuFile", "mnuFileSaveAll", 1006, ""},
    {"mnuFile", "mnuFileSep2", 0, ""},
    {"mnuFile", "mnuFileSaveSetup", 1101, ""},
    {"mnuFile", "mnuFileLoadSetup", 1104, ""},
    {"mnuFile", "mnuFileSep3", 0, ""},
    {"mnuFile", "mnuFileProperties", 1007, ""},
    {"mnuFile", "mnuFileSep4", 0, ""},
    {"mnuFile", "mnuFilePrintPreview", 1009, ""},
    {"mnuFile", "mnuFilePrint", 1010, "Ctrl+P"},
    {"mnuFile", "mnuFileSep5", 0, ""},
    {"mnuFile", "mnuFileExit", 1011, ""},
    {nullptr, "mnuEdit", 1056, ""},
    {"mnuEdit", "mnuEditUndo", 1030, "Ctrl+Z"},
    {"mnuEdit", "mnuEditRedo", 1031, "Ctrl+Y"},
    {"mnuEdit", "mnuEditCut", 1027, "Ctrl+X"},
    {"mnuEdit", "mnuEditCopy", 1028, "Ctrl+C"},
    {"mnuEdit", "mnuEditPaste", 1029, "Ctrl+V"},
    {"mnuEdit", "mnuEditSep1", 0, ""},
    {"mnuEdit", "mnuEditInsertSegment", 1084, ""},
    {"mnuEditInsertSegment", "mnuEditInsertSine", 1085, ""},
    {"mnuEditInsertSegment", "mnuEditInsertTriangle", 1086, ""},
    {"mnuEditInsertSegment", "mnuEditInsertSquare", 1087, ""},
    {"mnuEditInsertSegment", "mnuEditInsertSawTooth", 1088, ""},
    {"mnuEditInsertSegment", "mnuEditInsertSinc", 1089, ""},
    {"mnuEditInsertSegment", "mnuEditInsertExpRise", 1090, ""},
    {"mnuEditInsertSegment", "mnuEditInsertExpFall", 1091, ""},
    {"mnuEditInsertSegment", "mnuEditInsertNoise", 1092, ""},
    {"mnuEditInsertSegment", "mnuEditInsertDC", 1093, ""},
    {"mnuEdit", "mnuEditSep2", 0, ""},
    {"mnuEdit", "mnuEditSelectAll", 1058, "Ctrl+A"},
    {"mnuEdit", "mnuEditSelectMode", 1080, ""},
    {"mnuEdit", "mnuEditFreehandMode", 1081, ""},
    {"mnuEdit", "mnuEditLineDrawMode", 1082, ""},
    {"mnuEdit", "mnuEditSep3", 0, ""},
    {"mnuEdit", "mnuEditMarkerSelectMode", 1059, ""},
    {"mnuEdit", "mnuEditXMarkers", 1060, ""},
    {"mnuEdit", "mnuEditYMarkers", 1061, ""},
    {"mnuEdit", "mnuEditPinMarkers", 1097, ""},
    {nullptr, "mnuView", 1012, ""},
    {"mnuView", "mnuViewToolbar", 1013, ""},
    {"mnuView", "mnuViewWaveformToolBar", 1098, ""},
    {"mnuView", "mnuViewStatusBar", 1014, ""},
    {"mnuView", "mnuViewSep1", 0, ""},
    {"mnuView", "mnuViewThumbnail", 1073, ""},
    {"mnuView", "mnuViewGrid", 1074, ""},
    {"mnuView", "mnuViewZoomMode", 1083, ""},
    {"mnuView", "mnuViewZoomIn", 1075, "Ctrl+D"},
    {"mnuView", "mnuViewZoomOut", 1076, "Ctrl+U"},
    {"mnuView", "mnuViewConnectDots", 1077, ""},
    {"mnuView", "mnuViewSegmentMarks", 1078, ""},
    {nullptr, "mnuMath", 1062, ""},
    {"mnuMath", "mnuMathAdd", 1063, ""},
    {"mnuMath", "mnuMathSub", 1064, ""},
    {"mnuMath", "mnuMathMult", 1065, ""},
    {"mnuMath", "mnuMathSep1", 0, ""},
    {"mnuMath", "mnuMathClip", 1066, ""},
    {"mnuMath", "mnuMathAbsolute", 1067, ""},
    {"mnuMath", "mnuMathFilter", 1068, ""},
    {"mnuMathFilter", "mnuMathFilterLowPass", 1115, ""},
    {"mnuMathFilter", "mnuMathFilterSmoothing", 1110, ""},
    {"mnuMath", "mnuMathWindowing", 1111, ""},
    {"mnuMathWindowing", "mnuMathWindowingExtenedCosine", 1112, ""},
    {"mnuMathWindowing", "mnuMathWindowingCosineSquared", 1113, ""},
    {"mnuMathWindowing", "mnuMathWindowingHammingCosine", 1114, ""},
    {"mnuMath", "mnuMathInvert", 1069, ""},
    {"mnuMath", "mnuMathMirror", 1070, ""},
    {"mnuMath", "mnuMathResize", 1071, ""},
    {"mnuMath", "mnuMathSep2", 0, ""},
    {"mnuMath", "mnuMathExpand", 1072, ""},
    {nullptr, "mnuInstrument", 1094, ""},
    {"mnuInstrument", "mnuInstrumentConnection", 1095, ""},
    {"mnuInstrument", "mnuInstrumentSendWaveform", 1096, ""},
    {nullptr, "mnuImport", 1102, ""},
    {nullptr, "mnuWindows", 1015, ""},
    {"mnuWindows", "mnuWindowCascade", 1016, ""},
    {"mnuWindows", "mnuWindowTileHorz", 1017, ""},
    {"mnuWindows", "mnuWindowTileVert", 1018, ""},
    {"mnuWindows", "mnuWindowSep1", 0, ""},
    {"mnuWindows", "mnuWindowList", 1099, ""},
    {nullptr, "mnuHelp", 1019, ""},
    {"mnuHelp", "mnuHelpContents", 1020, "F1"},
    {"mnuHelp", "mnuHelpSearchForHelpOn", 1021, ""},
    {"mnuHelp", "mnuHelpSep1", 0, ""},
    {"mnuHelp", "mnuHelpAbout", 1022, ""},
};

// The toolbars: key, image key, tooltip id, style; a null key is a separator.
struct ButtonRow {
  // The click handlers compare against this key, and UpdateToolbars uses it to find the button.
  const char* key;
  // Name of the picture in the bar's image list. It may differ from the key: the MarkerSelect
  // button uses the MarkerMode picture.
  const char* image;
  int tip;
  int style;
};
constexpr ButtonRow kStandardButtons[] = {
    {"New", "New", 1023, tbrDefault},     {"Open", "Open", 1024, tbrDefault},   {"Save", "Save", 1025, tbrDefault},
    {nullptr, nullptr, 0, 0},             {"Print", "Print", 1026, tbrDefault}, {nullptr, nullptr, 0, 0},
    {"Cut", "Cut", 1027, tbrDefault},     {"Copy", "Copy", 1028, tbrDefault},   {"Paste", "Paste", 1029, tbrDefault},
    {nullptr, nullptr, 0, 0},             {"Undo", "Undo", 1030, tbrDefault},   {"Redo", "Redo", 1031, tbrDefault},
    {nullptr, nullptr, 0, 0},             {"Help", "Help", 1032, tbrDefault},
};
// The tbrCheck buttons mirror a mode or a marker switch, and UpdateToolbars sets their pressed
// state; the tbrDefault buttons start a single action.
constexpr ButtonRow kDocumentButtons[] = {
    {"Select", "Select", 1158, tbrCheck},
    {"MarkerSelect", "MarkerMode", 1159, tbrCheck},
    {"XMarkers", "XMarker", 1160, tbrCheck},
    {"YMarkers", "YMarker", 1161, tbrCheck},
    {"Pin", "PinMarker", 1162, tbrCheck},
    {nullptr, nullptr, 0, 0},
    {"FreeHand", "FreeHand", 1163, tbrCheck},
    {"LineDraw", "LineDraw", 1164, tbrCheck},
    {nullptr, nullptr, 0, 0},
    {"Sine", "Sine", 1165, tbrDefault},
    {"Tri", "Tri", 1166, tbrDefault},
    {"Square", "Square", 1167, tbrDefault},
    {"Ramp", "Ramp", 1168, tbrDefault},
    {"Sinc", "Sinc", 1169, tbrDefault},
    {"ExpRise", "ExpRise", 1170, tbrDefault},
    {"ExpFall", "ExpFall", 1171, tbrDefault},
    {"Noise", "Noise", 1173, tbrDefault},
    {"DC", "DC", 1172, tbrDefault},
    {nullptr, nullptr, 0, 0},
    {"ZoomMode", "Zoom", 1174, tbrCheck},
    {"ZoomIn", "ZoomIn", 1175, tbrDefault},
    {"ZoomOut", "ZoomOut", 1176, tbrDefault},
    {nullptr, nullptr, 0, 0},
    {"Send", "Send", 1177, tbrDefault},
};

// The segment kinds of the Insert Segment items and the segment buttons: the insertion member.
struct KindRow {
  const char* menu;
  const char* button;
  const char16_t* member;
};
// The button string does three jobs: it is the key in kDocumentButtons, the argument a menu click
// hands to InsertSegment, and the value InsertSegment compares to choose the insertion call. All
// three places must agree on it.
constexpr KindRow kKinds[] = {
    {"mnuEditInsertSine", "Sine", u"AddSine"},           {"mnuEditInsertTriangle", "Tri", u"AddTriangle"},
    {"mnuEditInsertSquare", "Square", u"AddSquare"},     {"mnuEditInsertSawTooth", "Ramp", u"AddRamp"},
    {"mnuEditInsertSinc", "Sinc", u"AddSinc"},           {"mnuEditInsertExpRise", "ExpRise", u"AddExpRise"},
    {"mnuEditInsertExpFall", "ExpFall", u"AddExpFall"},  {"mnuEditInsertNoise", "Noise", u"AddNoise"},
    {"mnuEditInsertDC", "DC", u"AddDC"},
};

// Dereferences the application pointer without a test, so the helpers built on it need a live
// application. Form_Unload may run when there is none and therefore tests TheApplication() itself.
CApplication& App_() { return *TheApplication(); }
CEdit& Edit() { return App_().EditObject(); }
CView& View() { return App_().ViewObject(); }
// File, Math, Insert and Communications can return null when that part is absent. Callers use the
// null test to disable items or to skip the command.
IDispatch* File() { return App_().FileObject(); }
CMath* Math() { return App_().MathCommands(); }
CInsertSegment* Insert() { return App_().InsertSegmentCommands(); }
IDispatch* Communications() { return App_().CommunicationsObject(); }

// The answer starts as false and changes only when a communications object exists and says it is
// connected, so an absent object or a failed query counts as not connected.
bool CommunicationsConnected() {
  bool connected = false;
  shell::Quietly([&] {
    CCommunications* c = App_().CommunicationsCommands();
    connected = c && c->IsConnected();
  });
  return connected;
}

// True requires a file command object as well as a printer. StandardButtonClick relies on this
// when it prints without testing FileCommands() again.
bool HasPrinter() {
  bool printer = false;
  shell::Quietly([&] { printer = App_().FileCommands() && App_().FileCommands()->HasPrinter(); });
  return printer;
}

// Reads one saved window measure from the Settings section. A missing or empty value, or text that
// does not convert to a number, gives the fallback: with nothing stored, MainWidth yields 6500.
int Twips(const std::u16string& key, int fallback) {
  const std::u16string text = GetSetting(kAppSettingsName, u"Settings", key, std::u16string());
  const auto value = vb::CLng(to_utf8(text));
  return text.empty() || !value.ok() ? fallback : value.value;
}

}  // namespace

frmMain::frmMain() : MDIForm("frmMain") {}

Menu& frmMain::M(const char* name) { return Menus(name); }

// Each item gets its own guarded call, so trouble with one name does not stop the caller from
// updating the remaining items.
void frmMain::Enable(const char* name, bool on) {
  shell::Quietly([&] { M(name).SetEnabled(on); });
}

void frmMain::Check(const char* name, bool on) {
  shell::Quietly([&] { M(name).SetChecked(on); });
}

// The caption set here is a placeholder that Form_Load replaces with the application title. The
// menus must be built before any code looks an item up by name.
void frmMain::Design(QWidget*) {
  SetCaption("frmMain");
  SetIcon(ProgramIcon());
  MdiArea()->setBackground(QColor(0x80, 0x80, 0x80));
  BuildMenus();
  BuildToolbars();
  BuildStatusBar();
}

void frmMain::BuildMenus() {
  for (const MenuRow& row : kMenus) {
    // The resource id is stored as decimal text, so 1001 becomes the caption "1001", a placeholder
    // for the localizing step in Form_Load. Id 0 becomes "-", the separator caption.
    const std::string caption = row.caption ? std::to_string(row.caption) : "-";
    if (!row.parent) {
      AddMenu(row.name, caption);
      continue;
    }
    Menu& parent = M(row.parent);
    if (std::string(row.name) == "mnuImportSatellite") continue;
    parent.Add(row.name, caption, row.shortcut);
  }
  // The import entries: element 0 of an array the Tools object extends.
  M("mnuImport").AddArray("mnuImportSatellite", "");
  // Hidden until Form_Load, where the result of CreateToolsMenu decides whether the menu appears.
  M("mnuImport").SetVisible(false);
  M("mnuWindowList").SetWindowList(true);

  // Binds a handler by item name. The item must already exist, which is why all binding comes
  // after the table loop.
  auto on = [this](const char* name, std::function<void()> click) { M(name).OnClick(std::move(click)); };
  // Looks the file object up at click time rather than when the handler is bound, so a click does
  // nothing while it is absent. The handlers capture this lambda by value because they outlive
  // BuildMenus.
  auto file = [](auto command) {
    if (CFile* f = App_().FileCommands()) shell::Quietly([&] { command(*f); });
  };
  // Creating a waveform also works without the file object: the application then loads the new
  // document directly.
  on("mnuFileNew", [file] {
    if (App_().FileCommands()) file([](CFile& f) { f.NewWaveform("Waveform"); });
    else shell::Quietly([] { App_().LoadNewDoc("Waveform", false); });
  });
  on("mnuFileOpen", [file] { file([](CFile& f) { f.OpenWaveform(true, "Waveform"); }); });
  on("mnuFileClose", [file] { file([](CFile& f) { f.CloseWaveform(true); }); });
  on("mnuFileSave", [file] { file([](CFile& f) { f.SaveWaveform(); }); });
  on("mnuFileSaveAs", [file] { file([](CFile& f) { f.ShowSaveWaveformAs(); }); });
  on("mnuFileSaveAll", [file] { file([](CFile& f) { f.SaveAllWaveforms(); }); });
  on("mnuFileSaveSetup", [file] { file([](CFile& f) { f.SaveSetup(true, "Settings"); }); });
  on("mnuFileLoadSetup", [file] { file([](CFile& f) { f.LoadSetup(true, "Settings"); }); });
  on("mnuFileProperties", [file] { file([](CFile& f) { f.ShowProperties(); }); });
  // The printer is tested again at click time, because the enabled state dates from the last
  // UpdateMenuButtons and may be out of date.
  on("mnuFilePrintPreview", [file] {
    if (HasPrinter()) file([](CFile& f) { f.ShowPrintPreview(); });
  });
  on("mnuFilePrint", [file] {
    if (HasPrinter()) file([](CFile& f) { f.PrintWaveform(true); });
  });
  // Without a file object the window unloads itself, and Form_Unload then ends the program.
  on("mnuFileExit", [this, file] {
    if (App_().FileCommands()) file([](CFile& f) { f.ExitApplication(); });
    else Unload(vbFormCode);
  });

  // A click on the top-level menu refreshes its items, so their states are current when the user
  // sees them.
  on("mnuEdit", [this] { EditRefresh(); });
  on("mnuEditUndo", [] { Edit().Undo(); });
  on("mnuEditRedo", [] { Edit().Redo(); });
  on("mnuEditCut", [] { Edit().Cut(); });
  on("mnuEditCopy", [] { Edit().Copy(); });
  on("mnuEditPaste", [] { Edit().Paste(); });
  // Menu insertion passes true to ask for the dialog; the toolbar buttons pass false for the same
  // kinds.
  for (const KindRow& kind : kKinds) {
    const std::string button = kind.button;
    on(kind.menu, [this, button] { InsertSegment(button, true); });
  }
  on("mnuEditSelectAll", [] { Edit().SelectAll(); });
  // Select mode is set, not toggled: choosing it again leaves it on. Freehand and line draw below
  // flip their own mode, and EditRefresh then reads back the state of all three.
  on("mnuEditSelectMode", [this] {
    Edit().SetSelectMode(true);
    EditRefresh();
  });
  on("mnuEditFreehandMode", [this] {
    Edit().SetFreehandMode(!Edit().FreehandMode());
    EditRefresh();
  });
  on("mnuEditLineDrawMode", [this] {
    Edit().SetLineDrawMode(!Edit().LineDrawMode());
    EditRefresh();
  });
  // The requested value is the opposite of the current check mark, but the marks shown afterwards
  // are read back from the edit object, including the X and Y ones that the mode change may
  // affect.
  on("mnuEditMarkerSelectMode", [this] {
    Edit().SetMarkerMode(!M("mnuEditMarkerSelectMode").Checked());
    Check("mnuEditMarkerSelectMode", Edit().MarkerMode());
    Check("mnuEditXMarkers", Edit().XMarkers());
    Check("mnuEditYMarkers", Edit().YMarkers());
  });
  // Toggles one marker pair and leaves marker mode when neither pair remains. With X checked, Y
  // unchecked and marker mode on, clicking X sets X off, finds both marks clear and switches
  // marker mode off. The mark must be updated before that test, because the test reads the menu
  // marks.
  auto markers = [this](const char* item, bool x) {
    const bool value = !M(item).Checked();
    if (x) Edit().SetXMarkers(value);
    else Edit().SetYMarkers(value);
    Check(item, value);
    if (!M("mnuEditXMarkers").Checked() && !M("mnuEditYMarkers").Checked() && Edit().MarkerMode()) {
      Edit().SetMarkerMode(false);
      Check("mnuEditMarkerSelectMode", false);
    }
  };
  on("mnuEditXMarkers", [markers] { markers("mnuEditXMarkers", true); });
  on("mnuEditYMarkers", [markers] { markers("mnuEditYMarkers", false); });
  on("mnuEditPinMarkers", [this] {
    Edit().SetPinMarkers(!Edit().PinMarkers());
    Check("mnuEditPinMarkers", Edit().PinMarkers());
  });

  on("mnuView", [this] { ViewRefresh(); });
  // The toolbar and status bar toggles do not touch their check marks here; ViewRefresh sets the
  // marks when the View menu is next clicked.
  on("mnuViewToolbar", [] { View().SetStandardToolbar(!View().StandardToolbar()); });
  on("mnuViewWaveformToolBar", [this] { View().SetWaveformToolbar(!M("mnuViewWaveformToolBar").Checked()); });
  on("mnuViewStatusBar", [] { View().SetStatusBar(!View().StatusBar()); });
  on("mnuViewThumbnail", [this] {
    View().SetThumbnailView(!View().ThumbnailView());
    Check("mnuViewThumbnail", View().ThumbnailView());
  });
  on("mnuViewGrid", [this] {
    const bool value = !M("mnuViewGrid").Checked();
    View().SetGridOn(value);
    Check("mnuViewGrid", value);
  });
  on("mnuViewZoomMode", [] {
    shell::Trap("View.ZoomMode()", kDetails, shell::kNoMessage, [] { View().SetZoomMode(!View().ZoomMode()); });
  });
  on("mnuViewZoomIn", [] { View().DoZoomIn(false); });
  on("mnuViewZoomOut", [] { View().DoZoomOut(false); });
  on("mnuViewConnectDots", [this] {
    View().SetConnectDots(!View().ConnectDots());
    Check("mnuViewConnectDots", View().ConnectDots());
  });
  on("mnuViewSegmentMarks", [this] {
    View().SetSegmentMarkers(!View().SegmentMarkers());
    Check("mnuViewSegmentMarks", View().SegmentMarkers());
  });

  // Same pattern as the file helper: the math object is fetched at click time, and the click is
  // ignored when it is null.
  auto math = [](auto command) {
    if (CMath* m = Math()) shell::Quietly([&] { command(*m); });
  };
  // A by-value capture is const inside the lambda, so the operation code is copied into a local
  // that Filter and Windowing can take as a modifiable LONG.
  auto filter = [math](LONG op) { math([op](CMath& m) { LONG o = op; m.Filter(o); }); };
  auto window = [math](LONG op) { math([op](CMath& m) { LONG o = op; m.Windowing(o); }); };
  on("mnuMath", [this] { MathRefresh(); });
  on("mnuMathAdd", [math] { math([](CMath& m) { m.ShowAdd(); }); });
  on("mnuMathSub", [math] { math([](CMath& m) { m.ShowSubtract(); }); });
  on("mnuMathMult", [math] { math([](CMath& m) { m.ShowMultiply(); }); });
  on("mnuMathClip", [math] { math([](CMath& m) { m.Clip(); }); });
  on("mnuMathAbsolute", [math] { math([](CMath& m) { m.Absolute(); }); });
  on("mnuMathFilterLowPass", [filter] { filter(Math_FilterLowPass); });
  on("mnuMathFilterSmoothing", [filter] { filter(Math_FilterSmoothing); });
  on("mnuMathWindowingExtenedCosine", [window] { window(Math_WindowExtendedCosine); });
  // Cosine squared and raised cosine are the same shape, since cos²(x) = (1 + cos 2x) / 2.
  on("mnuMathWindowingCosineSquared", [window] { window(Math_WindowRaisedCosine); });
  on("mnuMathWindowingHammingCosine", [window] { window(Math_WindowHammingCosine); });
  on("mnuMathInvert", [math] { math([](CMath& m) { m.Invert(); }); });
  on("mnuMathMirror", [math] { math([](CMath& m) { m.Mirror(); }); });
  on("mnuMathResize", [math] { math([](CMath& m) { m.ShowResize(); }); });
  on("mnuMathExpand", [this, math] {
    bool value = !M("mnuMathExpand").Checked();
    math([&](CMath& m) { m.SetExpandToFit(value); });
    Check("mnuMathExpand", value);
  });

  on("mnuInstrument", [this] {
    Enable("mnuInstrumentConnection", Communications() != nullptr);
    Enable("mnuInstrumentSendWaveform", Communications() != nullptr);
  });
  // The connection dialog may change the connection state, on which the Save Setup and Load Setup
  // items depend, so the menus are recomputed afterwards.
  on("mnuInstrumentConnection", [this] {
    shell::Quietly([] {
      if (CCommunications* c = App_().CommunicationsCommands()) c->DoShowConnection();
    });
    UpdateMenuButtons();
  });
  on("mnuInstrumentSendWaveform", [] {
    shell::Quietly([] {
      if (CCommunications* c = App_().CommunicationsCommands()) c->ShowSendWaveform();
    });
  });
  // One handler serves the whole array of import entries; the index of the clicked element tells
  // GetWaveform which one was chosen.
  M("mnuImportSatellite").OnClick([](int index) {
    shell::Quietly([&] {
      if (CTools* t = App_().ToolsCommands()) t->GetWaveform(static_cast<SHORT>(index));
    });
  });

  on("mnuWindowCascade", [] { App_().WindowObject().Cascade(); });
  on("mnuWindowTileHorz", [] { App_().WindowObject().TileHorizontal(); });
  on("mnuWindowTileVert", [] { App_().WindowObject().TileVertical(); });
  on("mnuHelpContents", [] { App_().HelpObject().ShowContentAndIndex(); });
  on("mnuHelpSearchForHelpOn", [] { App_().HelpObject().ShowUsingHelp(); });
  on("mnuHelpAbout", [] { App_().HelpObject().ShowAbout(); });
}

void frmMain::BuildToolbars() {
  QMainWindow* main = MainWindow();
  // The image lists are filled before the toolbars are built, because the buttons refer to their
  // pictures by name.
  imlToolbarIcons_ = new ImageList(main, "imlToolbarIcons");
  imlVovToolbarIcons_ = new ImageList(main, "imlVovToolbarIcons");
  for (const ButtonRow& row : kStandardButtons)
    if (row.key) imlToolbarIcons_->Add(0, row.image, ToolbarPicture(row.image));
  for (const ButtonRow& row : kDocumentButtons)
    if (row.key) imlVovToolbarIcons_->Add(0, row.image, ToolbarPicture(row.image));

  // The bar is taken by reference to a pointer, so the call fills the tbToolBar_ or tbDocument_
  // member itself. The rows stay a generic parameter because the two tables are arrays of
  // different length.
  auto build = [main](Toolbar*& bar, const char* name, ImageList* images, const auto& rows) {
    bar = new Toolbar(main, name);
    bar->SetImageList(images);
    int separators = 0;
    for (const ButtonRow& row : rows) {
      if (!row.key) {
        // Separators still get unique keys, made from the bar's name and a running number:
        // tbToolBarSep1 to tbToolBarSep4 for the standard bar.
        bar->Add(0, std::string(name) + "Sep" + std::to_string(++separators), {}, tbrSeparator);
        continue;
      }
      Button& b = bar->Add(0, row.key, {}, row.style, std::string(row.image));
      // The tooltip id travels as decimal text in the tag, so New carries "1023", in the same way
      // as the menu captions carry theirs.
      b.Tag = std::to_string(row.tip);
    }
    main->addToolBar(Qt::TopToolBarArea, bar);
  };
  build(tbToolBar_, "tbToolBar", imlToolbarIcons_, kStandardButtons);
  // The break puts the document toolbar on a row of its own below the standard one.
  main->addToolBarBreak(Qt::TopToolBarArea);
  build(tbDocument_, "tbDocument", imlVovToolbarIcons_, kDocumentButtons);
  tbToolBar_->setMovable(false);
  tbDocument_->setMovable(false);
  tbToolBar_->ButtonClick = [this](Button& b) { StandardButtonClick(b.Key()); };
  tbDocument_->ButtonClick = [this](Button& b) { DocumentButtonClick(b.Key()); };
}

// The order of the Add calls fixes the panel numbers used elsewhere: 1 hint, 2 mode, 3 X, 4 Y, 5
// length, 6 connection. A panel inserted in the middle would shift every SetPanel call for the
// later ones.
void frmMain::BuildStatusBar() {
  sbStatusBar_ = new StatusBar(MainWindow(), "sbStatusBar");
  Panel& hint = sbStatusBar_->Add(0, "Hint");
  // The hint panel springs, taking up the width the other panels leave, but keeps at least 2400.
  hint.SetAutoSize(sbrSpring);
  hint.SetMinWidth(2400);
  hint.SetWidth(2400);
  sbStatusBar_->Add(0, "Mode").SetWidth(1200);
  sbStatusBar_->Add(0, "X").SetWidth(1500);
  sbStatusBar_->Add(0, "Y").SetWidth(1500);
  sbStatusBar_->Add(0, "Length").SetWidth(1700);
  // Form_Load compares against this exact lower-case text to tell whether the panel has been
  // written since, so change both together.
  Panel& connection = sbStatusBar_->Add(0, "Connection", "disconnected");
  // An instrument's address is longer than "Disconnected": the panel grows to show it whole.
  connection.SetAutoSize(sbrContents);
  connection.SetMinWidth(2700);
  connection.SetWidth(2700);
  MainWindow()->setStatusBar(sbStatusBar_);
}

// Panel numbers start at 1. A negative bevel leaves the panel's present bevel as it is.
void frmMain::SetPanel(int panel, const std::string& text, int bevel) {
  shell::Quietly([&] {
    Panel& p = sbStatusBar_->Panels()(static_cast<long>(panel));
    p.SetText(text);
    if (bevel >= 0) p.SetBevel(bevel);
  });
}

// Returns an empty string when the panel cannot be read.
std::string frmMain::PanelText(int panel) {
  std::string text;
  shell::Quietly([&] { text = sbStatusBar_->Panels()(static_cast<long>(panel)).Text(); });
  return text;
}

void frmMain::Form_Load() {
  shell::Trap("MDIForm_Load", kDetails, shell::kNoMessage, [this] {
    ::LocalizeForm(*this);
    // The localized text goes in only while the panel still holds its starting text, so a
    // connection state written before loading is not overwritten.
    if (PanelText(6) == "disconnected") SetPanel(6, GetResString(1230, "Disconnected"), sbrRaised);
    SetCaption(vlr::forms::App().Title);
    // Mode 6 counts as already shown, so the first UpdateStatusBar call with another mode, such as
    // 1, sees a change and writes the mode panel.
    lastStatusMode_ = 6;
    // Position and size come from the settings that Form_Unload saves; 1000 by 1000 and 6500 by
    // 6500 serve when there are none.
    Move(Twips(u"MainLeft", 1000), Twips(u"MainTop", 1000), Twips(u"MainWidth", 6500), Twips(u"MainHeight", 6500));
    shell::Quietly([this] {
      if (CTools* tools = App_().ToolsCommands()) M("mnuImport").SetVisible(tools->CreateToolsMenu(M("mnuImportSatellite")));
    });
    // These handlers capture this window. Form_Unload must clear them, or a later mode change
    // would call into a destroyed object.
    Edit().ModeChangedHandler = [this](LONG mode) { ShowModeHint(mode); };
    View().ModeChangedHandler = [this](LONG mode) { ShowModeHint(mode); };
    ViewRefresh();
    UpdateMenuButtons();
  });
}

void frmMain::Form_Resize() {}

// Runs in two separate guarded steps, so a failure while clearing handlers or saving settings does
// not prevent the exit that follows.
void frmMain::Form_Unload(int&) {
  shell::Quietly([this] {
    if (CApplication* app = TheApplication()) {
      app->EditObject().ModeChangedHandler = nullptr;
      app->ViewObject().ModeChangedHandler = nullptr;
    }
    // A minimized window does not report its normal place and size, so the values saved earlier
    // are kept in that case.
    if (WindowState() != vbMinimized) {
      SaveSetting(kAppSettingsName, u"Settings", u"MainLeft", from_utf8(std::to_string(Left())));
      SaveSetting(kAppSettingsName, u"Settings", u"MainTop", from_utf8(std::to_string(Top())));
      SaveSetting(kAppSettingsName, u"Settings", u"MainWidth", from_utf8(std::to_string(Width())));
      SaveSetting(kAppSettingsName, u"Settings", u"MainHeight", from_utf8(std::to_string(Height())));
    }
  });
  shell::Quietly([] {
    CApplication* app = TheApplication();
    // When the application is already terminating, this unload is part of that exit, and asking
    // for the exit again would start it a second time.
    if (app && app->Terminating()) return;
    if (app && app->FileCommands()) app->FileCommands()->ExitApplication();
    else QCoreApplication::quit();
  });
}

void frmMain::UpdateStrings() {
  ::LocalizeForm(*this);
  // The hint was loaded from the string resources earlier, so localizing the form does not refresh
  // it. It returns to the select mode hint.
  ShowModeHint(kModeSelect);
}

// A document without points never counts as dirty, although its own flag starts as true: length 0
// gives false whatever IsDirty says. If the query fails, the initial true stands and the document
// counts as dirty, which keeps Save All available.
bool frmMain::AnyDocumentDirty() {
  for (frmDocument* doc : App_().DocumentWindows()) {
    bool dirty = true;
    shell::Quietly([&] { dirty = doc->WaveformLength() > 0 && doc->IsDirty(); });
    if (dirty) return true;
  }
  return false;
}

void frmMain::ShowModeHint(LONG mode) {
  // Indexed by mode, with an unused entry at 0. The ids are not in mode order: zoom, mode 4, takes
  // 1228 and marker, mode 5, takes 1227.
  static constexpr LONG kHints[] = {0, 1224, 1225, 1226, 1228, 1227, 1229};
  // The X and Y marker modes 10 and 11 fall outside the table, so they leave the current hint in
  // place.
  if (mode < 1 || mode > 6) return;
  std::string text;
  shell::Quietly([&] { text = LoadResString(kHints[mode]); });
  SetPanel(1, text);
}

// Recomputes the toolbars first, then the menus, from the number of open documents and the active
// one. Call it after anything that changes documents, connection, mode or selection, because the
// states are not kept up to date by themselves.
void frmMain::UpdateMenuButtons() {
  const long n = App_().DocumentTotal();
  UpdateToolbars(n);
  frmDocument* active = App_().ActiveDocumentWindow();
  const bool file = File() != nullptr;
  if (n > 0) {
    Enable("mnuFileClose", true);
    // Stays false when there is no active window or its length cannot be read, which keeps Save
    // and Save As disabled.
    bool hasPoints = false;
    shell::Quietly([&] { hasPoints = active && active->WaveformLength() != 0; });
    Enable("mnuFileSave", file && hasPoints);
    Enable("mnuFileSaveAs", file && hasPoints);
    Enable("mnuFileSaveAll", file && AnyDocumentDirty());
    Enable("mnuFileSaveSetup", file && CommunicationsConnected());
    Enable("mnuFileLoadSetup", file && CommunicationsConnected());
    Enable("mnuFilePrint", HasPrinter());
    Enable("mnuFilePrintPreview", HasPrinter());
    Enable("mnuEdit", true);
    shell::Trap("Edit_Click()", kDetails, shell::kNoMessage, [this] { EditRefresh(); });
    // The marks are cleared here and the real ones are put back by ViewRefresh a few lines below,
    // so that call must stay after this loop.
    for (const char* item : {"mnuViewWaveformToolBar", "mnuViewGrid", "mnuViewZoomMode", "mnuViewConnectDots",
                             "mnuViewSegmentMarks"}) {
      Enable(item, true);
      Check(item, false);
    }
    Enable("mnuViewZoomIn", View().CanZoomIn());
    Enable("mnuViewZoomOut", View().CanZoomOut());
    ViewRefresh();
    Enable("mnuMath", Math() != nullptr);
    // Cleared for now; MathRefresh sets the real mark when the Math menu is clicked.
    Check("mnuMathExpand", false);
    Enable("mnuInstrumentConnection", Communications() != nullptr);
    Enable("mnuInstrumentSendWaveform", Communications() != nullptr);
    Enable("mnuWindowList", true);
  } else {
    // With no document open, the items that act on a document are disabled. Setup, instrument and
    // toolbar items follow their own conditions below, since they do not need one.
    for (const char* item : {"mnuFileClose", "mnuFileSave", "mnuFileSaveAs", "mnuFileSaveAll", "mnuFilePrintPreview",
                             "mnuFilePrint", "mnuEdit", "mnuViewGrid", "mnuViewZoomMode", "mnuViewZoomIn",
                             "mnuViewZoomOut", "mnuViewConnectDots", "mnuViewSegmentMarks", "mnuMath",
                             "mnuWindowList"})
      Enable(item, false);
    Enable("mnuFileSaveSetup", file && CommunicationsConnected());
    Enable("mnuFileLoadSetup", file && CommunicationsConnected());
    Enable("mnuViewWaveformToolBar", true);
    Enable("mnuInstrumentConnection", Communications() != nullptr);
    Enable("mnuInstrumentSendWaveform", Communications() != nullptr);
    Check("mnuViewSegmentMarks", View().SegmentMarkers());
  }
  // What needs parts of the program that are not built in stays disabled.
  Enable("mnuFileOpen", file);
  Enable("mnuFileProperties", file);
  Enable("mnuViewThumbnail", true);
  Check("mnuViewThumbnail", View().ThumbnailView());
  // Help, About depends only on whether the help object can show it, not on open documents.
  Enable("mnuHelpAbout", App_().HelpObject().CanShowAbout());
}

// Updates the two bars in separate guarded blocks, so a failure in the standard bar still lets the
// document bar be updated. The parameter is the number of open documents.
void frmMain::UpdateToolbars(long n) {
  shell::Quietly([&] {
    auto& standard = tbToolBar_->Buttons();
    frmDocument* active = App_().ActiveDocumentWindow();
    bool hasPoints = false;
    // The inner guard confines a failed length query to this flag; the other standard buttons are
    // still updated.
    shell::Quietly([&] { hasPoints = active && active->WaveformLength() >= 1; });
    standard("Save").SetEnabled(n > 0 && File() && hasPoints);
    standard("Print").SetEnabled(n > 0 && HasPrinter());
    standard("Open").SetEnabled(File() != nullptr);
    standard("Cut").SetEnabled(Edit().CanCut());
    standard("Copy").SetEnabled(Edit().CanCopy());
    standard("Paste").SetEnabled(Edit().CanPaste());
    standard("Undo").SetEnabled(Edit().CanUndo());
    standard("Redo").SetEnabled(Edit().CanRedo());
  });
  shell::Quietly([&] {
    auto& doc = tbDocument_->Buttons();
    if (n == 0) {
      for (auto& b : doc) b->SetEnabled(false);
      // Leaves only the lambda, so the repaint at the end of the method still happens.
      return;
    }
    frmDocument* active = App_().ActiveDocumentWindow();
    if (!active) return;
    const LONG mode = active->EditMode();
    auto press = [](Button& b, bool on) { b.SetValue(on ? tbrPressed : tbrUnpressed); };
    // The order must match modes 1 to 4, because index i stands for mode i + 1. In mode 3 the
    // entry at index 2, LineDraw, is pressed and the other three are released.
    const char* modes[] = {"Select", "FreeHand", "LineDraw", "ZoomMode"};
    for (int i = 0; i < 4; ++i) {
      doc(modes[i]).SetEnabled(true);
      press(doc(modes[i]), mode == i + 1);
    }
    // While the markers are pinned, the marker mode, X and Y buttons are disabled and drawn
    // released, even if those markers are on. Only the Pin button can then undo it.
    const bool pinned = Edit().PinMarkers();
    doc("MarkerSelect").SetEnabled(!pinned);
    press(doc("MarkerSelect"), !pinned && mode == kModeMarker);
    doc("XMarkers").SetEnabled(!pinned);
    press(doc("XMarkers"), !pinned && Edit().XMarkers());
    doc("YMarkers").SetEnabled(!pinned);
    press(doc("YMarkers"), !pinned && Edit().YMarkers());
    const bool canPin = Edit().CanPinMarkers();
    doc("Pin").SetEnabled(canPin);
    press(doc("Pin"), canPin && Edit().PinMarkers());
    doc("ZoomIn").SetEnabled(View().CanZoomIn());
    doc("ZoomOut").SetEnabled(View().CanZoomOut());
    doc("Send").SetEnabled(Communications() != nullptr);
    // One answer decides for all the segment buttons: they are enabled only if the insertion
    // object exists and reports that a waveform can be added.
    bool room = false;
    shell::Quietly([&] { room = Insert() && Insert()->CanAddWaveform(); });
    for (const KindRow& kind : kKinds) doc(kind.button).SetEnabled(room);
  });
  tbDocument_->update();
}

// Brings the Edit menu in line with the edit object. It runs on a click of the menu, after the
// mode items and from UpdateMenuButtons.
void frmMain::EditRefresh() {
  shell::Trap("Edit_Click()", kDetails, shell::kNoMessage, [this] {
    Enable("mnuEditUndo", Edit().CanUndo());
    Enable("mnuEditRedo", Edit().CanRedo());
    Enable("mnuEditCut", Edit().CanCut());
    Enable("mnuEditCopy", Edit().CanCopy());
    Enable("mnuEditPaste", Edit().CanPaste());
    const bool pinned = Edit().PinMarkers();
    Check("mnuEditMarkerSelectMode", Edit().MarkerMode());
    Check("mnuEditXMarkers", Edit().XMarkers());
    Check("mnuEditYMarkers", Edit().YMarkers());
    Enable("mnuEditMarkerSelectMode", !pinned);
    Enable("mnuEditXMarkers", !pinned);
    Enable("mnuEditYMarkers", !pinned);
    Enable("mnuEditPinMarkers", Edit().CanPinMarkers());
    Check("mnuEditPinMarkers", pinned);
    // Each test excludes the ones before it, so at most one of the three mode items is checked
    // even if the edit object answers yes more than once.
    const bool select = Edit().SelectMode();
    const bool freehand = !select && Edit().FreehandMode();
    const bool line = !select && !freehand && Edit().LineDrawMode();
    Check("mnuEditSelectMode", select);
    Check("mnuEditFreehandMode", freehand);
    Check("mnuEditLineDrawMode", line);
    bool room = false;
    shell::Quietly([&] { room = Insert() && Insert()->CanAddWaveform(); });
    Enable("mnuEditInsertSegment", room);
  });
}

void frmMain::ViewRefresh() {
  Check("mnuViewWaveformToolBar", View().WaveformToolbar());
  Check("mnuViewToolbar", View().StandardToolbar());
  Check("mnuViewStatusBar", View().StatusBar());
  Check("mnuViewThumbnail", View().ThumbnailView());
  Check("mnuViewGrid", View().GridOn());
  Check("mnuViewConnectDots", View().ConnectDots());
  Check("mnuViewSegmentMarks", View().SegmentMarkers());
  Check("mnuViewZoomMode", View().ZoomMode());
  Enable("mnuViewZoomIn", View().CanZoomIn());
  Enable("mnuViewZoomOut", View().CanZoomOut());
}

// Without an active document or a math object it returns at once and leaves the items as they
// were.
void frmMain::MathRefresh() {
  frmDocument* active = App_().ActiveDocumentWindow();
  if (!active || !Math()) return;
  shell::Quietly([&] {
    const bool points = active->WaveformLength() > 0;
    // Windowing and filter need only a waveform with points, while the items in the loop below
    // depend on CanDoMath.
    Enable("mnuMathWindowing", points);
    Enable("mnuMathFilter", points);
    const bool can = Math()->CanDoMath();
    for (const char* item : {"mnuMathAdd", "mnuMathSub", "mnuMathMult", "mnuMathAbsolute", "mnuMathInvert",
                             "mnuMathMirror", "mnuMathResize"})
      Enable(item, can);
    // Clip has a condition of its own on top of the general one.
    Enable("mnuMathClip", can && Math()->CanClip());
    Check("mnuMathExpand", Math()->ExpandToFit());
  });
}

void frmMain::StandardButtonClick(const std::string& key) {
  shell::Quietly([&] {
    // Goes through the menu item, so the button shares its fallback for a missing file object.
    // Open and Save go straight to the file commands and therefore test for the object here.
    if (key == "New") M("mnuFileNew").Click();
    else if (key == "Open" && App_().FileCommands()) App_().FileCommands()->OpenWaveform(true, "Waveform");
    else if (key == "Save" && App_().FileCommands()) App_().FileCommands()->SaveWaveform();
    else if (key == "Print" && HasPrinter()) App_().FileCommands()->PrintWaveform(false);
    else if (key == "Cut") Edit().Cut();
    else if (key == "Copy") Edit().Copy();
    else if (key == "Paste") Edit().Paste();
    else if (key == "Undo") Edit().Undo();
    else if (key == "Redo") Edit().Redo();
    else if (key == "Help") App_().HelpObject().ShowContentAndIndex();
  });
}

// Turns a button key into an edit, view or insert command. The mode buttons act as toggles:
// pressing the one for the current mode returns to select mode, so pressing FreeHand in freehand
// mode ends it.
void frmMain::DocumentButtonClick(const std::string& key) {
  shell::Trap("tbDocument_ButtonClick", kDetails, shell::kNoMessage, [&] {
    if (key == "Send") {
      if (CCommunications* c = App_().CommunicationsCommands()) c->ShowSendWaveform();
    } else if (key == "Select") {
      Edit().SetSelectMode(true);
    } else if (key == "MarkerSelect") {
      if (Edit().MarkerMode()) Edit().SetSelectMode(true);
      else Edit().SetMarkerMode(true);
    } else if (key == "FreeHand") {
      if (Edit().FreehandMode()) Edit().SetSelectMode(true);
      else Edit().SetFreehandMode(true);
    } else if (key == "LineDraw") {
      if (Edit().LineDrawMode()) Edit().SetSelectMode(true);
      else Edit().SetLineDrawMode(true);
    } else if (key == "ZoomMode") {
      // Zoom mode is read and set through the view object but left through the edit object, which
      // owns select mode.
      if (View().ZoomMode()) Edit().SetSelectMode(true);
      else View().SetZoomMode(true);
    } else if (key == "XMarkers") {
      Edit().SetXMarkers(!Edit().XMarkers());
    } else if (key == "YMarkers") {
      Edit().SetYMarkers(!Edit().YMarkers());
    } else if (key == "Pin") {
      Edit().SetPinMarkers(!Edit().PinMarkers());
    } else if (key == "ZoomIn") {
      View().DoZoomIn(false);
    } else if (key == "ZoomOut") {
      View().DoZoomOut(false);
    } else {
      bool kind = false;
      // The segment buttons are recognized through kKinds, so a kind added there reaches
      // InsertSegment without a new branch here. A key found nowhere is only logged.
      for (const KindRow& row : kKinds) kind = kind || key == row.button;
      if (kind) {
        InsertSegment(key, false);
      } else {
        vlr::forms::Err().Clear();
        shell::Report("DocumentToolbar_Clicked::Case Else", kLogOnly, shell::kNoMessage);
      }
    }
    // The pressed states are read back after the command, so a check button shows the state that
    // resulted and not merely that it was clicked.
    UpdateMenuButtons();
  });
}

// Inserts one segment of the kind named by the button key, from the menu with a dialog or from the
// toolbar without one. An absent insertion object ends it at once, and an unknown key inserts
// nothing.
void frmMain::InsertSegment(const std::string& button, bool dialog) {
  CInsertSegment* insert = Insert();
  if (!insert) return;
  // The start values of a new segment: 2000 points, amplitude 1, offset 0, one cycle, phase 0;
  // square duty cycle 0.5, sinc 10 zero crossings, exponentials damp factor -5.
  SegmentParameters p;
  // The insertion methods take a COM boolean, where true is -1 and not 1, hence the explicit
  // constants.
  const VARIANT_BOOL d = dialog ? VARIANT_TRUE : VARIANT_FALSE;
  shell::Quietly([&] {
    if (button == "Sine") insert->AddSine(d, p);
    else if (button == "Tri") insert->AddTriangle(d, p);
    else if (button == "Square") insert->AddSquare(d, p);
    else if (button == "Ramp") insert->AddRamp(d, p);
    else if (button == "Sinc") insert->AddSinc(d, p);
    else if (button == "ExpRise") insert->AddExpRise(d, p);
    else if (button == "ExpFall") insert->AddExpFall(d, p);
    else if (button == "Noise") insert->AddNoise(d, p);
    else if (button == "DC") insert->AddDC(d, p);
  });
  // A new segment can change whether there are points to save and whether there is room for
  // another, so the states are recomputed.
  UpdateMenuButtons();
}

// The meaning of x, y and length depends on the mode: cursor position and waveform length in modes
// 1 to 4, the two X markers and their distance in mode 10, the two Y markers in mode 11.
void frmMain::UpdateStatusBar(LONG mode, double x, double y, LONG length) {
  // The mode label is looked up again only when the mode changes, because this method is also
  // called for plain position updates.
  if (mode != lastStatusMode_) {
    lastStatusMode_ = mode;
    LONG id = 0;
    switch (mode) {
      case 1: id = 1080; break;
      case 2: id = 1081; break;
      case 3: id = 1082; break;
      case 4: id = 1083; break;
      // Marker mode and both marker-dragging modes share one label.
      case 5: case 10: case 11: id = 1059; break;
      case 6: break;
      default:
        // An unknown mode is reported as error 5. The mode has already been remembered above, so
        // repeated calls with the same value do not report it again.
        vlr::forms::Err().Clear();
        vlr::forms::Err().Number = 5;
        vlr::forms::Err().Description = vlr::forms::ErrorDescription(5);
        shell::Report("MainForm.UpdateStatusBar()", kDetails, shell::kNoMessage);
        return;
    }
    // Mode 6 has no label, so its id stays 0 and the panel keeps the previous text.
    if (id) SetPanel(2, GetResString(id, ""));
  }
  frmDocument* active = App_().ActiveDocumentWindow();
  if (!active) {
    SetPanel(3, "");
    SetPanel(4, "");
    SetPanel(5, "");
    return;
  }
  const auto fmt3 = [](double v) { return vb::Format(v, "0.000"); };
  const auto count = [](double v) { return vb::Format(v, "     0"); };
  switch (mode) {
    case 1:
      if (!active->IsSelectionEmpty()) {
        LONG left = 0, right = 0;
        shell::Quietly([&] {
          CComPtr<IVlrWaveViewCtl> view = active->View();
          shell::Check(view->get_SelectionLeft(&left));
          shell::Check(view->get_SelectionRight(&right));
        });
        SetPanel(3, GetResString(1248, "Start") + "=" + std::to_string(left));
        SetPanel(4, GetResString(1247, "End") + "=" + std::to_string(right));
        // Both ends belong to the selection, hence the added one: a selection from 10 to 19 holds
        // 10 points.
        SetPanel(5, GetResString(1249, "Points") + "=" + count(right - left + 1.0));
        break;
      }
      // With nothing selected, select mode shows the cursor position and the waveform length like
      // the drawing and zoom modes.
      [[fallthrough]];
    case 2:
    case 3:
    case 4:
      SetPanel(3, "X=" + vb::CStr(x));
      SetPanel(4, "Y=" + fmt3(y));
      SetPanel(5, GetResString(1250, "Length") + "=" + count(length));
      break;
    // Leaves the three value panels untouched, so the last marker readings stay visible.
    case 5:
      break;
    case 6:
      SetPanel(3, "");
      SetPanel(4, "");
      SetPanel(5, "");
      break;
    // Here y carries the second X position, not a height, and the caller supplies the distance in
    // length.
    case 10:
      SetPanel(3, "X1=" + vb::CStr(x));
      SetPanel(4, "X2=" + vb::CStr(y));
      SetPanel(5, "X2-X1=" + std::to_string(length));
      break;
    // The difference is worked out here, and length is not used: 0.5 and -0.25 give 0.750.
    case 11:
      SetPanel(3, "Y1=" + fmt3(x));
      SetPanel(4, "Y2=" + fmt3(y));
      SetPanel(5, "Y1-Y2=" + fmt3(x - y));
      break;
    default:
      break;
  }
}
