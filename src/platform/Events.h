#pragma once
// "Process pending events": long engine loops call ProcessMessages() so the
// window stays responsive. The GUI installs QCoreApplication::processEvents;
// headless code and tests leave it as a no-op or install their own.
#include <functional>
#include <string>

namespace platform {

using ProcessMessagesHook = std::function<void()>;

void SetProcessMessagesHook(ProcessMessagesHook hook);
void ProcessMessages();

// The application's display of an error nobody else reports (a message box
// in the program). Without a hook the message goes to the standard error.
using ExceptionHook = std::function<void(const std::string &message)>;
void SetExceptionHook(ExceptionHook hook);
// Shows the exception being handled (call it inside a catch block).
void HandleException();

// The application's warning question with OK and Cancel; true for OK.
// Without a hook the answer is Cancel.
using ConfirmHook = std::function<bool(const std::string &message)>;
void SetConfirmHook(ConfirmHook hook);
bool ConfirmWarning(const std::string &message);

} // namespace platform
