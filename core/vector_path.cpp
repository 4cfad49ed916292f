#include "core/vector_path.h"

#include <atomic>

namespace quorvex {
namespace {

std::atomic<int> in_use{-1};

}  // namespace

VectorPath best_vector_path() {
#if defined(__x86_64__) || defined(__i386__)
  // Every x86 Windows that runs the program has SSE2. The check for AVX2
  // also asks whether the system saves the wide registers.
  static const VectorPath best = __builtin_cpu_supports("avx2") ? VectorPath::avx2 : VectorPath::sse2;
  return best;
#else
  return VectorPath::scalar;
#endif
}

VectorPath vector_path() {
  int v = in_use.load(std::memory_order_relaxed);
  if (v < 0) {
    v = static_cast<int>(best_vector_path());
    in_use.store(v, std::memory_order_relaxed);
  }
  return static_cast<VectorPath>(v);
}

VectorPath force_vector_path(VectorPath path) {
  if (path > best_vector_path()) path = best_vector_path();
  in_use.store(static_cast<int>(path), std::memory_order_relaxed);
  return path;
}

}  // namespace quorvex
