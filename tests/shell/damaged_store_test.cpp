// A settings store that is damaged (not a database at all, or a store cut short) is
// reported with its path and what to do, and left byte for byte as it was.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "platform/settings_store.h"
#include "shell/settings.h"
#include "support/temp_store.h"

using namespace tarvix;

namespace {

// Reads the file as raw bytes so that two reads can be compared for byte-for-byte equality; a file
// that cannot be opened reads as an empty string.
std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Adds nothing to TempStoreTest; the tests use its store_path_ and its store-opening setup as they
// are.
class DamagedStoreTest : public TempStoreTest {};

}  // namespace

// Replaces the store with two hundred lines of plain text, then checks three things: the open
// error says "not a database", the user message starts with the path and offers an mv to a
// ".damaged" name, and the file is unchanged with no -wal journal beside it.
TEST_F(DamagedStoreTest, AFileThatIsNotAStoreIsReportedAndLeftAsItIs) {
  {
    std::ofstream f(store_path_, std::ios::binary);
    for (int i = 0; i < 200; ++i) f << "this is not a settings store, line " << i << "\n";
  }
  // Owner read and write only, so that the failure below comes from the file's content and not
  // from its permissions.
  chmod(store_path_.c_str(), 0600);
  const std::string before = Slurp(store_path_);
  SettingsStore::ResetCurrent();
  EXPECT_EQ(SettingsStore::Current(), nullptr);
  EXPECT_NE(SettingsStore::CurrentOpenError().find("not a database"), std::string::npos)
      << SettingsStore::CurrentOpenError();
  std::string message;
  ASSERT_TRUE(SettingsStoreUnusable(&message));
  // rfind with start 0 can only match at the beginning, so a result of 0 means the message starts
  // with this header and path line.
  EXPECT_EQ(message.rfind("The settings store cannot be used:\n" + store_path_ + "\n", 0), 0u) << message;
  EXPECT_NE(message.find("mv \"" + store_path_ + "\" \"" + store_path_ + ".damaged\""), std::string::npos) << message;
  EXPECT_EQ(Slurp(store_path_), before);
  // A -wal file beside the store would show that something opened it for writing and began a
  // journal.
  EXPECT_FALSE(std::filesystem::exists(store_path_ + "-wal"));
}

// Three hundred values of three hundred bytes each come to about 90 KB of data, enough to pass the
// 40000-byte check; halving the file then cuts through the stored pages.
TEST_F(DamagedStoreTest, AStoreCutShortIsReportedAndLeftAsItIs) {
  {
    std::unique_ptr<SettingsStore> store = SettingsStore::Open(store_path_);
    ASSERT_TRUE(store);
    const std::string big(300, 'v');
    for (int i = 0; i < 300; ++i) ASSERT_TRUE(store->Set("HKEY_LOCAL_MACHINE\\Software\\Quenlow\\Test", "Value" + std::to_string(i), big));
  }  // closed: the journal is folded into the file
  const auto size = std::filesystem::file_size(store_path_);
  ASSERT_GT(size, 40000u);
  // For example, a 90000-byte file is cut to 45000 bytes; the cast gives truncate its off_t
  // length.
  ASSERT_EQ(truncate(store_path_.c_str(), static_cast<off_t>(size / 2)), 0);
  const std::string before = Slurp(store_path_);
  SettingsStore::ResetCurrent();
  EXPECT_EQ(SettingsStore::Current(), nullptr);
  const std::string why = SettingsStore::CurrentOpenError();
  // Either wording is accepted for a store cut short.
  EXPECT_TRUE(why.find("malformed") != std::string::npos || why.find("is damaged") != std::string::npos)
      << SettingsStore::CurrentOpenError();
  std::string message;
  EXPECT_TRUE(SettingsStoreUnusable(&message));
  EXPECT_EQ(Slurp(store_path_), before);
}

// The fixture's store is left intact, so no message is produced, a current store exists and the
// open error is the empty string.
TEST_F(DamagedStoreTest, AWholeStoreIsUsed) {
  std::string message;
  EXPECT_FALSE(SettingsStoreUnusable(&message));
  EXPECT_NE(SettingsStore::Current(), nullptr);
  EXPECT_EQ(SettingsStore::CurrentOpenError(), "");
}
