#pragma once
// Word and delimiter routines for 8-bit strings. Positions are 1-based, as
// the callers (edit masks, placement strings) count them; 0 means "none".
#include <bitset>
#include <string>
#include <string_view>

// A set of byte values, e.g. the delimiters between words.
using TCharSet = std::bitset<256>;

// The set of the characters of chars.
TCharSet CharSet(std::string_view chars);

// True when every character of text is in chars (also for an empty text).
bool AllCharsInSet(std::string_view text, const TCharSet &chars);
// Every occurrence of search replaced left to right; the inserted text is
// not searched again. An empty search leaves the text as it is.
std::string ReplaceStr(std::string_view text, std::string_view search, std::string_view replace);
// count copies of c; empty for a count below 1.
std::string MakeStr(char c, int count);
// Position of the first character of word n (words are runs of characters
// outside delims), 0 when the text has fewer words.
int WordPosition(int n, std::string_view text, const TCharSet &delims);
// Word n, empty when the text has fewer words.
std::string ExtractWord(int n, std::string_view text, const TCharSet &delims);
// The text from pos up to the next delimiter; pos moves past that delimiter.
std::string ExtractSubstr(std::string_view text, int &pos, const TCharSet &delims);
