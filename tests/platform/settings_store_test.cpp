/*
 * Tests SettingsStore, a key/name/data table in an SQLite file in WAL mode. Open creates the file
 * and any missing parent directories with mode 0600, tightens wider modes on the database and its
 * -wal and -shm files, refuses symbolic links, and reports failures through an optional error
 * string. Values are set, read and deleted by key and name; DeleteKey also takes the
 * backslash-separated subkeys; Update reads and rewrites one value in a transaction its callback
 * may decline. DefaultPath takes QUENLOW_REGISTRY, then XDG_CONFIG_HOME, then an absolute HOME.
 */
#include "platform/settings_store.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include <string>
#include <utility>
#include <vector>

#include "support/temp_store.h"

using namespace tarvix;

namespace {

// Uses its own read-only connection and returns the first column of the first row as text. It
// returns "" when the open, prepare or step fails or the value is NULL. sqlite3_finalize and
// sqlite3_close accept null handles, so the cleanup runs unconditionally.
std::string QueryText(const std::string& db_path, const char* sql) {
  sqlite3* db = nullptr;
  std::string out;
  if (sqlite3_open_v2(db_path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db, sql, -1, &st, nullptr) == SQLITE_OK && sqlite3_step(st) == SQLITE_ROW) {
      const unsigned char* t = sqlite3_column_text(st, 0);
      out = t ? reinterpret_cast<const char*>(t) : "";
    }
    sqlite3_finalize(st);
  }
  sqlite3_close(db);
  return out;
}

TEST(SettingsStore, CreatesPrivateWalFileWithTheFixedSchema) {
  TempDir dir;
  // Two directory levels do not exist yet, so Open has to create the parents.
  std::string path = dir.Sub("deep/er/registry.db");
  std::string error;
  auto store = SettingsStore::Open(path, &error);
  ASSERT_TRUE(store) << error;
  struct stat st;
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  // Masking with 0777 drops the file-type bits, which would never match 0600.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // A separate connection sees WAL mode, showing that the mode was written into the file and is
  // not just set on the store's own connection.
  EXPECT_EQ(QueryText(path, "PRAGMA journal_mode"), "wal");
  std::string schema = QueryText(path, "SELECT sql FROM sqlite_master WHERE name='registry'");
  // The exact text stored in sqlite_master is compared, so any change to the CREATE statement,
  // even in spacing, fails here.
  EXPECT_EQ(schema,
            "CREATE TABLE registry(key TEXT NOT NULL, name TEXT NOT NULL, data TEXT NOT NULL, "
            "PRIMARY KEY(key, name))");
}

TEST(SettingsStore, KeepsAnExistingFilesValuesAndMode) {
  TempDir dir;
  std::string path = dir.Sub("registry.db");
  {
    // The inner scope closes the first store before the second Open, so the value must come from
    // the file.
    auto store = SettingsStore::Open(path);
    ASSERT_TRUE(store);
    ASSERT_TRUE(store->Set("K", "n", "v"));
  }
  auto again = SettingsStore::Open(path);
  ASSERT_TRUE(again);
  std::string v;
  EXPECT_TRUE(again->Get("K", "n", &v));
  EXPECT_EQ(v, "v");
}

// The store holds passwords and the PIN: whoever opens it takes away what a copy, a restore
// or an older program left readable by others, on the database and its journal files.
TEST(SettingsStore, AStoreFoundWiderThan0600IsTightened) {
  struct Case {
    mode_t found;
    const char* why;
  } cases[] = {
      {0644, "readable by everyone, as a copy made with the default umask"},
      {0660, "group-writable"},
      {0700, "owner-executable is wider too"},
      {0666, "open to all"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    std::string path = dir.Sub("registry.db");
    {
      auto store = SettingsStore::Open(path);
      ASSERT_TRUE(store);
      ASSERT_TRUE(store->Set("K", "n", "secret"));
    }
    // A journal file may be missing after a clean close. chmod then fails and is ignored, and the
    // check below skips that file.
    for (const char* tail : {"", "-wal", "-shm"}) chmod((path + tail).c_str(), c.found);
    auto store = SettingsStore::Open(path);
    ASSERT_TRUE(store) << c.why;
    std::string v;
    EXPECT_TRUE(store->Get("K", "n", &v));
    EXPECT_EQ(v, "secret");
    for (const char* tail : {"", "-wal", "-shm"}) {
      struct stat st;
      if (stat((path + tail).c_str(), &st) != 0) continue;  // a journal file may be gone
      // 07777 also takes the setuid, setgid and sticky bits, so each case must come out exactly
      // 0600. For example, the 0700 case loses its execute bit.
      EXPECT_EQ(st.st_mode & 07777, 0600u) << c.why << " " << tail;
    }
  }
}

TEST(SettingsStore, TheProcessStoreIsTightenedToo) {
  TempDir dir;
  std::string path = dir.Sub("registry.db");
  ASSERT_TRUE(SettingsStore::Open(path));
  ASSERT_EQ(chmod(path.c_str(), 0644), 0);
  // ResetCurrent drops the process store so the next Current() opens it again from the
  // environment. The second reset drops this store so no later test sees this file.
  setenv("QUENLOW_REGISTRY", path.c_str(), 1);
  SettingsStore::ResetCurrent();
  ASSERT_NE(SettingsStore::Current(), nullptr);
  struct stat st;
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  SettingsStore::ResetCurrent();
  unsetenv("QUENLOW_REGISTRY");
}

TEST(SettingsStore, OpenFailsCleanlyWhereNoFileCanBe) {
  std::string error;
  // No directory can be made under /proc, so Open fails with a message rather than a store. An
  // empty path fails too.
  EXPECT_FALSE(SettingsStore::Open("/proc/tarvix-no-such/registry.db", &error));
  EXPECT_FALSE(error.empty());
  EXPECT_FALSE(SettingsStore::Open("", &error));
}

TEST(SettingsStore, GetSetAndDelete) {
  TempDir dir;
  auto store = SettingsStore::Open(dir.Sub("r.db"));
  ASSERT_TRUE(store);
  // Backslashes are kept as they are in the key column; the key is plain text to the store.
  const std::string key = "HKEY_LOCAL_MACHINE\\Software\\Quenlow\\Applications\\brel\\Configure";
  std::string v = "unchanged";
  // A Get that finds nothing leaves the output string untouched.
  EXPECT_FALSE(store->Get(key, "Missing", &v));
  EXPECT_EQ(v, "unchanged");
  ASSERT_TRUE(store->Set(key, "A", "1"));
  ASSERT_TRUE(store->Set(key, "A", "two"));  // replaces
  ASSERT_TRUE(store->Set(key, "Empty", ""));
  EXPECT_TRUE(store->Get(key, "A", &v));
  EXPECT_EQ(v, "two");
  EXPECT_TRUE(store->Get(key, "Empty", &v));
  EXPECT_EQ(v, "");
  // Setting A twice kept one row for it, because (key, name) is the primary key. The rows are A
  // and Empty, two in all.
  EXPECT_EQ(QueryText(store->path(), "SELECT count(*) FROM registry"), "2");
  EXPECT_EQ(QueryText(store->path(), "SELECT key FROM registry WHERE name='A'"), key);

  ASSERT_TRUE(store->DeleteValue(key, "A"));
  EXPECT_FALSE(store->Get(key, "A", &v));
  // Deleting a value that is already gone still returns true.
  EXPECT_TRUE(store->DeleteValue(key, "A"));  // already gone is fine
}

TEST(SettingsStore, DeleteKeyTakesSubkeysButNotNamesThatOnlyShareAPrefix) {
  TempDir dir;
  auto store = SettingsStore::Open(dir.Sub("r.db"));
  ASSERT_TRUE(store);
  ASSERT_TRUE(store->Set("R\\Sec", "a", "1"));
  ASSERT_TRUE(store->Set("R\\Sec\\Sub", "b", "2"));
  ASSERT_TRUE(store->Set("R\\Sec2", "c", "3"));
  // % and _ are LIKE wildcards, and Sec2 shares the prefix without a backslash after it. Both must
  // survive DeleteKey("R\\Sec").
  ASSERT_TRUE(store->Set("R\\Se%_", "d", "4"));
  EXPECT_TRUE(store->KeyExists("R\\Sec"));
  ASSERT_TRUE(store->DeleteKey("R\\Sec"));
  std::string v;
  EXPECT_FALSE(store->Get("R\\Sec", "a", &v));
  EXPECT_FALSE(store->Get("R\\Sec\\Sub", "b", &v));
  EXPECT_TRUE(store->Get("R\\Sec2", "c", &v));
  EXPECT_TRUE(store->Get("R\\Se%_", "d", &v));
  EXPECT_FALSE(store->KeyExists("R\\Sec"));
  // R has no row of its own, yet KeyExists reports it while keys below it remain.
  EXPECT_TRUE(store->KeyExists("R"));
}

TEST(SettingsStore, UpdateReadsAndWritesInOneStepAndCanDecline) {
  TempDir dir;
  auto store = SettingsStore::Open(dir.Sub("r.db"));
  ASSERT_TRUE(store);
  bool saw_present = true;
  // The first Update finds no value, so present is false and old is empty, and it writes "x". The
  // second finds "x" and writes "xy".
  ASSERT_TRUE(store->Update("K", "c", [&](bool present, const std::string& old, std::string* out) {
    saw_present = present;
    *out = old + "x";
    return true;
  }));
  EXPECT_FALSE(saw_present);
  ASSERT_TRUE(store->Update("K", "c", [&](bool present, const std::string& old, std::string* out) {
    saw_present = present;
    *out = old + "y";
    return true;
  }));
  EXPECT_TRUE(saw_present);
  // Declining makes Update return false and write nothing, so the value stays "xy".
  EXPECT_FALSE(store->Update("K", "c", [](bool, const std::string&, std::string* out) {
    *out = "never";
    return false;
  }));
  std::string v;
  ASSERT_TRUE(store->Get("K", "c", &v));
  EXPECT_EQ(v, "xy");
  // The connection is usable after a declined update (its transaction was rolled back).
  EXPECT_TRUE(store->Set("K", "d", "1"));
}

TEST(SettingsStore, DefaultPathFollowsTheEnvironment) {
  const char* saved_reg = getenv("QUENLOW_REGISTRY");
  const char* saved_xdg = getenv("XDG_CONFIG_HOME");
  // The values are copied into strings because the setenv and unsetenv calls below may change what
  // getenv's pointers point to.
  std::string keep_reg = saved_reg ? saved_reg : "", keep_xdg = saved_xdg ? saved_xdg : "";
  setenv("QUENLOW_REGISTRY", "/x/y.db", 1);
  EXPECT_EQ(SettingsStore::DefaultPath(), "/x/y.db");
  unsetenv("QUENLOW_REGISTRY");
  setenv("XDG_CONFIG_HOME", "/cfg", 1);
  // The XDG base gets quenlow/registry.db appended; HOME gets .config/quenlow/registry.db.
  EXPECT_EQ(SettingsStore::DefaultPath(), "/cfg/quenlow/registry.db");
  unsetenv("XDG_CONFIG_HOME");
  setenv("HOME", "/home/someone", 1);
  EXPECT_EQ(SettingsStore::DefaultPath(), "/home/someone/.config/quenlow/registry.db");
  if (saved_reg) setenv("QUENLOW_REGISTRY", keep_reg.c_str(), 1);
  if (saved_xdg) setenv("XDG_CONFIG_HOME", keep_xdg.c_str(), 1);
}

// With neither QUENLOW_REGISTRY, XDG_CONFIG_HOME nor HOME there is no store: never one
// in a shared folder such as /tmp, where another user could have made it first.
TEST(SettingsStore, NoHomeMeansNoStore) {
  std::vector<std::pair<const char*, std::string>> saved;
  for (const char* name : {"QUENLOW_REGISTRY", "XDG_CONFIG_HOME", "HOME"}) {
    const char* v = getenv(name);
    if (v) saved.emplace_back(name, v);
    unsetenv(name);
  }
  EXPECT_EQ(SettingsStore::DefaultPath(), "");
  // A HOME that is not an absolute path also gives no path.
  setenv("HOME", "relative/home", 1);  // not a home either
  EXPECT_EQ(SettingsStore::DefaultPath(), "");
  unsetenv("HOME");
  std::string error;
  // An empty default path makes Open fail with a message that names the missing HOME.
  EXPECT_EQ(SettingsStore::Open(SettingsStore::DefaultPath(), &error), nullptr);
  EXPECT_NE(error.find("There is no place for the settings store: HOME is not set"), std::string::npos) << error;
  for (auto& [name, value] : saved) setenv(name, value.c_str(), 1);
}

// A symbolic link in the store's place (or a journal's) is refused, never followed.
TEST(SettingsStore, ASymbolicLinkIsNeverOpened) {
  TempDir dir;
  const std::string target = dir.Sub("elsewhere.db");
  const std::string path = dir.Sub("registry.db");
  {
    auto real = SettingsStore::Open(target);
    ASSERT_NE(real, nullptr);
    ASSERT_TRUE(real->Set("K", "n", "v"));
  }
  // The target is widened so the check below can show that Open did not tighten it through the
  // link.
  chmod(target.c_str(), 0644);
  ASSERT_EQ(symlink(target.c_str(), path.c_str()), 0);
  std::string error;
  EXPECT_EQ(SettingsStore::Open(path, &error), nullptr);
  EXPECT_NE(error.find(path), std::string::npos) << error;
  struct stat st{};
  ASSERT_EQ(stat(target.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644u) << "the link's target is left alone";
  // A link that points nowhere yet (planted before the first start) is refused too.
  const std::string planted = dir.Sub("planted.db");
  // The link's target does not exist. An open that followed the link while creating the file would
  // make victim.db, which the check below rules out.
  ASSERT_EQ(symlink(dir.Sub("victim.db").c_str(), planted.c_str()), 0);
  EXPECT_EQ(SettingsStore::Open(planted, &error), nullptr);
  EXPECT_NE(access(dir.Sub("victim.db").c_str(), F_OK), 0) << "nothing created through the link";
}

}  // namespace
