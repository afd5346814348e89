#pragma once
// The program as its tests see it: the modules it creates registered in the test's registry,
// the error reporter and the Application object made as a standalone start makes them, and an
// answerer for everything modal.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QTemporaryDir>
#include <QWidget>

#include <cstdlib>
#include <memory>
#include <string>

#include "application.h"
#include "common_dialogs.h"
#include "frm_document.h"
#include "frm_main.h"
#include "mod_methods.h"
#include "menu.h"
#include "modal.h"
#include "module_loader.h"
#include "regsvr_runner.h"
#include "runtime.h"

namespace program_test {

// A module registers itself into the test's registry, in this process.
inline void RegisterModule(const char* m) {
  using EntryPoint = HRESULT (*)();
  HMODULE module = LoadLibraryA(vlr::testing::module_path(m).c_str());
  ASSERT_NE(module, nullptr) << m;
  auto entry = reinterpret_cast<EntryPoint>(GetProcAddress(module, "DllRegisterServer"));
  ASSERT_NE(entry, nullptr) << m;
  EXPECT_EQ(entry(), S_OK) << m;
  FreeLibrary(module);
}

// The modules every start of the program creates.
inline void RegisterModules() {
  for (const char* m : {"VlrWaveformEditor.so", "VlrLocale.so", "Vlr81470Server.so", "VlrIOUtils.so"})
    ASSERT_NO_FATAL_FAILURE(RegisterModule(m));
}

// A window left as a picture in the build's artefacts.
inline void SavePicture(QWidget* window, const char* name) {
  EXPECT_TRUE(window->grab().save(QDir(VLR_APP_ARTEFACTS).filePath(name))) << name;
}

class ProgramTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(QDir().mkpath(VLR_APP_ARTEFACTS));
    ASSERT_TRUE(data_.isValid());
    setenv("XDG_DATA_HOME", data_.path().toUtf8().constData(), 1);
    ASSERT_EQ(CoInitialize(nullptr), S_OK);
    ASSERT_NO_FATAL_FAILURE(RegisterModules());
    CComPtr<IVlrWaveformManager> manager;
    ASSERT_EQ(CoCreateInstance(CLSID_VlrWaveformManager, nullptr, CLSCTX_INPROC_SERVER, __uuidof(IVlrWaveformManager),
                               reinterpret_cast<void**>(&manager)),
              S_OK);
    answerer_ = std::make_shared<vlr::forms::ScriptedDialogAnswerer>();
    scope_ = std::make_unique<vlr::win::ScopedModalAnswerer>(answerer_);
    vlr::forms::App().Title = kAppTitle;
    vlr::forms::App().HelpFile = kAppHelpFile;
    CErrorHandler& reporter = CreateErrorHandler();
    reporter.SetSaveLogToFile(false);
  }
  void TearDown() override {
    Stop();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(answerer_->pending(), 0u) << "a scripted answer was never asked for";
    scope_.reset();
    CoUninitialize();
  }

  // The Application object as the standalone start makes it, visible, with documents opened
  // under these names.
  CApplication& Start(std::initializer_list<const char*> documents = {"Waveform"}) {
    CComObject<CApplication>* app = nullptr;
    EXPECT_EQ(CComObject<CApplication>::CreateInstance(&app), S_OK);
    app->put_Visible(VARIANT_TRUE);
    for (const char* name : documents) app->LoadNewDoc(name, false);
    VlrPumpMessages();
    return *app;
  }
  // The termination: settings written back, everything released.
  void Stop() {
    if (TheApplication()) SetTheApplication(nullptr);
    ReleaseGlobals();
    ReleaseLocales();
  }
  CApplication& App() { return *TheApplication(); }
  frmMain& Main() { return App().TheMainForm(); }
  frmDocument& Active() {
    frmDocument* doc = App().ActiveDocumentWindow();
    EXPECT_NE(doc, nullptr);
    return *doc;
  }

  QTemporaryDir data_;
  std::shared_ptr<vlr::forms::ScriptedDialogAnswerer> answerer_;
  std::unique_ptr<vlr::win::ScopedModalAnswerer> scope_;
};

}  // namespace program_test
