#pragma once
// Table builders: collect field descriptors, then write a new, empty table
// (header, descriptors, 0x0D, 0x1A) and, when a field needs one, an empty
// memo file of the builder's flavour.
//
//   XBO_DBFBuild    dBase III (and Clipper): version 0x83 with memo, ".DBT"
//   XBO_DB4Build    dBase IV: version 0x8B with memo, ".DBT" with block size
//   XBO_DBFoxBuild  FoxPro 2: version 0xF5 with memo, ".FPT"
// Without memo fields every builder writes version 0x03.
//
// Complete() writes the files and must be called by the owner. A builder
// destroyed without it completes the files itself, except while an exception
// unwinds the stack; a destructor never raises, so the owner that needs to
// know whether the files were written calls Complete().
#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "xbase/DbfTable.h"
#include "xbase/DiskFile.h"
#include "xbase/BasicTypes.h"

// Subcodes of builder errors.
enum : int {
    xbscBuildField = 1297,    // a field the descriptor cannot hold (code 1004)
    xbscBuildHeader = 1205,   // a table the header cannot describe (code 1001)
};

// Most fields a header can describe: its length (32 x fields + 33) is 16 bits.
inline constexpr std::int32_t xbMaxBuildFields = (65535 - 33) / 32;

class XBO_DBFBuild : public TxbCollection<TxbDBFFieldDesc> {
public:
    // The name gets ".DBF" when it has no extension.
    explicit XBO_DBFBuild(const std::string &fileName);
    ~XBO_DBFBuild() override;

    // Adds a descriptor; result: its index, -1 for an empty name (nothing
    // added). 'B', 'G', 'M' are 10 wide, 'D' 8, 'L' 1, all with 0 decimals;
    // a 'C' length above 255 goes into the decimals byte as its high byte.
    // A length or decimals the descriptor cannot hold (a 'C' length of 65536
    // or more, another length above 255, a length below 1), a record longer
    // than the engine opens, or more fields than the header can describe
    // raise EXBaseError and add nothing.
    virtual int InsertField(const std::string &name, char type, std::int32_t length, std::int32_t decimals);
    // Writes the table file and, when a field needs it, the memo file. A
    // builder without fields raises and writes nothing. Runs once.
    virtual void Complete();

    const std::string &FileName() const { return FFileName; }
    bool NeedsMemo() const { return FNeedsMemo; }
    std::int32_t RecordLength() const { return FRecordLength; }
    bool Completed() const { return FCompleted; }
    std::uint8_t MemoVersion() const { return FMemoVersion; }

protected:
    virtual void WriteTableFile();
    virtual void WriteMemoFile();
    // The memo file created empty; the descendant writes its content.
    std::unique_ptr<XBO_DiskFile> CreateMemoFile();
    [[noreturn]] void Fail(int code, int subcode, const std::string &info);
    // What a destructor does for an owner that did not complete: every
    // class of the hierarchy calls it first in its own destructor, so the
    // most derived one writes its own memo flavour.
    void CompleteOnDestroy() noexcept;

    std::uint8_t FPlainVersion = xbDBFPlain;
    std::uint8_t FMemoVersion = xbDBFMemo3;
    std::unique_ptr<XBO_DiskFile> FTable;
    std::array<std::uint8_t, 32> FHeader{};
    std::string FFileName;
    bool FNeedsMemo = false;
    std::int32_t FRecordLength = 1;
    std::string FStem;   // at most 8 characters, upper case
    bool FOk = false;
    bool FCompleted = false;

private:
    int FUncaught = 0;
};

class XBO_DB4Build : public XBO_DBFBuild {
public:
    explicit XBO_DB4Build(const std::string &fileName);
    ~XBO_DB4Build() override;

protected:
    void WriteMemoFile() override;
};

class XBO_DBFoxBuild : public XBO_DBFBuild {
public:
    explicit XBO_DBFoxBuild(const std::string &fileName);
    ~XBO_DBFoxBuild() override;

protected:
    void WriteMemoFile() override;
};
