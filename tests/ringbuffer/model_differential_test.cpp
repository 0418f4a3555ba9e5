// The library's ring buffer against a plain model of it (ring_model.h), on seeded random
// runs over buffers from one slot to 65,535, compared after every operation
// (model_run.h). The bench target ring_model_run does the same for 10^8 operations.

#include <gtest/gtest.h>

#include "ringbuffer/model_run.h"
#include "ringbuffer/ring_fixture.h"

namespace vexo::test {
namespace {

struct Shape {
  uint32_t size;
  uint32_t count;
  int steps;  // per seed
};
constexpr Shape kShapes[] = {
    {1, 1, 4000},      {64, 1, 4000},    {100, 2, 4000},         {100, 4, 4000},
    {1000, 3, 4000},   {300, 40, 4000},  {4096, 64, 4000},       {20000, 1024, 4000},
    {4096, 255, 4000}, {50, 4096, 2000}, {1u << 20, 65535, 300},
};

TEST(RingModel, EveryOperationAgreesWithThePlainModel) {
  for (const Shape &shape : kShapes) {
    for (uint32_t seed = 1; seed <= 6; ++seed) {
      SCOPED_TRACE(testing::Message()
                   << "size " << shape.size << ", count " << shape.count << ", seed " << seed);
      ModelRun run(fresh_key(), shape.size, shape.count, seed);
      for (int step = 0; step < shape.steps && run.step();) ++step;
      run.finish();
      ASSERT_EQ(run.failure(), "");
    }
  }
}

}  // namespace
}  // namespace vexo::test
