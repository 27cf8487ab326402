#pragma once
// "Process pending events": long engine loops call ProcessMessages() so the
// window stays responsive. The GUI installs QCoreApplication::processEvents;
// headless code and tests leave it as a no-op or install their own.
#include <functional>

namespace platform {

using ProcessMessagesHook = std::function<void()>;

void SetProcessMessagesHook(ProcessMessagesHook hook);
void ProcessMessages();

} // namespace platform
