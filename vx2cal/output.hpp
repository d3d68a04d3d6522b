// Files vx2cal writes: created whole or not at all, an existing one kept
// unless the user forces it, and never one of the inputs.
#pragma once
#include <string>
#include <string_view>
#include <vector>

namespace vx2cal {

// Returns false with error naming the file and the reason.
bool write_file(const std::string& path, std::string_view content, bool force, const std::vector<std::string>& inputs,
                std::string& error);

// The whole file, at most limit bytes; false with error naming the file.
bool read_file(const std::string& path, std::string& content, std::string& error, size_t limit = 64u << 20);

}  // namespace vx2cal
