// Times one password check alone, as a conversion makes it: libsodium's argon2id verification of
// an archive's hash at the interactive limits, on one thread. It is the floor of a conversion of a
// small archive, whose copy takes less.
#include <cstdio>

#include "bench/BenchSupport.h"

int main() {
    const double check = kp::bench::MedianPasswordCheckSeconds();
    std::printf("password check alone, median of %d: %.1f ms\n", kp::bench::kPasswordChecks, check * 1000);
    return 0;
}
