// Settings store: the machine's settings database that stands in for the registry.
//
// One SQLite file holds every value as text under a key path and a value name:
//   table registry(key TEXT, name TEXT, data TEXT, PRIMARY KEY(key, name))
// The file is $QUENLOW_REGISTRY when set, else $XDG_CONFIG_HOME/quenlow/registry.db
// (~/.config/quenlow/registry.db). It is created with mode 0600, runs in WAL mode with a
// busy timeout, and is shared by brel, Daskin and brelset.
//
//   SettingsStore* store = SettingsStore::Current();   // opened on first use, may be null
//   store->Get(key, name, &text) / Set / DeleteValue / DeleteKey
//   store->Update(key, name, fn, &result)   // read-modify-write in one immediate transaction
//
// Keys are full paths with backslashes, root included, e.g.
//   "HKEY_LOCAL_MACHINE\\Software\\Quenlow\\Applications\\brel\\Configure".
// All calls are safe from any thread; none throws.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

struct sqlite3;

namespace tarvix {

class SettingsStore {
 public:
  // Opens (creating when missing) the store at path. Null on failure; *error gets why.
  static std::unique_ptr<SettingsStore> Open(const std::string& path, std::string* error = nullptr);

  // The path the programs use: $QUENLOW_REGISTRY, else the XDG config location.
  static std::string DefaultPath();

  // The process's store, opened at DefaultPath() on first use; null when it cannot be opened.
  static SettingsStore* Current();
  // Why the last Current() could not open the store ("" when it could): a file that is not
  // a store, or one that fails SQLite's quick check, is reported as damaged and left as it is.
  static std::string CurrentOpenError();
  // Closes the process's store; the next Current() opens DefaultPath() again (tests that
  // point $QUENLOW_REGISTRY somewhere else call this).
  static void ResetCurrent();

  ~SettingsStore();
  SettingsStore(const SettingsStore&) = delete;
  SettingsStore& operator=(const SettingsStore&) = delete;

  const std::string& path() const { return path_; }

  // True and the stored text when the value exists.
  bool Get(const std::string& key, const std::string& name, std::string* data);
  bool Set(const std::string& key, const std::string& name, const std::string& data);
  // Removes one value; true also when it did not exist.
  bool DeleteValue(const std::string& key, const std::string& name);
  // Removes every value of the key and of the keys below it.
  bool DeleteKey(const std::string& key);
  // True when the key or a key below it holds a value.
  bool KeyExists(const std::string& key);

  // Reads the value (present=false when missing), asks step for the text to store and
  // stores it, all in one BEGIN IMMEDIATE transaction, so that two processes updating the
  // same value never both see the same old text. step returns false to store nothing.
  using UpdateStep = std::function<bool(bool present, const std::string& old_data, std::string* new_data)>;
  bool Update(const std::string& key, const std::string& name, const UpdateStep& step);

 private:
  SettingsStore(sqlite3* db, std::string path) : db_(db), path_(std::move(path)) {}
  bool Exec(const char* sql);
  bool QuickCheck();  // SQLite's quick check; check_error_ gets its first line
  bool GetLocked(const std::string& key, const std::string& name, std::string* data, bool* ok);
  bool SetLocked(const std::string& key, const std::string& name, const std::string& data);

  sqlite3* db_;
  std::string check_error_;
  std::string path_;
};

}  // namespace tarvix
