#pragma once
// Replacing a user's file whole or not at all.
//
// The new text goes to a temporary file in the target's folder, is flushed
// to the disk and renamed over the target, so a failure at any point (a full
// disk, a killed process, a power cut after the rename) leaves either the old
// file or the new one, never a mix. The temporary file is named
// ".<target name>.<process>-<number>.tmp" and stays locked while it is
// written; one that a killed save left behind (no lock on it) is removed by
// the next save of the same target.
#include <cstddef>
#include <stdexcept>
#include <string>
#include <string_view>

namespace platform {

// Why a file could not be replaced, in English: "the file is read-only", or
// the system's text for the failing call.
class EFileReplaceError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// What a save does with a link that stands where the file is: a user's file
// opened through a link of their own is the file the link names (Follow);
// a file of the program's own, such as a hidden list beside a table, is
// never written through a link: the link is what gets replaced (Replace).
enum class TLinkAtTarget { Follow, Replace };

// Replaces the file with text (writing chunkSize bytes at a time, all at once
// for 0). A link is followed and the file it names replaced (unless link
// says Replace); the new file
// keeps the old one's permissions (a new one gets the usual ones of a user's
// file). A file that exists and is read-only (no write permission, or none
// for this user) is not replaced: EFileReplaceError says so. Any other
// failure raises EFileReplaceError too, with the old file untouched and no
// temporary file left.
void ReplaceFile(const std::string &fileName, std::string_view text, std::size_t chunkSize = 0,
                 TLinkAtTarget link = TLinkAtTarget::Follow);

// Raises EFileReplaceError, as ReplaceFile would, when the file exists and
// may not be replaced: a folder, or a read-only file. Lets a caller that
// prepares a large new file refuse before the work.
void CheckReplaceable(const std::string &fileName);

// Puts a finished file in the target's place: newFile (in the target's
// folder, written and closed by the caller) is flushed to the disk, given the
// permissions of the file it replaces and renamed over it (a link is followed
// and the file it names replaced). A read-only target is not replaced. On
// failure EFileReplaceError is raised, the target is untouched and newFile is
// left for the caller to remove.
void ReplaceFileBy(const std::string &fileName, const std::string &newFile);

// The temporary files of earlier saves of this target that no running save
// holds (what ReplaceFile removes before it writes), for tests and tools,
// and for the open of a table (its hidden list's, link Replace).
void RemoveStaleTemporaries(const std::string &fileName, TLinkAtTarget link = TLinkAtTarget::Follow);

// The file a save is about to replace, kept aside (a second link under a
// temporary name, no copy) while the save replaces the other files it
// writes together with this one: when a later step fails, Restore puts the
// old file back in its place. A target that does not exist is kept as
// absent: Restore removes what was put there. The link goes with the object.
// A killed save leaves it for the next save of the target to remove, unless
// the file is held locked meanwhile. Raises EFileReplaceError when the link
// cannot be made.
class KeptFile {
public:
    explicit KeptFile(const std::string &target);
    ~KeptFile();
    KeptFile(const KeptFile &) = delete;
    KeptFile &operator=(const KeptFile &) = delete;

    // The old file (or its absence) back at the target; raises
    // EFileReplaceError when that fails.
    void Restore();

private:
    std::string target_;
    std::string kept_; // empty: the target did not exist
};

// The new file of a save whose text other code writes, opening it by name
// (a table engine): an empty file in the target's folder named
// ".<target name>.<process>-<number>.tmp<ext>" (ext such as ".dbf", for a
// writer that wants it), so that the next save of the target removes it
// when a killed save left it. The stale temporaries of earlier saves go
// first. The file is held locked except between Release and Hold (while the
// writer has it open under a lock of its own); it is removed when the object
// goes unless it was kept (after ReplaceFileBy has put it in the target's
// place). Raises EFileReplaceError when it cannot be made.
class TemporaryFile {
public:
    TemporaryFile(const std::string &target, std::string_view ext);
    ~TemporaryFile();
    TemporaryFile(const TemporaryFile &) = delete;
    TemporaryFile &operator=(const TemporaryFile &) = delete;

    const std::string &Path() const { return path_; }
    // Drops the lock so that the writer can lock the file itself.
    void Release();
    // Locks it again once the writer has closed it.
    void Hold();
    // The file stays (it has taken the target's place) and is let go.
    void Keep()
    {
        kept_ = true;
        Release();
    }

private:
    std::string path_;
    int fd_ = -1;
    bool kept_ = false;
};

} // namespace platform
