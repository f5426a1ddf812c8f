#include "core/runtime.h"

#include <gtest/gtest.h>

namespace qo {
namespace {

Task<int> add_on_blocking_pool(Runtime& rt, int a, int b) {
  int sum = co_await run_blocking(rt, [=] { return a + b; });
  co_return sum * 2;
}

TEST(RuntimeTest, BlockingWorkResumesOnRuntime) {
  Runtime rt(2, 2);
  EXPECT_EQ(rt.block_on(add_on_blocking_pool(rt, 2, 3)), 10);
}

}  // namespace
}  // namespace qo
