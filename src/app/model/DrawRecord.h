#pragma once
// One draw of a base as plain values, between a text line and the draw table:
// the .pgv reader parses a line into one before anything reaches the table,
// and the writer formats one taken from the table.
#include <cstdint>
#include <optional>
#include <vector>

struct TDrawRecord {
    // Whole days since 30 December 1899 (the date part of the table's DATE).
    std::optional<std::int32_t> Date;
    std::optional<std::int32_t> Year;
    std::optional<std::int32_t> Draw;
    // P1 .. Pn in drawing order; an empty field is an empty ball.
    std::vector<std::optional<std::int32_t>> Balls;

    bool operator==(const TDrawRecord &) const = default;
};
