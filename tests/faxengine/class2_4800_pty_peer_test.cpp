// A dense two-page send at 4800 bit/s in Class 2 and in Class 2.0 to a far machine that
// offers V.27ter only, through the serial port (see class2_slow_rate.h).
#include "faxengine/class2_slow_rate.h"

namespace {

using class2test::Class2SlowRateTest;

TEST_P(Class2SlowRateTest, DensePagesArriveWhole) {
  SendDensePages('1', 4800);
}

INSTANTIATE_TEST_SUITE_P(Classes, Class2SlowRateTest, ::testing::ValuesIn(class2test::kSlowRateClasses),
                         class2test::SlowRateName);

}  // namespace
