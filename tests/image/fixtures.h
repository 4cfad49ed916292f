#pragma once
// The committed pictures and test JPEGs, compiled into the test programs.
#include <cstdint>
#include <span>
#include <string_view>

namespace quorvex_test {

// The bytes of the file of that name (no folder); empty when there is none.
std::span<const std::uint8_t> fixture(std::string_view name);

}  // namespace quorvex_test
