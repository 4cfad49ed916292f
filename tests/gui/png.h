#pragma once
// Screenshots for the test artifacts: 24-bit PNG, stored (uncompressed)
// deflate blocks, so nothing beyond this file is needed to write one.
#include <cstdint>
#include <string>
#include <vector>

namespace quorvex::gui_test {

// Pixels top-down, 0x00RRGGBB each.
bool write_png(const std::string& path, int width, int height, const std::vector<std::uint32_t>& rgb);

}  // namespace quorvex::gui_test
