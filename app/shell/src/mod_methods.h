#pragma once
// The program's entry and the services every part of it reaches through global accessors: the
// one error reporter, the process's waveform manager, the instrument wrapper, the waveform
// clipboard test, localization and the help files.
#include <string>

#include "VlrLocale.h"
#include "VlrWaveformEditor.h"
#include "atl.h"
#include "error_handler.h"
#include "win.h"

class CApplication;
class CArb;
namespace vlr::forms {
class Form;
}

inline constexpr const char* kAppTitle = "Velorin Ferrowave Waveform Editor";
inline constexpr const char* kAppHelpFile = "Vlr81470App.hlp";
inline constexpr const char* kAppLogFile = "Vlr81470App.log";
// The application's resource category of the locale manager.
inline constexpr const char16_t* kAppResourceCategory = u"{ABF04AC1-BFF4-44f7-B7AB-94C751CA0235}";

// ---- Start-up
// Runs the program: the single-instance test, splash, reporter, manager, title, then the
// standalone start (or, with the automation switch, waits for a client). Answers the exit code.
int Main(int argc, char** argv);

// The name the single-instance test claims: the title and the registry folder (the forms layer
// adds the user), so two installations or test runs with their own registries never meet.
std::string InstanceKey();

// ---- The globals
// The Application object (empty before its initialisation and after the exit operation).
CApplication* TheApplication();
// Holds a reference to the object; null empties the global.
void SetTheApplication(CApplication* application);
CComPtr<IVlrWaveformManager> GetWaveformManager();
CErrorHandler* GetErrorHandler();
// Makes the one error reporter (Main does it; tests call it too).
CErrorHandler& CreateErrorHandler();
CArb* GetArb();
// False when a document window is active and the clipboard document holds more than 8 points;
// then *count (when given) receives its point count. True otherwise and on any failure.
bool IsClipboardEmpty(LONG* count = nullptr);
void SetTopMost(HWND window, bool topMost);
void ReleaseGlobals();

// ---- Localization
CComPtr<IVlrResource> GetCurrentResource();
// The current resource's text of the id; raises when it has none.
std::string LoadResString(LONG id);
// The current resource's text of the id, `fallback` when that fails.
std::string GetResString(LONG id, const std::string& fallback);
void SetLocaleID(LONG countryCode);
CComPtr<IVlrResourceCollection> GetLocales();
CComPtr<IVlrResource> GetResource(LONG countryCode);
CComPtr<IVlrResourceManager> GetLocaleManager();
void LoadLocales();
void LocalizeForm(vlr::forms::Form& form);
void LocalizeAllForms();
// Empties the current resource (ReleaseGlobals).
void ReleaseCurrentResource();
// Empties the language list and the locale manager too, at the end of the process (before the
// COM libraries go).
void ReleaseLocales();
// A new built-in US English resource object.
CComPtr<IVlrResource> NewLocaleUS();

// ---- Help files. The language's help files are copied into a per-user folder (never the
// program's own), and the help commands open them there.
std::string HelpFolder();
std::string GetFullHelpFileName();
// Completes the name in place to the help folder + name (+ the application's help file when
// empty) and tests that the file exists; true also when the test itself fails.
bool HelpFileExists(std::string& fileName);
void CopyHelpFiles();
// The same from a given language resource.
void CopyHelpFilesFrom(IVlrResource* resource);
// The program's folder, with a trailing separator.
std::string ProgramFolder();

// The key filter of numeric text boxes.
bool IsDigitChar(LONG textLength, LONG caretPosition, SHORT keyCode, bool allowDecimal, bool allowNegative);
// Whether the user's number settings use a decimal comma ("1.5" read as more than 2).
bool IsDecimalComma();
