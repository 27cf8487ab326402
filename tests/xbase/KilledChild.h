#pragma once
// Work done in a child process that is killed at a chosen write: the file
// layer's write probe counts its calls (every write, cut and growth) and
// ends the process at the one numbered killAt, as a kill would.
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <exception>
#include <functional>

#include "xbase/DiskFile.h"

namespace killedchild {

// The exit status of a child the probe ended.
inline constexpr int kKilled = 77;

// The probe in the child: counts every write, cut and growth once armed,
// and ends the process at the call numbered killAt.
class Probe {
public:
    explicit Probe(long killAt) : FKillAt(killAt) {}
    // Counting starts here (what the work did before, an open say, is not
    // counted).
    void Arm() { xbSetWriteProbe(Count, this); }
    // And stops here (what the work does after, a close say, is not).
    void Disarm() { xbSetWriteProbe(nullptr, nullptr); }
    long Calls() const { return FCalls; }

private:
    static TxbProbeAnswer Count(void *context, const XBO_DiskFile &, TxbWriteKind, std::int64_t, std::int64_t)
    {
        auto &p = *static_cast<Probe *>(context);
        if (++p.FCalls == p.FKillAt)
            _exit(kKilled);
        return {};
    }
    long FCalls = 0;
    long FKillAt;
};

// Runs work in a child process, ended at the armed probe's call killAt
// (-1: never). Answers the child's exit status: kKilled when the probe
// ended it, 0 when work answered true, 1 when it answered false or raised
// (what it raised goes to stderr). Without a kill the number of calls comes
// back in *calls.
inline int RunKilledAt(long killAt, const std::function<bool(Probe &)> &work, long *calls = nullptr)
{
    int fds[2];
    if (pipe(fds) != 0)
        return -1;
    const pid_t child = fork();
    if (child == 0) {
        close(fds[0]);
        int code = 1;
        try {
            Probe probe(killAt);
            const bool done = work(probe);
            probe.Disarm();
            if (done) {
                const long n = probe.Calls();
                (void)!write(fds[1], &n, sizeof n);
                code = 0;
            }
        } catch (const std::exception &e) {
            std::fprintf(stderr, "child: %s\n", e.what());
        }
        _exit(code);
    }
    close(fds[1]);
    long got = 0;
    const bool read = ::read(fds[0], &got, sizeof got) == static_cast<ssize_t>(sizeof got);
    close(fds[0]);
    int status = 0;
    waitpid(child, &status, 0);
    if (calls && read)
        *calls = got;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

} // namespace killedchild
