// A download as a user does it: a sine from the toolbar, the Send button, the send dialog's
// Send over a simulated 81470A on loopback, the wait window. The simulated instrument's memory
// is the oracle.
#include <QDir>
#include <QToolButton>

#include <cmath>

#include "communications.h"
#include "common_controls.h"
#include "frm_send_waveform.h"
#include "frm_waiting.h"
#include "program_fixture.h"
#include "sim_generator.h"

using namespace program_test;

TEST_F(ProgramTest, TheSineGoesToTheSimulatedGeneratorAsTwelveBitCodes) {
  SimInstrument sim("81470A");
  CApplication& app = Start();
  Main().DocumentBar()->Buttons()("Sine").widget()->click();
  CComVariant points;
  ASSERT_EQ(Active().DocumentData()->get_Points(&points), S_OK);
  std::vector<std::int16_t> codes;
  for (LONG i = 0; i < 2000; ++i) {
    LONG p = 0;
    SafeArrayGetElement(points.parray, &i, &p);
    codes.push_back(static_cast<std::int16_t>(std::nearbyint(p * 2047.0 / 2147483648.0)));
  }

  std::string address = sim.Address();
  ASSERT_TRUE(app.CommunicationsCommands()->ConnectToAddress(address));
  EXPECT_EQ(Main().PanelText(6), address);
  answerer_->Then([&](vlr::win::ModalRequest& r) -> LONG_PTR {
    auto& d = dynamic_cast<frmSendWaveform&>(static_cast<vlr::forms::FormRequest&>(r).form);
    d.optNonVolatile->SetValue(true);
    d.txtName->SetText("SINE1");
    d.Window()->grab().save(QDir(VLR_APP_ARTEFACTS).filePath("editor_send_dialog.png"));
    d.cmdSend->Click();
    d.cmdClose->Click();
    return 1;
  });
  answerer_->Then([&](vlr::win::ModalRequest& r) -> LONG_PTR {
    auto& w = dynamic_cast<frmWaiting&>(static_cast<vlr::forms::FormRequest&>(r).form);
    w.cmdOK->Click();
    return 1;
  });
  Main().DocumentBar()->Buttons()("Send").widget()->click();
  EXPECT_EQ(GeneratorOf(sim.Device()).Waveform("SINE1"), codes);
}
