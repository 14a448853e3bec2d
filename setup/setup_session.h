// The setup program's state for one run: what the first-run pages, the install and
// uninstall windows and the Modem Tester share (one instance, handed to each window in
// its constructor), the settings it reads and writes, and the machine's description.
//
//   SetupSession s;                 // QuickInstall 1, install mode (getModemKind 0)
//   DescribeSetupPlatform(&s);      // platform code 0 on Linux, the texts of the install page
//   SetupWriteConfigure("FaxFromName", "Ann");
#pragma once

#include <cstdint>
#include <string>

#include "setup/modem_tester.h"

namespace tarvix {

inline constexpr const char* kSetupConfigureKey =
    "HKEY_LOCAL_MACHINE\\Software\\Quenlow\\Applications\\brel\\Configure";
inline constexpr const char* kSetupVersion = "17.12.01";
inline constexpr int kIdOk = 1;
inline constexpr int kIdCancel = 2;

struct SetupSession {
  // 1: the first-run pages run themselves (cleared by Next on the install page).
  int32_t quickInstall = 1;
  // Set by a page's Back button before it closes.
  int32_t wizardBack = 0;
  // The Modem Tester fax-tests all modems and offers the support form.
  int32_t sendTestReport = 0;
  // The program folder (ThisProgramDir); the tester writes its logs there.
  std::string installFolder;
  // The user name the pages show (the record's userName in GetModem mode).
  std::string userName;
  // The GetModem question, 0 in the installation: only then do the pages write settings.
  int32_t getModemKind = 0;
  // The port page's answer, and the port the string page probes (0 = N/A).
  unsigned comPort = 0;
  // 0 normal, 1 find modems, 2 find string.
  int testerMode = 0;
  // Platform: the code is 3 until a window describes the machine, 0 on Linux after.
  uint8_t platformCode = 3;
  std::string windowsTypeText;      // "&Windows Type: %lu.%lu.%lu - QL:%s"
  std::string platformDescription;  // "<system>, <bits>, CPU: <machine>"
  // The serial engine the tester and the pages share.
  ModemTester engine;

  bool InstallMode() const { return getModemKind == 0; }
};

// Fills the platform code (0: Linux), windowsTypeText (platform id 0 and the kernel's
// major and minor numbers) and platformDescription (kernel, distribution, bits, machine).
void DescribeSetupPlatform(SetupSession* s);

// Configure values of brel's settings; "" when missing. maxChars bounds the text read.
std::string SetupReadConfigure(const std::string& name, size_t maxChars = 260);
bool SetupWriteConfigure(const std::string& name, const std::string& value);

// Trailing "/", "\", blanks, CR and LF removed.
std::string TrimSetupPath(std::string path);

}  // namespace tarvix
