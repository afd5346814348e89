#include "form.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCursor>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPixmap>
#include <QPushButton>
#include <QTest>
#include <QScreen>
#include <QWindow>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "common_controls.h"
#include "common_dialogs.h"
#include "menu.h"
#include "runtime.h"
#include "standard_controls.h"

using namespace vlr::forms;

namespace {

// Every form's events, in the order they came, as "frmName:Event".
std::vector<std::string> g_journal;

std::vector<std::string> Journal(std::vector<std::string> skip = {"Resize"}) {
  std::vector<std::string> out;
  for (const auto& e : g_journal)
    if (std::none_of(skip.begin(), skip.end(), [&](const std::string& s) { return e.find(":" + s) != std::string::npos; }))
      out.push_back(e);
  return out;
}

class TestBox : public QLineEdit, public Control {
 public:
  TestBox(QWidget* parent, const std::string& name, int index = -1) : QLineEdit(parent), Control(this) {
    SetName(name);
    SetIndex(index);
  }
  int keys = 0;

 protected:
  void keyPressEvent(QKeyEvent* e) override {
    ++keys;
    QLineEdit::keyPressEvent(e);
  }
};

class Probe : public Form {
 public:
  explicit Probe(std::string name, Style style = Style::Window) : Form(std::move(name), style) {}
  // Fields of the object: they outlive an unload.
  int loads = 0;
  std::string remembered;
  int cancel_query = 0;
  int cancel_unload = 0;
  std::function<void(Probe&, QWidget*)> design;
  std::function<void(Probe&)> on_activate;
  std::function<void(Probe&)> on_resize;
  std::function<void(int&, int)> on_key_down;
  std::function<void(int&)> on_key_press;

 protected:
  void Design(QWidget* client) override {
    new TestBox(client, "txtName");
    if (design) design(*this, client);
  }
  void Note(const std::string& e) { g_journal.push_back(Name() + ":" + e); }
  void Form_Initialize() override { Note("Initialize"); }
  void Form_Load() override {
    ++loads;
    Note("Load");
  }
  void Form_Activate() override {
    Note("Activate");
    if (on_activate) on_activate(*this);
  }
  void Form_Deactivate() override { Note("Deactivate"); }
  void Form_Resize() override {
    Note("Resize");
    if (on_resize) on_resize(*this);
  }
  void Form_QueryUnload(int& cancel, int mode) override {
    Note("QueryUnload " + std::to_string(mode));
    cancel = cancel_query;
  }
  void Form_Unload(int& cancel) override {
    Note("Unload");
    cancel = cancel_unload;
  }
  void Form_Terminate() override { Note("Terminate"); }
  void Form_KeyDown(int& code, int shift) override {
    if (on_key_down) on_key_down(code, shift);
  }
  void Form_KeyPress(int& ascii) override {
    if (on_key_press) on_key_press(ascii);
  }
};

class FormTest : public ::testing::Test {
 protected:
  void SetUp() override { g_journal.clear(); }
  void TearDown() override { Flush(); }
  // Windows of unloaded forms go from the event loop.
  static void Flush() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }
};

TEST_F(FormTest, LoadComesBeforeResizeAndActivateAndUnloadAfterQueryUnload) {
  Probe f("frmA");
  EXPECT_TRUE(g_journal.empty()) << "nothing runs before the form is used";
  f.Show();
  ASSERT_GE(g_journal.size(), 4u);
  EXPECT_EQ(g_journal[0], "frmA:Initialize");
  EXPECT_EQ(g_journal[1], "frmA:Load");
  EXPECT_EQ(g_journal[2], "frmA:Resize");
  EXPECT_EQ(Journal().back(), "frmA:Activate");
  g_journal.clear();
  EXPECT_TRUE(f.Unload());
  EXPECT_EQ(Journal(), (std::vector<std::string>{"frmA:QueryUnload 1", "frmA:Unload"}));
  EXPECT_FALSE(f.Loaded());
}

TEST_F(FormTest, ADialogWhoseDesignGivesNoSizeFitsItsControls) {
  Probe fitted("frmFitted", Form::Style::Dialog);
  fitted.design = [](Probe&, QWidget* client) {
    client->findChild<QWidget*>("txtName")->setGeometry(10, 12, 100, 20);
    (new QWidget(client))->setGeometry(10, 40, 300, 60);
  };
  fitted.Load();
  EXPECT_EQ(fitted.Window()->size(), QSize(10 + 300 + 10, 40 + 60 + 10));
  // A dialog that sizes itself keeps its size.
  Probe sized("frmSized", Form::Style::Dialog);
  sized.design = [](Probe& p, QWidget*) { p.Move(0, 0, 6000, 3000); };
  sized.Load();
  EXPECT_EQ(sized.Window()->frameGeometry().width(), 400);
  fitted.Unload();
  sized.Unload();
}

// A dialog, its labels and frames share the button face, and a list inside a frame keeps the
// window colour behind its rows.
TEST_F(FormTest, AFormIsDrawnInTheButtonFaceAndAFramedListKeepsTheWindowColour) {
  Probe f("frmColours", Form::Style::Dialog);
  f.design = [](Probe&, QWidget* client) {
    auto* frame = new Frame(client, "fraList");
    frame->setGeometry(10, 10, 200, 120);
    (new ListView(frame, "lvwRows"))->setGeometry(8, 20, 184, 92);
    (new Label(client, "lblNote"))->setGeometry(10, 140, 100, 20);
    auto* tabs = new TabbedDialog(client, "tabPages");
    tabs->setGeometry(220, 10, 120, 120);
    tabs->SetTabs(2);
  };
  f.Load();
  f.Window()->resize(360, 200);
  const QImage shown = f.Window()->grab().toImage();
  const auto rgb = [&](int x, int y) {
    const QColor c = shown.pixelColor(x, y);
    return RGB(c.red(), c.green(), c.blue());
  };
  const COLORREF face = ColorRefOf(vbButtonFace), window = ColorRefOf(vbWindowBackground);
  EXPECT_EQ(rgb(350, 180), face);  // the form
  EXPECT_EQ(rgb(50, 150), face);   // the label
  const QWidget* rows = f.Window()->findChild<ListView*>("lvwRows")->viewport();
  const QPoint inside = rows->mapTo(f.Window(), QPoint(rows->width() / 2, rows->height() - 4));
  EXPECT_EQ(rgb(inside.x(), inside.y()), window);
  const QWidget* page = f.Window()->findChild<TabbedDialog*>("tabPages")->Page(0);
  const QPoint middle = page->mapTo(f.Window(), QPoint(page->width() / 2, page->height() / 2));
  EXPECT_EQ(rgb(middle.x(), middle.y()), face);  // a tab page, where labels stand too
  f.Unload();
}

TEST_F(FormTest, CancelInQueryUnloadOrUnloadKeepsTheForm) {
  struct Case {
    int cancel_query, cancel_unload;
    std::vector<std::string> events;
  };
  const Case cases[] = {
      {1, 0, {"frmA:QueryUnload 0"}},
      {0, 1, {"frmA:QueryUnload 0", "frmA:Unload"}},
  };
  for (const auto& c : cases) {
    Probe f("frmA");
    f.Show();
    f.cancel_query = c.cancel_query;
    f.cancel_unload = c.cancel_unload;
    g_journal.clear();
    // The close box: unload mode 0.
    EXPECT_FALSE(f.Window()->close());
    EXPECT_EQ(Journal(), c.events);
    EXPECT_TRUE(f.Loaded());
    EXPECT_TRUE(f.Visible());
    f.cancel_query = f.cancel_unload = 0;
    EXPECT_TRUE(f.Unload());
  }
}

TEST_F(FormTest, FieldsOutliveAnUnloadWhileWindowAndPropertiesComeBackFresh) {
  Probe f("frmA");
  f.design = [](Probe& p, QWidget*) { p.SetCaption("Designed"); };
  f.Load();
  f.remembered = "kept";
  f.SetCaption("Changed at run time");
  f.SetTag("doc key");
  QPointer<QWidget> old_box = f.Client()->findChild<QLineEdit*>("txtName");
  ASSERT_TRUE(old_box);
  ASSERT_TRUE(f.Unload());
  Flush();
  EXPECT_FALSE(old_box) << "the controls go with the window";
  EXPECT_TRUE(Forms().empty());

  // The next use loads it again: Load runs, Design's values are back, fields stayed.
  EXPECT_EQ(f.Caption(), "Designed");
  EXPECT_EQ(f.Tag(), "");
  EXPECT_EQ(f.loads, 2);
  EXPECT_EQ(f.remembered, "kept");
  EXPECT_NE(f.Client()->findChild<QLineEdit*>("txtName"), nullptr);
  EXPECT_EQ(std::count(g_journal.begin(), g_journal.end(), "frmA:Initialize"), 1);
}

TEST_F(FormTest, AButtonCanUnloadItsOwnFormFromItsClick) {
  Probe f("frmA");
  QPointer<QPushButton> button;
  f.design = [&](Probe& p, QWidget* client) {
    button = new QPushButton("Close", client);
    QObject::connect(button, &QPushButton::clicked, [&p] { p.Unload(); });
  };
  f.Show();
  QTest::mouseClick(button, Qt::LeftButton);
  EXPECT_FALSE(f.Loaded());
  EXPECT_EQ(Journal().back(), "frmA:Unload");
  Flush();
  EXPECT_FALSE(button);
}

TEST_F(FormTest, TerminateRunsWhenTheObjectGoesAfterItsUnload) {
  auto f = NewForm<Probe>("frmA");
  f->Show();
  g_journal.clear();
  f.reset();
  EXPECT_EQ(Journal(), (std::vector<std::string>{"frmA:QueryUnload 1", "frmA:Unload", "frmA:Terminate"}));
  EXPECT_TRUE(Forms().empty());
}

TEST_F(FormTest, FormsCollectionListsLoadedFormsInLoadOrder) {
  Probe a("frmA"), b("frmB"), c("frmC");
  c.Load();
  a.Show();
  b.Load();
  EXPECT_EQ(Forms(), (std::vector<Form*>{&c, &a, &b}));
  a.Unload();
  a.Load();
  EXPECT_EQ(Forms(), (std::vector<Form*>{&c, &b, &a}));
  b.Unload();
  EXPECT_EQ(Forms(), (std::vector<Form*>{&c, &a}));
  a.Hide();
  EXPECT_EQ(Forms().size(), 2u) << "a hidden form stays loaded";
  EXPECT_EQ(DoEvents(), 2) << "DoEvents answers the number of loaded forms";
}

TEST_F(FormTest, GeometryIsInTwipsFifteenToThePixel) {
  struct Case {
    int left, top, width, height;  // asked, in twips
    int px_left, px_top, px_width, px_height;  // the frame, to the nearest pixel
  };
  const Case cases[] = {
      {1500, 1200, 4500, 3000, 100, 80, 300, 200},
      {1000, 1000, 6500, 6500, 67, 67, 433, 433},  // 66.67 and 433.33 pixels round
      {1507, 1508, 4492, 4493, 100, 101, 299, 300},
  };
  for (const auto& c : cases) {
    Probe f("frmA");
    f.Show();
    f.Move(c.left, c.top, c.width, c.height);
    const QRect frame = f.Window()->frameGeometry();
    EXPECT_EQ(frame, QRect(c.px_left, c.px_top, c.px_width, c.px_height)) << c.width;
    EXPECT_EQ(f.Left(), c.px_left * 15);
    EXPECT_EQ(f.Width(), c.px_width * 15);
    EXPECT_EQ(f.Height(), c.px_height * 15);
    // The client area, in twips or in pixels.
    const int twips = f.ScaleHeight();
    f.SetScaleMode(vbPixels);
    EXPECT_EQ(f.ScaleHeight() * 15, twips);
    EXPECT_EQ(f.ScaleHeight(), f.Client()->height());
    EXPECT_LE(twips, f.Height());
  }
}

TEST_F(FormTest, WindowStateChangesRaiseResize) {
  Probe top("frmA");
  top.Show();
  struct Case {
    int state;
    Qt::WindowState qt;
  };
  for (const Case c : {Case{vbMinimized, Qt::WindowMinimized}, Case{vbMaximized, Qt::WindowMaximized},
                       Case{vbNormal, Qt::WindowNoState}}) {
    g_journal.clear();
    top.SetWindowState(c.state);
    EXPECT_EQ(top.WindowState(), c.state);
    EXPECT_EQ(top.Window()->windowState(), c.qt);
    EXPECT_NE(std::find(g_journal.begin(), g_journal.end(), "frmA:Resize"), g_journal.end()) << c.state;
  }
}

TEST_F(FormTest, KeyPreviewSeesKeysFirstAndSwallowsF1WithoutShiftCtrlAlt) {
  Probe f("frmA");
  int f1 = 0;
  f.design = [](Probe& p, QWidget*) { p.SetKeyPreview(true); };
  f.on_key_down = [&](int& code, int shift) {
    if (code == vbKeyF1 && shift == 0) {
      ++f1;
      code = 0;
    }
  };
  f.on_key_press = [](int& ascii) {
    if (ascii >= 'a' && ascii <= 'z') ascii -= 'a' - 'A';
    if (ascii == '-') ascii = 0;
  };
  f.Show();
  auto* box = static_cast<TestBox*>(f.Client()->findChild<QLineEdit*>("txtName"));
  auto press = [&](int key, Qt::KeyboardModifiers m, const QString& text) {
    QKeyEvent down(QEvent::KeyPress, key, m, text);
    QCoreApplication::sendEvent(box, &down);
  };
  press(Qt::Key_F1, Qt::NoModifier, {});
  EXPECT_EQ(f1, 1);
  EXPECT_EQ(box->keys, 0) << "F1 was swallowed";
  press(Qt::Key_F1, Qt::ShiftModifier, {});
  EXPECT_EQ(f1, 1);
  EXPECT_EQ(box->keys, 1) << "Shift+F1 reaches the box";
  press(Qt::Key_A, Qt::NoModifier, "a");
  press(Qt::Key_Minus, Qt::NoModifier, "-");
  press(Qt::Key_B, Qt::NoModifier, "b");
  EXPECT_EQ(box->text(), "AB") << "the form's KeyPress rewrote a and b and dropped -";

  // Without KeyPreview the controls get their keys untouched.
  f.SetKeyPreview(false);
  press(Qt::Key_F1, Qt::NoModifier, {});
  press(Qt::Key_C, Qt::NoModifier, "c");
  EXPECT_EQ(f1, 1);
  EXPECT_EQ(box->text(), "ABc");
}

// The standard controls watch their own key widgets; a previewing form still comes first, and
// what it swallows reaches neither the control's events nor its widget.
TEST_F(FormTest, KeyPreviewRunsBeforeTheStandardControlsKeyEvents) {
  Probe f("frmA");
  std::vector<std::string> log;
  TextBox* box = nullptr;
  ComboBox* combo = nullptr;
  f.design = [&](Probe& p, QWidget* client) {
    p.SetKeyPreview(true);
    box = new TextBox(client, "txtValue");
    combo = new ComboBox(client, "cboMode");
    for (StandardControl* c : {static_cast<StandardControl*>(box), static_cast<StandardControl*>(combo)}) {
      c->KeyDown = [&log, c](int& code, int) { log.push_back(c->Name() + " down " + std::to_string(code)); };
      c->KeyPress = [&log, c](int& ascii) {
        log.push_back(c->Name() + " press " + std::string(1, static_cast<char>(ascii)));
        if (ascii == 'x') ascii = 'y';  // the control's own rewrite
      };
    }
  };
  f.on_key_down = [&](int& code, int shift) {
    log.push_back("form down " + std::to_string(code));
    if (code == vbKeyF1 && shift == 0) code = 0;
  };
  f.on_key_press = [&](int& ascii) {
    log.push_back("form press " + std::string(1, static_cast<char>(ascii)));
    if (ascii == 'a') ascii = 'A';
    if (ascii == 'q') ascii = 0;
  };
  f.Show();
  struct Case {
    StandardControl* control;
    QWidget* target;
    const char* text;
  };
  for (const Case& c : {Case{box, box->Editor(), "txtValue"}, Case{combo, combo, "cboMode"}}) {
    SCOPED_TRACE(c.text);
    const std::string name = c.control->Name();
    c.control->SetFocus();
    log.clear();
    QTest::keyClick(c.target, Qt::Key_F1);
    QTest::keyClick(c.target, Qt::Key_Q);
    EXPECT_EQ(log, (std::vector<std::string>{"form down 112", "form down 81", "form press q"}))
        << "F1 and the dropped q never reach the control";
    log.clear();
    QTest::keyClick(c.target, Qt::Key_A);
    QTest::keyClick(c.target, Qt::Key_X);
    EXPECT_EQ(log, (std::vector<std::string>{"form down 65", "form press a", name + " down 65", name + " press A",
                                             "form down 88", "form press x", name + " down 88", name + " press x"}));
  }
  EXPECT_EQ(box->Text(), "Ay");
  EXPECT_EQ(combo->Text(), "Ay");
}

TEST_F(FormTest, MousePointerOverTheScreenIsTheOverrideCursor) {
  Probe f("frmA");
  f.Show();
  Screen().SetMousePointer(vbHourglass);
  ASSERT_NE(QGuiApplication::overrideCursor(), nullptr);
  EXPECT_EQ(QGuiApplication::overrideCursor()->shape(), Qt::WaitCursor);
  EXPECT_EQ(Screen().MousePointer(), vbHourglass);
  Screen().SetMousePointer(vbDefault);
  EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr) << "default gives the pointer back, nothing stacked";

  // Over one form, and a custom one from MouseIcon.
  f.SetMousePointer(vbHourglass);
  EXPECT_EQ(f.Window()->cursor().shape(), Qt::WaitCursor);
  QPixmap pix(16, 16);
  pix.fill(Qt::red);
  f.SetMouseIcon(QCursor(pix, 3, 4));
  f.SetMousePointer(vbCustom);
  EXPECT_EQ(f.Window()->cursor().shape(), Qt::BitmapCursor);
  EXPECT_EQ(f.Window()->cursor().hotSpot(), QPoint(3, 4));
  f.SetMousePointer(vbDefault);
  EXPECT_EQ(f.Window()->cursor().shape(), Qt::ArrowCursor);
  try {
    f.SetMousePointer(42);
    ADD_FAILURE() << "an unknown pointer was taken";
  } catch (const ErrorRaised& e) {
    EXPECT_EQ(e.err().Number, vbErrInvalidProperty);
  }
}

TEST_F(FormTest, FixedDialogHasNoMinMaxIsNotResizableAndCentresOnScreenOrOwner) {
  Probe owner("frmOwner");
  owner.Show();
  owner.Move(1500, 1500, 9000, 6000);
  struct Case {
    int position;
    bool on_owner;
  };
  for (const Case c : {Case{vbStartUpScreen, false}, Case{vbStartUpOwner, true}}) {
    Probe d("frmDialog", Form::Style::Dialog);
    d.design = [&](Probe& p, QWidget*) {
      p.SetBorderStyle(vbFixedDialog);
      p.SetStartUpPosition(c.position);
      p.Move(0, 0, 3000, 1500);
    };
    d.Show(vbModeless, c.on_owner ? &owner : nullptr);
    QWidget* w = d.Window();
    const Qt::WindowFlags flags = w->windowFlags();
    EXPECT_EQ(flags & Qt::WindowType_Mask, Qt::Dialog);
    EXPECT_FALSE(flags & Qt::WindowMinimizeButtonHint);
    EXPECT_FALSE(flags & Qt::WindowMaximizeButtonHint);
    EXPECT_EQ(w->minimumSize(), w->maximumSize());
    // Owned (by the active form when none is given), so no task-bar button of its own.
    ASSERT_NE(w->windowHandle(), nullptr);
    EXPECT_EQ(w->windowHandle()->transientParent(), owner.Window()->windowHandle());
    const QRect base = c.on_owner ? owner.Window()->frameGeometry() : QGuiApplication::primaryScreen()->geometry();
    const QRect frame = w->frameGeometry();
    EXPECT_LE(std::abs(frame.center().x() - base.center().x()), 1) << c.position;
    EXPECT_LE(std::abs(frame.center().y() - base.center().y()), 1) << c.position;
  }
}

TEST_F(FormTest, ModalFormIsAnsweredByDrivingItAndTheOwnerIsActiveAgainAfter) {
  Probe owner("frmOwner");
  owner.Show();
  Probe dlg("frmSend", Form::Style::Dialog);
  auto answerer = std::make_shared<ScriptedDialogAnswerer>();
  answerer->Then([&](vlr::win::ModalRequest& r) -> LONG_PTR {
    EXPECT_EQ(r.kind, vlr::win::ModalKind::Form);
    auto& form = static_cast<FormRequest&>(r).form;
    EXPECT_EQ(&form, &dlg);
    EXPECT_TRUE(form.Visible());
    auto& box = dynamic_cast<TestBox&>(form.Controls()("TXTNAME"));
    box.setText("WF2");
    static_cast<Probe&>(form).remembered = box.text().toStdString();
    form.Hide();
    return IDOK;
  });
  vlr::win::ScopedModalAnswerer scope(answerer);
  g_journal.clear();
  dlg.Show(vbModal, &owner);
  EXPECT_EQ(answerer->pending(), 0u);
  EXPECT_EQ(dlg.remembered, "WF2");
  EXPECT_TRUE(dlg.Loaded()) << "hidden, not unloaded";
  const auto events = Journal();
  const std::vector<std::string> expected = {"frmSend:Initialize", "frmSend:Load", "frmOwner:Deactivate",
                                             "frmSend:Activate", "frmOwner:Activate"};
  EXPECT_EQ(events, expected);
  // Shown again, it keeps its controls' values.
  answerer->Then([&](vlr::win::ModalRequest&) -> LONG_PTR {
    EXPECT_EQ(dlg.Controls()("txtName").widget()->property("text").toString(), "WF2");
    dlg.Unload();
    return IDOK;
  });
  dlg.Show(vbModal, &owner);
  EXPECT_FALSE(dlg.Loaded());
}

TEST_F(FormTest, UnloadingInsideActivateEndsTheModalDisplayWithoutAsking) {
  Probe dlg("frmCheck", Form::Style::Dialog);
  dlg.on_activate = [](Probe& p) { p.Unload(); };
  auto answerer = std::make_shared<ScriptedDialogAnswerer>();  // any request would fail the test
  vlr::win::ScopedModalAnswerer scope(answerer);
  dlg.Show(vbModal);
  EXPECT_TRUE(answerer->kinds.empty());
  EXPECT_FALSE(dlg.Loaded());
  EXPECT_EQ(Journal().back(), "frmCheck:Unload");
}

TEST_F(FormTest, ShowingAVisibleFormModallyIsError400) {
  Probe f("frmA");
  f.Show();
  try {
    f.Show(vbModal);
    ADD_FAILURE() << "no error";
  } catch (const ErrorRaised& e) {
    EXPECT_EQ(e.err().Number, vbErrAlreadyShown);
  }
}

TEST_F(FormTest, UnansweredModalFormStopsAtOnceNamingIt) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        Probe f("frmSendWaveform", Form::Style::Dialog);
        f.Show(vbModal);
      },
      "modal form frmSendWaveform was not answered: no answerer is installed");
}

TEST_F(FormTest, ControlsByNameCaseInsensitiveByIndexAndInCreationOrder) {
  Probe f("frmA");
  f.design = [](Probe&, QWidget* client) {
    auto* frame = new QWidget(client);  // a container: not a control itself
    new TestBox(frame, "txtSend", 0);
    new TestBox(client, "txtOther");
    new TestBox(frame, "txtSend", 1);  // made last, inside the container made first
  };
  auto controls = f.Controls();
  ASSERT_EQ(controls.Count(), 4);
  std::vector<std::pair<std::string, int>> order;
  for (Control* c : controls) order.emplace_back(c->Name(), c->Index());
  EXPECT_EQ(order, (std::vector<std::pair<std::string, int>>{
                       {"txtName", -1}, {"txtSend", 0}, {"txtOther", -1}, {"txtSend", 1}}));
  EXPECT_EQ(&controls("TXTOTHER"), controls.begin()[2]);
  EXPECT_EQ(&controls("txtsend", 1), controls.begin()[3]);

  struct Case {
    std::function<void()> lookup;
    LONG number;
  };
  const Case cases[] = {
      {[&] { controls("txtMissing"); }, 730},
      {[&] { controls("txtMissing", 0); }, 730},
      {[&] { controls("txtSend", 7); }, 340},
      {[&] { controls("txtName", 0); }, 343},
      {[&] { controls[4]; }, 9},
  };
  for (const auto& c : cases) {
    try {
      c.lookup();
      ADD_FAILURE() << "no error for " << c.number;
    } catch (const ErrorRaised& e) {
      EXPECT_EQ(e.err().Number, c.number);
    }
  }
}

// ---- The MDI frame

class Frame : public MDIForm {
 public:
  Frame() : MDIForm("frmMain") {}
  int cancel_query = 0;
  Menu* window_list = nullptr;

 protected:
  void Design(QWidget*) override {
    Menu& windows = AddMenu("mnuWindows", "&Window");
    windows.Add("mnuWindowCascade", "&Cascade");
    windows.Add("mnuWindowSep", "-");
    window_list = &windows.Add("mnuWindowList", "&Windows");
    window_list->SetWindowList(true);
    Move(0, 0, 9000, 7500);
  }
  void Form_QueryUnload(int& cancel, int mode) override {
    g_journal.push_back("frmMain:QueryUnload " + std::to_string(mode));
    cancel = cancel_query;
  }
  void Form_Unload(int&) override { g_journal.push_back("frmMain:Unload"); }
};

class MdiFormTest : public FormTest {
 protected:
  Probe* Child(const std::string& name) {
    children_.push_back(std::make_unique<Probe>(name, Form::Style::MDIChild));
    Probe* c = children_.back().get();
    c->design = [name](Probe& p, QWidget*) { p.SetCaption(name); };
    return c;
  }
  static QRect Geometry(Form& f) { return f.Window()->geometry(); }
  std::vector<std::string> ListTexts() {
    std::vector<std::string> out;
    emit frame_.window_list->menu()->aboutToShow();
    for (QAction* a : frame_.window_list->menu()->actions())
      if (!a->isSeparator()) out.push_back(a->text().toStdString() + (a->isChecked() ? " *" : ""));
    return out;
  }
  Frame frame_;
  std::vector<std::unique_ptr<Probe>> children_;
};

TEST_F(MdiFormTest, ClosingTheFrameAsksEveryChildWithMode4BeforeAnyUnloads) {
  Probe* a = Child("Doc1");
  Probe* b = Child("Doc2");
  a->Load();
  b->Load();
  EXPECT_TRUE(frame_.Visible()) << "a child brings its frame";
  EXPECT_EQ(frame_.ActiveForm(), b);
  g_journal.clear();
  EXPECT_TRUE(frame_.Unload(vbFormControlMenu));
  const std::vector<std::string> expected = {"frmMain:QueryUnload 0", "Doc1:QueryUnload 4", "Doc2:QueryUnload 4",
                                             "Doc1:Unload", "Doc2:Unload", "frmMain:Unload"};
  EXPECT_EQ(Journal({"Resize", "Activate", "Deactivate"}), expected);
  EXPECT_TRUE(Forms().empty());
}

TEST_F(MdiFormTest, OneChildRefusingKeepsEverythingLoaded) {
  Probe* a = Child("Doc1");
  Probe* b = Child("Doc2");
  a->Load();
  b->Load();
  a->cancel_query = 1;
  g_journal.clear();
  EXPECT_FALSE(frame_.Window()->close());
  EXPECT_EQ(Journal(), (std::vector<std::string>{"frmMain:QueryUnload 0", "Doc1:QueryUnload 4"}));
  EXPECT_TRUE(frame_.Loaded());
  EXPECT_TRUE(a->Loaded());
  EXPECT_TRUE(b->Loaded());
  a->cancel_query = 0;
}

TEST_F(MdiFormTest, ActivatingAChildRaisesDeactivateAndActivate) {
  Probe* a = Child("Doc1");
  Probe* b = Child("Doc2");
  a->Load();
  b->Load();
  g_journal.clear();
  frame_.MdiArea()->setActiveSubWindow(static_cast<QMdiSubWindow*>(a->Window()));
  EXPECT_EQ(Journal(), (std::vector<std::string>{"Doc2:Deactivate", "Doc1:Activate"}));
  EXPECT_EQ(frame_.ActiveForm(), a);
  b->Unload();
  EXPECT_EQ(frame_.Children(), (std::vector<Form*>{a}));
}

// A child whose focus was inside a part that takes none itself (a control's own window in its
// site): activated again, the focus goes back to that site, not to the child's frame.
TEST_F(MdiFormTest, AnActivatedChildGivesItsFocusToTheControlThatHadIt) {
  std::map<std::string, QWidget*> sites, faces;
  auto child = [&](const std::string& name) {
    Probe* c = Child(name);
    c->design = [&, name](Probe& p, QWidget* client) {
      p.SetCaption(name);
      auto* site = new QWidget(client);
      site->setFocusPolicy(Qt::StrongFocus);
      site->setGeometry(10, 10, 100, 60);
      auto* face = new QWidget(site);
      face->setFocusPolicy(Qt::NoFocus);
      face->setGeometry(0, 0, 100, 60);
      sites[name] = site;
      faces[name] = face;
    };
    c->Load();
    return c;
  };
  Probe* a = child("Doc1");
  Probe* b = child("Doc2");
  frame_.Window()->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(frame_.Window()));
  for (Probe* p : {a, b}) {
    const std::string name = p->Caption();
    frame_.MdiArea()->setActiveSubWindow(static_cast<QMdiSubWindow*>(p->Window()));
    faces[name]->setFocus(Qt::OtherFocusReason);
    QCoreApplication::processEvents();
    ASSERT_TRUE(faces[name]->hasFocus()) << name;
  }
  for (Probe* p : {a, b}) {
    const std::string name = p->Caption();
    frame_.MdiArea()->setActiveSubWindow(static_cast<QMdiSubWindow*>(p->Window()));
    QCoreApplication::processEvents();
    EXPECT_EQ(frame_.ActiveForm(), p);
    EXPECT_EQ(QApplication::focusWidget(), sites[name]) << name;
  }
}

TEST_F(MdiFormTest, WindowListNamesTheChildrenAndChecksTheActiveOne) {
  Probe* a = Child("Doc1");
  Probe* b = Child("Doc2");
  a->Load();
  b->Load();
  EXPECT_EQ(ListTexts(), (std::vector<std::string>{"&1 Doc1", "&2 Doc2 *"}));
  // Choosing an entry activates that window.
  for (QAction* act : frame_.window_list->menu()->actions())
    if (act->text() == "&1 Doc1") act->trigger();
  EXPECT_EQ(frame_.ActiveForm(), a);
  b->SetCaption("Doc2 (Read Only)");
  EXPECT_EQ(ListTexts(), (std::vector<std::string>{"&1 Doc1 *", "&2 Doc2 (Read Only)"}));
  a->Unload();
  EXPECT_EQ(ListTexts(), (std::vector<std::string>{"&1 Doc2 (Read Only) *"}));
}

TEST_F(MdiFormTest, ResizeSeesTheNewClientArea) {
  Probe* doc = Child("Doc1");
  std::vector<std::pair<int, int>> seen;
  doc->design = [&seen](Probe& p, QWidget*) {
    p.SetCaption("Doc1");
    p.on_resize = [&seen](Probe& me) { seen.emplace_back(me.ScaleWidth(), me.ScaleHeight()); };
  };
  doc->Load();
  doc->Move(0, 0, 4500, 3000);
  ASSERT_FALSE(seen.empty());
  EXPECT_EQ(seen.back(), std::make_pair(doc->Client()->width() * 15, doc->Client()->height() * 15));
  EXPECT_LT(seen.back().first, 4500) << "the client is inside the frame";
  EXPECT_GT(seen.back().first, 4500 - 20 * 15);
}

TEST_F(MdiFormTest, ArrangeTilesAndCascadesTheChildren) {
  Probe* c[3] = {Child("Doc1"), Child("Doc2"), Child("Doc3")};
  for (Probe* p : c) p->Load();
  const QRect area = frame_.MdiArea()->viewport()->rect();
  const int w = area.width(), h = area.height();
  ASSERT_GT(h, 30);

  frame_.Arrange(vbTileHorizontal);
  EXPECT_EQ(Geometry(*c[0]), QRect(0, 0, w, h / 3));
  EXPECT_EQ(Geometry(*c[1]), QRect(0, h / 3, w, h / 3));
  EXPECT_EQ(Geometry(*c[2]), QRect(0, 2 * (h / 3), w, h - 2 * (h / 3)));

  frame_.Arrange(vbTileVertical);
  EXPECT_EQ(Geometry(*c[0]), QRect(0, 0, w / 3, h));
  EXPECT_EQ(Geometry(*c[1]), QRect(w / 3, 0, w / 3, h));
  EXPECT_EQ(Geometry(*c[2]), QRect(2 * (w / 3), 0, w - 2 * (w / 3), h));

  // Cascade: one size, each a step lower and further right; the active one (Doc3) in front.
  frame_.Arrange(vbCascade);
  const QRect g0 = Geometry(*c[0]), g1 = Geometry(*c[1]), g2 = Geometry(*c[2]);
  const int step = g1.x() - g0.x();
  EXPECT_GT(step, 0);
  EXPECT_EQ(g1.topLeft() - g0.topLeft(), QPoint(step, step));
  EXPECT_EQ(g2.topLeft() - g1.topLeft(), QPoint(step, step));
  EXPECT_EQ(g0.size(), g2.size());
  EXPECT_EQ(g2.bottomRight(), area.bottomRight());
  EXPECT_EQ(frame_.MdiArea()->subWindowList(QMdiArea::StackingOrder).back(), c[2]->Window());

  // Minimized ones line up along the bottom from the left; tiling leaves them alone.
  c[0]->SetWindowState(vbMinimized);
  c[2]->SetWindowState(vbMinimized);
  frame_.Arrange(vbArrangeIcons);
  const QRect i0 = Geometry(*c[0]), i2 = Geometry(*c[2]);
  EXPECT_EQ(i0.topLeft(), QPoint(0, h - i0.height()));
  EXPECT_EQ(i2.topLeft(), QPoint(i0.width(), h - i2.height()));
  frame_.Arrange(vbTileVertical);
  EXPECT_EQ(Geometry(*c[1]), QRect(0, 0, w, h));
  EXPECT_EQ(Geometry(*c[0]), i0);
}

}  // namespace
