// The pieces of the findings' texts that the walk and the explanation share.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace talkmill {

// How a finding's last line sums up the lines between it and the last one listed.
std::string more_lines(uint64_t between, uint64_t listed_last);

// The text of an unknown class's error: the name and the templates that write it.
std::string unknown_class_text(std::string_view name, const std::vector<int16_t>& phrases);

}  // namespace talkmill
