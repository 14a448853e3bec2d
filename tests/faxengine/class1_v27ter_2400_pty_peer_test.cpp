// A dense three-page send at 2400 bit/s to a far machine that offers V.27ter only,
// through the serial port (see class1_slow_rate.h).
#include "faxengine/class1_slow_rate.h"

namespace {

using class1test::Class1SlowRatePtyTest;

TEST_F(Class1SlowRatePtyTest, DensePagesArriveWhole) {
  SendDensePages(true, 2400);
}

}  // namespace
