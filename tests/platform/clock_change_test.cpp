#include "platform/clock_change.h"

#include <gtest/gtest.h>
#include <sys/timerfd.h>

using namespace tarvix;

namespace {

// Setting the clock would disturb everything else on the machine, so the change itself is
// not provoked here; these check that the watcher arms and stays quiet without one.
TEST(ClockChangeWatcher, ArmsAndStaysQuietWhileNobodySetsTheClock) {
  ClockChangeWatcher w;
  ASSERT_GE(w.fd(), 0);
  EXPECT_FALSE(w.Changed());
  EXPECT_FALSE(w.WaitForChange(20));
  struct itimerspec armed;
  ASSERT_EQ(timerfd_gettime(w.fd(), &armed), 0);
  EXPECT_GT(armed.it_value.tv_sec, 24L * 3600) << "armed far in the future";
}

}  // namespace
