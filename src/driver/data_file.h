// The data file: one name in the current directory, opened once per run.
#pragma once

#include <cstdio>

namespace talkmill {

inline constexpr const char* DATA_FILE_NAME = "talkmill.dat";

// The open data file; null until open_data_file has run, and when it failed.
extern FILE* data_file;

// Opens DATA_FILE_NAME for reading into data_file, or sets it null.
void open_data_file();

}  // namespace talkmill
