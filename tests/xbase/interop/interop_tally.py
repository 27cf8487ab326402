"""What an interop script keeps of its checks: how many it made, and a line
for each that failed or for each reader that could not read a file at all.
The scripts import check, guarded and failures from here and read checks
through the module at the end."""

failures = []
checks = 0


def check(what, got, want):
    global checks
    checks += 1
    if got != want:
        failures.append("%s: got %r, want %r" % (what, got, want))


def guarded(what, f, *args):
    try:
        f(*args)
    except Exception as e:   # a reader that cannot read the file at all
        failures.append("%s: %s: %s" % (what, type(e).__name__, e))
