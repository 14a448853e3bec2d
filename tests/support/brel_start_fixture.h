// The fixture of window tests that start brel's main dialog: the window layer's
// services, a private settings store (TempStoreTest), and the start-up words as a
// fresh process has them.
#pragma once

#include "platform/ui/dialog_stack.h"
#include "shell/app_state.h"
#include "shell/ui/app.h"
#include "shell/ui/workers.h"
#include "support/temp_store.h"

namespace tarvix {

class BrelStartTest : public TempStoreTest {
 protected:
  void SetUp() override {
    InstallWindowLayerServices(false);
    TempStoreTest::SetUp();
    g_CommandLine[0] = '\0';
    g_ServiceMode = 0;
    g_MainInitialised = 1;
    g_CloseAllowed = 0;
    g_InstanceReplied = 0;
    g_StartupComplete = 0;
    g_MainWnd = 0;
    DialogStackClear();
    // The machine's print server is no part of these tests (those about the fax printer
    // turn the check on again).
    SetFaxPrinterCheckAtStartUp(false);
  }
  void TearDown() override {
    SetFaxPrinterCheckAtStartUp(true);
    TempStoreTest::TearDown();
  }
};

}  // namespace tarvix
