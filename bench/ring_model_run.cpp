// bench/ring_model_run.cpp: the long run of the ring buffer against its plain model
// (tests/ringbuffer/model_run.h), 10^8 operations by default, over buffers from one slot
// to 65,535 and one seed after another. It prints how many operations agreed and how
// fast; on the first disagreement it prints it and fails.
// Usage: ring_model_run [operations] [counts file]
// With a counts file, the number of operations that agreed goes there as a line
// "ring-model-operations <count>" (the file is written anew), for comparison_table.py.

#include <stdio.h>
#include <stdlib.h>

#include <chrono>

#include "ringbuffer/model_run.h"

namespace {

struct Shape {
  uint32_t size;
  uint32_t count;
  uint32_t steps;  // per seed: the model scans every slot for each reservation
};
constexpr Shape kShapes[] = {
    {1, 1, 200000},      {64, 1, 200000},   {100, 2, 200000},        {100, 4, 500000},
    {1000, 3, 500000},   {300, 40, 500000}, {4096, 64, 1000000},     {20000, 1024, 200000},
    {4096, 255, 500000}, {50, 4096, 50000}, {1u << 20, 65535, 3000},
};

}  // namespace

int main(int argc, char **argv) {
  const uint64_t wanted = argc > 1 ? strtoull(argv[1], nullptr, 10) : 100000000ull;
  FILE *counts = argc > 2 ? fopen(argv[2], "w") : nullptr;
  const auto start = std::chrono::steady_clock::now();
  uint64_t done = 0;
  int32_t key = 90000;
  for (uint32_t seed = 1; done < wanted; ++seed) {
    for (const Shape &shape : kShapes) {
      if (done >= wanted) break;
      vexo::test::ModelRun run(++key, shape.size, shape.count, seed);
      for (uint32_t step = 0; step < shape.steps && done < wanted; ++step, ++done) {
        if (!run.step()) break;
      }
      if (!run.finish()) {
        printf("ring model: size %u, count %u, seed %u: %s\n", shape.size, shape.count, seed,
               run.failure().c_str());
        return 1;
      }
    }
  }
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  printf("\nring model: %llu operations agree with the plain model (%.1f s, %.2f M/s)\n",
         static_cast<unsigned long long>(done), seconds, done / seconds / 1e6);
  if (counts)
    fprintf(counts, "ring-model-operations %llu\n", static_cast<unsigned long long>(done));
  return 0;
}
