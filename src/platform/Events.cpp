#include "platform/Events.h"

#include <utility>

namespace platform {
namespace {
ProcessMessagesHook &Hook()
{
    static ProcessMessagesHook hook;
    return hook;
}
} // namespace

void SetProcessMessagesHook(ProcessMessagesHook hook)
{
    Hook() = std::move(hook);
}

void ProcessMessages()
{
    if (auto &h = Hook())
        h();
}

} // namespace platform
