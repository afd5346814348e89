#pragma once
// The program as an automation server: its registration as the local server of the
// Application class, and the class object that other programs reach while it runs.
#include "com.h"

// The ProgIDs clients create the Application by.
inline constexpr const char16_t* kApplicationProgID = u"vlrWaveformEditor.Application";
inline constexpr const char16_t* kApplicationProgIDVersion = u"vlrWaveformEditor.Application.1";

// The /RegServer and /UnregServer switches: the class with its LocalServer32 command (this
// program's absolute path and its automation switch), the ProgIDs and the type library are
// written to (or removed from) the registry. Answers the result.
HRESULT RegisterApplicationServer(bool doRegister);
// The switch among the arguments: 1 register, -1 unregister, 0 neither.
int RegistrationSwitch(int argc, char** argv);

// Makes the Application class object reachable by other processes. Every creation answers the
// program's one Application (created on the first one after an automation start). started_by_user:
// a standalone start, which never ends because its clients let go.
HRESULT RegisterApplicationClassObject(bool startedByUser);
// Withdraws it (at shutdown); nothing when it is not registered.
void RevokeApplicationClassObject();
// The clients holding an Application they created (0 when none is registered).
LONG ApplicationClientCount();
