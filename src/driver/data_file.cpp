// Opens the data file; reading it is the loader's business.
#include "driver/data_file.h"

namespace talkmill {

FILE* data_file = nullptr;

void open_data_file() { data_file = std::fopen(DATA_FILE_NAME, "r"); }

}  // namespace talkmill
