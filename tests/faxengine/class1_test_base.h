// The fixture of the Class 1 call tests: a private settings store, our station id,
// the fax-in folder, the session words at rest, and the far fax's options.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <string>

#include "faxengine/class1_fixture.h"
#include "faxengine/modem_port.h"
#include "support/temp_store.h"

namespace class1test {

class Class1LineTest : public TempStoreTest {
 protected:
  void SetUp() override {
    TempStoreTest::SetUp();
    g_Settings.Modem1ComPort = 1;
    SetOurId("NEAR 0200");
    faxIn_ = dir_.Sub("faxin");
    ::mkdir(faxIn_.c_str(), 0700);
    std::snprintf(g_Paths.FaxInDir, sizeof g_Paths.FaxInDir, "%s", faxIn_.c_str());
    SessionAbortRequest = 0;
    EngineBusy = 1;
  }
  void TearDown() override {
    EngineBusy = 0;
    SessionAbortRequest = 0;
    TempStoreTest::TearDown();
  }
  // The far fax: "FAR 0100", receiving into a file of the test (modems: kFar* bits, 0
  // all of them).
  VirtualFaxLineOptions Options(int modems = 0) {
    VirtualFaxLineOptions o;
    o.fax.ident = "FAR 0100";
    o.fax.modems = modems;
    o.fax.receiveTiff = dir_.Sub("far_received.tif");
    o.spandspLog = getenv("SPANDSP_LOG") != nullptr;
    return o;
  }
  std::string faxIn_;
};

// The same, with the modem on the serial port (a pty of the virtual fax line); the port is
// reset and closed after each test.
class Class1SerialLineTest : public Class1LineTest {
 protected:
  void SetUp() override {
    Class1LineTest::SetUp();
    SetModem1Port(nullptr);  // the serial port
  }
  void TearDown() override {
    ResetAndCloseModem1(1);
    Class1LineTest::TearDown();
  }
};

}  // namespace class1test
