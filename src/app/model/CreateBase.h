#pragma once
// The skeleton of a new, empty draw base in the program's own text format:
// the game description the create-base dialog collects and the two empty
// data markers. The dialog writes it and then opens it as any other base.
#include <array>
#include <string>
#include <vector>

struct TNewBaseOptions {
    std::string GameName; // CP1251
    int NumberOfBalls1 = 6;
    int NumberOfBalls2 = 0;
    int EndOfBalls1 = 36;
    int EndOfBalls2 = 36;
    int StartOfBalls1 = 1;
    int StartOfBalls2 = 1;
    bool MultipleAppearance = false;
    // Drawing days in week order, Sunday first.
    std::array<bool, 7> DrawingDays{};
};

extern const char *const NewBaseFilter;

// Why a new base of these answers could not be used, as a message in the
// current language (CP1251); empty when it can: at least one main ball, no
// negative counts or numbers, a numbering that ends at or after its start,
// enough numbers for balls that may not repeat, and no more balls than a draw
// table holds. The bonus numbering counts only when there are bonus balls.
std::string CheckNewBase(const TNewBaseOptions &options);

// The sixteen lines of the new base, values written as they are.
std::vector<std::string> NewBaseLines(const TNewBaseOptions &options);

// File name for the name chosen in the save dialog: with the first filter a
// name without extension gets ".pgv"; the second adds nothing.
std::string NewBaseFileName(const std::string &chosen, int filterIndex);

// Writes the lines, CR LF ended, replacing the file in one step. Raises
// std::runtime_error when the file cannot be written.
void WriteNewBase(const std::string &fileName, const std::vector<std::string> &lines);
