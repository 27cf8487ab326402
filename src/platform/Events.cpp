/*
 * Keeps three application-wide callbacks (event pumping, error display and warning confirmation),
 * each in a function-local static that its Set function replaces. An empty hook gives each call
 * its default behaviour.
 */
#include "platform/Events.h"

#include <cstdio>
#include <exception>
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

namespace {
ExceptionHook &ErrorHook()
{
    static ExceptionHook hook;
    return hook;
}
} // namespace

void SetExceptionHook(ExceptionHook hook) { ErrorHook() = std::move(hook); }

// Rethrows the exception in flight to read its text. With none in flight it returns without
// reporting; an exception not derived from std::exception keeps "Unknown error".
void HandleException()
{
    std::string message = "Unknown error";
    try {
        if (std::current_exception())
            throw;
        return;
    } catch (const std::exception &e) {
        message = e.what();
    } catch (...) {
    }
    if (auto &h = ErrorHook())
        h(message);
    else
        std::fprintf(stderr, "%s\n", message.c_str());
}

namespace {
ConfirmHook &QuestionHook()
{
    static ConfirmHook hook;
    return hook;
}
} // namespace

void SetConfirmHook(ConfirmHook hook) { QuestionHook() = std::move(hook); }

bool ConfirmWarning(const std::string &message)
{
    auto &h = QuestionHook();
    return h ? h(message) : false;
}

} // namespace platform
