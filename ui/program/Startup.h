#pragma once
// Start-up and shutdown of the program on its main (user-interface) thread.
#include <windows.h>

// Brings the program up (first log entry, the administrator check, the main
// window), runs the message loop and takes everything down again. Returns
// the exit code: the loop's result, -1 when an exception ended the loop, 0
// on every early exit.
int RunApplication(LPWSTR commandLine, int showCommand);

// True when the process token's user is in the built-in Administrators group.
bool IsUserAdministrator();

// The administrator test start-up uses; tests put their own in its place.
using AdministratorTest = bool (*)();
AdministratorTest SetAdministratorTest(AdministratorTest test);
