// Writing a whole buffer to a file descriptor: the status line and the
// wrapped standard streams (progress.cpp) and the output files
// (files/output_file.cpp) write through it.
#pragma once

#include <cstddef>

namespace vetrix {

// Writes all `size` bytes of `data` to `fd`, again after an interrupted or
// short write; false when a write fails or writes nothing.
bool write_all(int fd, const char* data, std::size_t size);

}  // namespace vetrix
