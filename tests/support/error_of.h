#pragma once
// The message of the quorvex::Error that f throws, or "<none>".
#include <functional>
#include <string>

#include "core/error.h"

namespace quorvex::test {

inline std::string error_of(const std::function<void()>& f) {
  try {
    f();
  } catch (const Error& e) {
    return e.what();
  }
  return "<none>";
}

}  // namespace quorvex::test
