/*
 * Message texts the table engine raises, each a constant string with static storage. A text
 * holding several %s marks is filled in the order its callers pass the values, so changing the
 * order or count of the marks on one side alone would misplace or drop values. For example,
 * SxbNDXNoForCondition is raised with the index file's name as its only value.
 */
#pragma once
// Message texts of the table engine. Texts with "%s" are formatted with
// xbFormat (Common.h) by the code that raises them.

inline constexpr const char *SxbSortKeysAfterRetrieve = "Cannot add sort keys after beginning retrieval";
// Three password cases, each naming the file: a password given for a file that is not encrypted,
// none given for one that is, and one that does not match.
inline constexpr const char *SxbPasswordForUnencrypted = "A Password is included for unencrypted file %s";
inline constexpr const char *SxbNoPasswordForEncrypted = "No Password for encrypted file %s";
inline constexpr const char *SxbInvalidPassword = "Invalid Password for encrypted file %s";
inline constexpr const char *SxbVariantTypeMismatch = "Variant types mismatch for compare";
inline constexpr const char *SxbVariantCannotSort = "Variant type cannot be sorted";
// The 240-byte limit is written into the text itself rather than filled in, so the text must be
// edited by hand if that limit changes.
inline constexpr const char *SxbSortKeyTooLong = "Sort key length greater than 240 bytes";
inline constexpr const char *SxbCannotFindTag = "Cannot find index tag %s";
// Two values: the error first, then the name of what was being locked.
inline constexpr const char *SxbLockError = "Error %s in Lock of %s";
// The tag name comes first and the limit second.
inline constexpr const char *SxbTagNameTooLong = "Index tag name %s is longer than %s characters";
// Unlike the tag-name text, the limit comes before the expression here.
inline constexpr const char *SxbKeyExprTooLong = "Index key expression is longer than %s characters: %s";
inline constexpr const char *SxbForExprTooLong = "Index FOR expression is longer than %s characters: %s";
// The key's size first, then the most this index allows.
inline constexpr const char *SxbIndexKeyLength = "Index key of %s bytes: keys of this index hold 1 to %s bytes";
inline constexpr const char *SxbNDXNoForCondition = "NDX index file %s cannot hold a FOR condition";
inline constexpr const char *SxbNDXAscendingOnly = "NDX index file %s holds its keys in ascending order only";
inline constexpr const char *SxbTooManyTags = "Index file %s already holds %s tags, the most it can";
inline constexpr const char *SxbFilterNotBoolean = "Filter expression must return boolean result";
inline constexpr const char *SxbTooManyIndexFiles = "Cannot open index file %s: %s index files are open already";
inline constexpr const char *SxbCannotCopyField = "Cannot copy table %s: field %s cannot be written to a new table";
// The table, its record size, then the largest record size a password allows.
inline constexpr const char *SxbRecordTooLongForPassword =
    "Table %s has records of %s bytes: a password can be set on records of up to %s bytes";
inline constexpr const char *SxbIndexDamaged = "Index file %s is damaged: rebuild it (Reindex) before writing to the table";
inline constexpr const char *SxbFileDamaged =
    "File %s is damaged: a write the disk refused could not be undone; rebuild it before writing to it again";
inline constexpr const char *SxbMemoGivenUp = "The memo put into field %s was given up before its record was written";
inline constexpr const char *SxbSwapAcrossFolders =
    "The files of table %s cannot be replaced together: %s is not in the table's folder";
inline constexpr const char *SxbRebuildUnfinished =
    "Index file %s cannot be read: a rebuild of it stopped part-way (%s), and only a program that may write "
    "the file can finish it";
inline constexpr const char *SxbJournalInTheWay =
    "File %s is not the engine's rollback journal and stands where it belongs: remove it to write to %s";
inline constexpr const char *SxbWriteCutShort =
    "Table %s holds a write that was cut short and cannot be put back (%s): open it where it may be written";
// The reading counterpart of SxbIndexDamaged: the same advice, for an index that cannot be used
// rather than one that blocks writes.
inline constexpr const char *SxbIndexDamagedRead = "Index file %s is damaged: rebuild it (Reindex) before using it";
