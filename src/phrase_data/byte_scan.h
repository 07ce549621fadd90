// Finding, many bytes at a time, the bytes the reading rules must look at.
// Every vector scan of the reader and the one test of the processor stand
// here, each scan held by the tests to the scalar reference of the same
// width-free result; the checker's lanes (check/analysis/lanes.h) ask the same test.
#pragma once

#include <cstddef>
#include <cstdint>

namespace talkmill {

inline constexpr char LINE_FEED = '\n';
inline constexpr char CARRIAGE_RETURN = '\r';
inline constexpr char END_OF_FILE_MARK = '\x1a';

// Every record that skip_records passes is shorter than this.
inline constexpr size_t PASSED_RECORD_LIMIT = 448;

// How many bytes a scan takes in one step.
enum class ScanWidth : uint8_t { SCALAR, VECTOR_16, VECTOR_32 };

// The widest scan this machine runs.
ScanWidth widest_scan();

// The first line feed, carriage return or end mark in [from, end), or end.
const char* find_special(ScanWidth width, const char* from, const char* end);

// Passes, in 64-byte blocks before end, whole records from record (which
// starts one) that each begin with skip, hold no end mark and are shorter
// than PASSED_RECORD_LIMIT, stopping at the first block where that may not
// hold; returns where the first record not passed starts and sets lines to
// the line feeds passed. Carriage returns need no look: dropping one only
// shortens a record, and one where a record starts is not the skip byte.
const char* skip_records(ScanWidth width, const char* record, const char* end, char skip,
                         uint64_t& lines);

}  // namespace talkmill
