/*
 * Defines the start-up and shut-down words declared in shell/app_state.h with their starting
 * values, and turns the start command line into a StartRequest.
 */
#include "shell/app_state.h"

#include <strings.h>

#include <cstring>

namespace tarvix {

char g_CommandLine[128] = {};
std::atomic<int32_t> g_ServiceMode{0};
std::atomic<WindowHandle> g_MainWnd{0};
std::atomic<int32_t> g_MainInitialised{1};
std::atomic<int32_t> g_CloseAllowed{0};
std::atomic<int32_t> g_InstanceReplied{0};
std::atomic<int64_t> g_OtherInstanceWnd{0};
std::atomic<int32_t> g_StartupComplete{0};
std::atomic<int32_t> g_RebootOnExit{0};
std::atomic<int32_t> g_MinimiseShowCmd{5};
std::atomic<int32_t> g_Modem1OutOfService{0};
std::atomic<int32_t> g_Modem1ProblemAsked{0};
std::atomic<uint8_t> g_Modem1LostUsage{0};

StartRequest ParseStartCommandLine(const char* commandLine) {
  StartRequest request;
  // A null command line is read as empty, so it matches none of the three words and the request
  // keeps its defaults.
  const char* line = commandLine != nullptr ? commandLine : "";
  // The two case-blind matches exclude each other and set the wait, so "autostart" gives autoStart
  // with 15000. The installing test below is separate and case-exact, so "InstallingTheProgram"
  // leaves waitMs at 0.
  if (strcasecmp(line, "ServiveStarted") == 0) {
    request.service = true;
    request.waitMs = 30000;
  } else if (strcasecmp(line, "AutoStart") == 0) {
    request.autoStart = true;
    request.waitMs = 15000;
  }
  request.installing = std::strcmp(line, "InstallingTheProgram") == 0;
  return request;
}

}  // namespace tarvix
