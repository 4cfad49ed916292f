#pragma once
// Which vector instructions the escape loops use: the best the processor
// has, chosen when first asked, or a lower one a test forces so that every
// path is run. The 32-bit build must still run where there is no AVX2, so
// the AVX2 loops are functions of their own, compiled for it alone.
namespace quorvex {

enum class VectorPath { scalar, sse2, avx2 };

// The best path of this processor and build.
VectorPath best_vector_path();
// The path in use.
VectorPath vector_path();
// Uses path, or the best one when the processor has not got it; returns the
// path now in use.
VectorPath force_vector_path(VectorPath path);

}  // namespace quorvex
