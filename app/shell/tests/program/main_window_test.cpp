// The program's main window and document windows as a user meets them: the title, the menus and
// toolbars in the program's own texts, the status bar, one document drawn by its view, and the
// names and the limit of document windows.
#include <QAction>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QMainWindow>
#include <QMdiArea>
#include <QMenuBar>
#include <QToolButton>

#include "common_controls.h"
#include "menu.h"
#include "program_fixture.h"

using namespace program_test;

namespace {

int CountColour(const QImage& image, const QRect& r, QColor c) {
  int n = 0;
  for (int y = std::max(0, r.top()); y <= std::min(image.height() - 1, r.bottom()); ++y)
    for (int x = std::max(0, r.left()); x <= std::min(image.width() - 1, r.right()); ++x) n += image.pixelColor(x, y) == c;
  return n;
}

}  // namespace

TEST_F(ProgramTest, TheMainWindowShowsTheProgramsTextsAndOneDocumentDrawnByItsView) {
  CApplication& app = Start();
  frmMain& main = Main();
  EXPECT_EQ(main.Caption(), "Velorin Ferrowave Waveform Editor");
  ASSERT_EQ(app.DocumentWindows().size(), 1u);
  EXPECT_EQ(Active().Caption(), "Waveform");
  EXPECT_EQ(Active().Tag(), "Waveform");

  // Menus and tooltips come from the string table.
  EXPECT_EQ(main.Menus("mnuFile").Caption(), "&File");
  EXPECT_EQ(main.Menus("mnuEditInsertSine").Caption(), "Sine ...");
  EXPECT_EQ(main.Menus("mnuViewSegmentMarks").Caption(), "Seqment Markers");
  EXPECT_EQ(main.Menus("mnuFileNew").Tag(), "1001");
  EXPECT_EQ(main.StandardBar()->Buttons()("New").ToolTipText(), "New Waveform");
  EXPECT_EQ(main.DocumentBar()->Buttons()("Noise").ToolTipText(), "Noise Wave Segment");
  EXPECT_EQ(main.DocumentBar()->Buttons()("DC").ToolTipText(), "DC Wave Segment");
  EXPECT_EQ(main.PanelText(1), "Select mode");
  EXPECT_EQ(main.PanelText(2), "Select ");
  EXPECT_EQ(main.PanelText(6), "Disconnected");

  // The Sine button inserts a sine of 2000 points, drawn in yellow on the view's black face.
  main.DocumentBar()->Buttons()("Sine").widget()->click();
  VlrPumpMessages();
  EXPECT_EQ(Active().WaveformLength(), 2000);
  main.Window()->resize(900, 640);
  VlrPumpMessages();
  QMainWindow* window = main.MainWindow();
  const QImage shot = window->grab().toImage().convertToFormat(QImage::Format_RGB32);
  const QString folder = VLR_APP_ARTEFACTS;
  ASSERT_TRUE(QDir().mkpath(folder));
  ASSERT_TRUE(shot.save(QDir(folder).filePath("editor_main_window.png")));
  QWidget* view = Active().ViewControl();
  const QRect where(view->mapTo(window, QPoint(0, 0)), view->size());
  ASSERT_GT(where.width(), 100);
  EXPECT_GT(CountColour(shot, where, QColor(0, 0, 0)), where.width() * where.height() / 2);
  EXPECT_GT(CountColour(shot, where, QColor(255, 255, 0)), where.width() / 2);
  // The toolbar shows its pictures: the pale yellow face of Help.
  QToolButton* help = main.StandardBar()->Buttons()("Help").widget();
  const QRect button(help->mapTo(window, QPoint(0, 0)), help->size());
  EXPECT_GT(CountColour(shot, button, QColor(255, 255, 192)), 20);

  // The connection panel shows a long address whole, inside the bar.
  app.OnConnect(u"TCPIP0::127.0.0.1::33977::SOCKET");
  VlrPumpMessages();
  QLabel* connection = main.Status()->Panels()(6L).widget();
  EXPECT_EQ(connection->text(), "TCPIP0::127.0.0.1::33977::SOCKET");
  EXPECT_GE(connection->contentsRect().width(), connection->fontMetrics().horizontalAdvance(connection->text()));
  EXPECT_LE(connection->geometry().right(), main.Status()->width());
}

TEST_F(ProgramTest, DocumentNamesAreMadeUniqueAndTheSixteenthWindowIsRefused) {
  CApplication& app = Start({"Waveform", "Waveform", "Waveform"});
  std::vector<std::string> names;
  for (frmDocument* doc : app.DocumentWindows()) names.push_back(doc->Caption());
  EXPECT_EQ(names, (std::vector<std::string>{"Waveform", "Waveform(2)", "Waveform(3)"}));
  LONG count = 0;
  app.get_DocumentCount(&count);
  EXPECT_EQ(count, 3);

  app.UnloadDoc(*app.DocumentWindows()[1]);
  app.LoadNewDoc("Waveform", false);
  EXPECT_EQ(app.NewDocName(), "Waveform(2)");

  while (app.DocumentTotal() < kMaxDocuments) app.LoadNewDoc("Waveform", false);
  answerer_->ThenButton(IDOK);
  app.LoadNewDoc("Waveform", false);
  ASSERT_EQ(answerer_->boxes.size(), 1u);
  EXPECT_EQ(answerer_->boxes[0].text, "The Maximum of waveforms has been reached.");
  EXPECT_EQ(app.DocumentTotal(), 15);
  EXPECT_EQ(app.DocumentWindows().size(), 15u);
}

TEST_F(ProgramTest, AReadOnlyWindowKeepsItsPlainNameAsKeyAndForClients) {
  CApplication& app = Start({});
  app.LoadNewDoc("Sweep", true);
  frmDocument& doc = Active();
  EXPECT_EQ(doc.Caption(), "Sweep (Read Only)");
  EXPECT_EQ(doc.Tag(), "Sweep");
  EXPECT_EQ(doc.GetCaption(), "Sweep");
  CComPtr<_CWaveform> item;
  CComBSTR plain(u"Sweep");
  ASSERT_EQ(app.get_Waveforms(&plain.m_str, &item), S_OK);
  EXPECT_EQ(item, nullptr);  // clients ask with the suffix
  CComBSTR suffixed(u"Sweep (Read Only)");
  ASSERT_EQ(app.get_Waveforms(&suffixed.m_str, &item), S_OK);
  ASSERT_NE(item, nullptr);
  CComVariant caption;
  item->get_Caption(&caption);
  EXPECT_EQ(CComBSTR(caption.bstrVal), u"Sweep");
  EXPECT_TRUE(answerer_->boxes.empty());
}
