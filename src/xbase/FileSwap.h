#pragma once
// Files made aside that take the places of a table's files together, and
// the engine's hidden files beside a table that make this whole after a
// stop.
//
// A change of password, a copy over a table and the creation of a table
// over one stage their new files in a work folder beside the table
// (TxbWorkFolder), then put them all in place at once (TxbSwap): a stop
// between two renames must not leave a table beside a memo or an index file
// that does not belong to it. Commit writes the list of moves beside the
// table, whole or not at all (".<table name>.swap", through a temporary file
// and a rename), once every new file is flushed; from then on the swap is
// decided. Finishing makes each move whose file is still in the work folder
// (the new file flushed, given the old one's permissions and renamed over
// it), removes the work folder and then the list. The table's open
// finishes a swap a stopped process left (xbFinishSwap), before it reads
// anything; a stop before Commit leaves the old files and a work folder
// that the next open of the table removes once its process is gone.
//
// Bases are swapped between players as folders, so the hidden files that
// come with a folder are input like any other: the engine acts on one only
// when it is exactly what the engine writes, and then only inside the
// table's folder.
//   * The list: a regular file (opened without following a link and
//     without blocking, with one link, of at most kMaxSwapList bytes) in
//     the table's folder, every line ended by a line feed: the work folder,
//     then for each move the file in the work folder ("<work>/<name>") and
//     the file it replaces ("<name>"). Names are plain: no separator, no
//     "." or "..", no NUL or CR.
//   * A work folder: ".<table name>.<kind>-<process>-<n>.tmp" (the table's
//     name cut to 200 bytes), a real folder (no link), held locked by the
//     process that fills it (flock on the folder) and made readable by its
//     owner only. Its files are regular files of one link.
//   * The files a move replaces: absent or regular files, never links.
// Renames go from the open work folder to the open table folder by name, so
// a link standing at either end is never followed. Anything else is not the
// engine's: a list is written whole through a rename, so a list that is not
// whole, or not in this form, was never written by the engine. It is left
// where it is, nothing it names is touched, and the table opens as it
// stands.
//
// The writers match the reader: a swap is made beside the real table (links
// followed first), and a swap whose files lie in more than one folder is
// refused before anything is staged.
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

// Bytes a swap list may hold: a work folder and a few dozen moves.
inline constexpr std::int64_t kMaxSwapList = 64 * 1024;

// A plain name of a file in a folder: not empty, no '/', not "." or "..",
// no NUL, CR or LF.
bool xbPlainName(std::string_view name);

// Opens a hidden file of the engine's, name (plain) in the open folder
// folderFd: without following a link and without blocking, for flags
// (O_RDONLY or O_RDWR). -1 with errno set when it cannot be opened or is
// not a regular file of one link (ELOOP, ENXIO or EMLINK then).
int xbOpenOwnFile(int folderFd, const std::string &name, int flags);

// Removes the work folder name in the open folder folderFd and the files in
// it, following no link (a link in it is removed, not what it names). A
// folder inside it, or a name that is not a real folder, is left.
void xbRemoveWorkFolder(int folderFd, const std::string &name);

// The path of a table with the links on it followed (as far as it exists):
// its files, the swap list and the work folders stand beside that.
std::filesystem::path xbRealTablePath(const std::filesystem::path &table);

// A folder of its own beside a table, where work is staged that then takes
// the table's files' places; removed, with whatever is left in it, when the
// scope ends. kind says what it is for ("key", "copy", "new"). A folder that
// cannot be made raises the engine's error (subcode xbscDiskCreate).
class TxbWorkFolder {
public:
    TxbWorkFolder(const std::filesystem::path &table, const std::string &kind);
    ~TxbWorkFolder();
    TxbWorkFolder(const TxbWorkFolder &) = delete;
    TxbWorkFolder &operator=(const TxbWorkFolder &) = delete;
    const std::filesystem::path &Path() const { return FPath; }
    // The folder stays when the scope ends: what is in it is still to be
    // moved (a swap decided, see TxbSwap), and is removed by whoever moves it.
    void Keep() { FKept = true; }

private:
    std::filesystem::path FPath;
    int FLock = -1;   // the folder, held locked while this process fills it
    bool FKept = false;
};

struct TxbSwapMove {
    std::string From;   // a name in the work folder
    std::string To;     // a name in the table's folder
};

class TxbSwap {
public:
    // table: the table's real path (xbRealTablePath); workFolder: a
    // TxbWorkFolder beside it.
    TxbSwap(const std::filesystem::path &table, const std::filesystem::path &workFolder);
    // from: a file in the work folder; to: a file of the table's folder (a
    // link is followed: what it names is replaced). A file elsewhere raises
    // EXBaseError (see xbCheckSwapFolder).
    void Add(const std::filesystem::path &from, const std::filesystem::path &to);
    // Raises the engine's error when a new file cannot be flushed or the
    // list cannot be written: nothing has moved then.
    void Commit();
    // Makes the moves, then removes the work folder and the list. Raises the
    // engine's error, naming the table, when a file cannot be moved: the
    // table's next open finishes it.
    void Finish();

private:
    std::filesystem::path FTable;
    std::filesystem::path FWork;
    std::vector<TxbSwapMove> FMoves;
};

// Raises EXBaseError, naming the table, when file (a file the swap of the
// table would replace) does not lie in the table's real folder, its links
// followed: checked before the work, so that nothing is staged for a swap
// that could not be finished.
void xbCheckSwapFolder(const std::filesystem::path &table, const std::filesystem::path &file);

// Finishes the swap a stopped process left beside the table, then removes
// the work folders and temporary lists of the table that stopped processes
// left; nothing without them. Raises the engine's error, naming the table,
// when a file of the engine's own list cannot be moved: the table is not to
// be opened before.
void xbFinishSwap(const std::string &table);
