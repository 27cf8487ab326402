#pragma once
// Work run as an ordinary user. The program runs as one, and file
// permissions hold for it as they do not for root, which CI runs as: when
// the tests run as root, the work runs in a child process that first gives
// the sandbox folder (and all in it) to an unprivileged user id and then
// becomes that user. Otherwise it runs in a child all the same, so that
// both ways are alike. What the work answers (a text) comes back; a child
// that raised answers "raised: <what>", one that died "<child died>".
#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

#include <exception>
#include <filesystem>
#include <functional>
#include <string>

namespace testsupport {

// The user and group the work runs as under root ("nobody" on Debian).
inline constexpr uid_t kOrdinaryUser = 65534;

inline bool RunningAsRoot()
{
    return ::geteuid() == 0;
}

inline std::string AsOrdinaryUser(const std::filesystem::path &sandbox, const std::function<std::string()> &work)
{
    if (RunningAsRoot()) {
        namespace fs = std::filesystem;
        std::error_code ec;
        (void)::lchown(sandbox.c_str(), kOrdinaryUser, kOrdinaryUser);
        for (const auto &entry : fs::recursive_directory_iterator(sandbox, ec))
            (void)::lchown(entry.path().c_str(), kOrdinaryUser, kOrdinaryUser);
    }
    int fds[2];
    if (::pipe(fds) != 0)
        return "<no pipe>";
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(fds[0]);
        std::string answer;
        if (RunningAsRoot() && (::setgroups(0, nullptr) != 0 || ::setgid(kOrdinaryUser) != 0 ||
                                ::setuid(kOrdinaryUser) != 0)) {
            answer = "<cannot become an ordinary user>";
        } else {
            try {
                answer = work();
            } catch (const std::exception &e) {
                answer = std::string("raised: ") + e.what();
            }
        }
        for (std::size_t done = 0; done < answer.size();) {
            const ssize_t n = ::write(fds[1], answer.data() + done, answer.size() - done);
            if (n <= 0)
                break;
            done += static_cast<std::size_t>(n);
        }
        ::_exit(0);
    }
    ::close(fds[1]);
    std::string answer;
    char buffer[4096];
    for (ssize_t n; (n = ::read(fds[0], buffer, sizeof buffer)) > 0;)
        answer.append(buffer, static_cast<std::size_t>(n));
    ::close(fds[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return "<child died>";
    return answer;
}

} // namespace testsupport
