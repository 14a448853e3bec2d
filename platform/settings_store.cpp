#include "platform/settings_store.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>

#include "platform/owned_fd.h"

namespace tarvix {

namespace {

constexpr int kBusyTimeoutMs = 15000;

// Creates every missing folder of dir (mode 0700 for new ones).
bool MakeFolders(const std::string& dir) {
  if (dir.empty()) return true;
  std::string part;
  size_t pos = 0;
  while (pos != std::string::npos) {
    pos = dir.find('/', pos + 1);
    part = dir.substr(0, pos);
    if (part.empty()) continue;
    if (mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return false;
  }
  struct stat st;
  return stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Opens the file (creating it with mode 0600 when create is set) and sets mode 0600 when it
// grants more. A missing file that is not to be created is fine.
bool KeepPrivate(const std::string& path, bool create) {
  // Never through a symbolic link: one planted in the store's place would hand the
  // passwords to whoever made it.
  OwnedFd fd(open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | (create ? O_CREAT : 0), 0600));
  if (!fd) return !create && errno == ENOENT;
  struct stat st;
  if (fstat(fd.get(), &st) != 0) return false;
  if (!S_ISREG(st.st_mode)) {
    errno = EINVAL;
    return false;
  }
  return (st.st_mode & 07777 & ~static_cast<mode_t>(0600)) == 0 || fchmod(fd.get(), 0600) == 0;
}

struct Statement {
  sqlite3_stmt* stmt = nullptr;
  ~Statement() { sqlite3_finalize(stmt); }
};

class DbLock {
 public:
  explicit DbLock(sqlite3* db) : m_(sqlite3_db_mutex(db)) { sqlite3_mutex_enter(m_); }
  ~DbLock() { sqlite3_mutex_leave(m_); }

 private:
  sqlite3_mutex* m_;
};

std::atomic<SettingsStore*> g_current{nullptr};
std::mutex g_open_error_mutex;
std::string g_open_error;

}  // namespace

std::string SettingsStore::DefaultPath() {
  const char* explicit_path = getenv("QUENLOW_REGISTRY");
  if (explicit_path && *explicit_path) return explicit_path;
  std::string base;
  const char* xdg = getenv("XDG_CONFIG_HOME");
  if (xdg && *xdg == '/') {
    base = xdg;
  } else {
    // Without a home there is no place of this user's own: no store rather than a
    // shared folder such as /tmp, where another user could have made the file first.
    const char* home = getenv("HOME");
    if (!home || *home != '/') return {};
    base = std::string(home) + "/.config";
  }
  return base + "/quenlow/registry.db";
}

std::unique_ptr<SettingsStore> SettingsStore::Open(const std::string& path, std::string* error) {
  auto fail = [&](const std::string& why) {
    if (error) *error = why;
    return std::unique_ptr<SettingsStore>();
  };
  if (path.empty()) return fail(kNoStorePathText);
  size_t slash = path.rfind('/');
  if (slash != std::string::npos && slash > 0 && !MakeFolders(path.substr(0, slash)))
    return fail("cannot create the folder of " + path + ": " + strerror(errno));

  // Create the file ourselves so that it never exists with a wider mode than 0600, and take
  // away what an existing one (or its journal files) grants beyond that.
  if (!KeepPrivate(path, true)) return fail("cannot make " + path + " private: " + strerror(errno));
  for (const char* journal : {"-wal", "-shm", "-journal"})
    if (!KeepPrivate(path + journal, false))
      return fail("cannot make " + path + journal + " private: " + strerror(errno));

  sqlite3* db = nullptr;
  int rc = sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_FULLMUTEX | SQLITE_OPEN_NOFOLLOW,
                           nullptr);
  if (rc != SQLITE_OK) {
    std::string why = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
    sqlite3_close(db);
    return fail("cannot open " + path + ": " + why);
  }
  sqlite3_busy_timeout(db, kBusyTimeoutMs);
  std::unique_ptr<SettingsStore> store(new SettingsStore(db, path));
  // In WAL mode a commit needs no disk sync of its own: the file stays whole through a
  // crash of the machine (not of a program), which may only take back the last commits, a
  // setting saved or a number drawn moments before. The counters are made for that: every
  // number drawn is checked against the files and queues that use it. A send of e-mail no
  // longer waits for the disk at each of the numbers it draws.
  if (!store->Exec("PRAGMA journal_mode=WAL") || !store->Exec("PRAGMA synchronous=NORMAL") ||
      !store->Exec("CREATE TABLE IF NOT EXISTS registry(key TEXT NOT NULL, name TEXT NOT NULL, "
                   "data TEXT NOT NULL, PRIMARY KEY(key, name))"))
    return fail("cannot prepare " + path + ": " + sqlite3_errmsg(db));
  // A damaged file is reported, never repaired or written over: the user decides.
  if (!store->QuickCheck()) return fail(path + " is damaged (" + store->check_error_ + ")");
  return store;
}

SettingsStore* SettingsStore::Current() {
  SettingsStore* s = g_current.load(std::memory_order_acquire);
  if (s) return s;
  std::string why;
  std::unique_ptr<SettingsStore> opened = Open(DefaultPath(), &why);
  if (!opened) {
    std::lock_guard<std::mutex> lock(g_open_error_mutex);
    g_open_error = why;
    return nullptr;
  }
  {
    std::lock_guard<std::mutex> lock(g_open_error_mutex);
    g_open_error.clear();
  }
  SettingsStore* expected = nullptr;
  if (g_current.compare_exchange_strong(expected, opened.get(), std::memory_order_acq_rel))
    return opened.release();
  return expected;  // another thread won; ours closes here
}

std::string SettingsStore::CurrentOpenError() {
  std::lock_guard<std::mutex> lock(g_open_error_mutex);
  return g_open_error;
}

bool SettingsStore::QuickCheck() {
  sqlite3_stmt* st = nullptr;
  if (sqlite3_prepare_v2(db_, "PRAGMA quick_check(1)", -1, &st, nullptr) != SQLITE_OK) {
    check_error_ = sqlite3_errmsg(db_);
    return false;
  }
  int rc = sqlite3_step(st);
  const unsigned char* text = rc == SQLITE_ROW ? sqlite3_column_text(st, 0) : nullptr;
  check_error_ = text ? reinterpret_cast<const char*>(text) : sqlite3_errmsg(db_);
  sqlite3_finalize(st);
  return check_error_ == "ok";
}

void SettingsStore::ResetCurrent() {
  delete g_current.exchange(nullptr, std::memory_order_acq_rel);
}

SettingsStore::~SettingsStore() {
  sqlite3_close(db_);
}

bool SettingsStore::Exec(const char* sql) {
  // Some statements meet a lock without the busy handler's wait: setting the journal mode
  // while another process opens or writes the file answers "database is locked" at once.
  // They are tried again after a pause, up to the busy handler's own limit, so that a
  // program opening the store beside a busy one does not find it missing.
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(kBusyTimeoutMs);
  for (;;) {
    int rc = sqlite3_exec(db_, sql, nullptr, nullptr, nullptr);
    if (rc == SQLITE_OK) return true;
    if ((rc & 0xff) != SQLITE_BUSY && (rc & 0xff) != SQLITE_LOCKED) return false;
    if (std::chrono::steady_clock::now() >= until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

bool SettingsStore::GetLocked(const std::string& key, const std::string& name, std::string* data, bool* ok) {
  *ok = false;
  Statement st;
  if (sqlite3_prepare_v2(db_, "SELECT data FROM registry WHERE key=?1 AND name=?2", -1, &st.stmt, nullptr) !=
      SQLITE_OK)
    return false;
  sqlite3_bind_text(st.stmt, 1, key.data(), static_cast<int>(key.size()), SQLITE_TRANSIENT);
  sqlite3_bind_text(st.stmt, 2, name.data(), static_cast<int>(name.size()), SQLITE_TRANSIENT);
  int rc = sqlite3_step(st.stmt);
  if (rc == SQLITE_DONE) {
    *ok = true;
    return false;
  }
  if (rc != SQLITE_ROW) return false;
  *ok = true;
  const unsigned char* text = sqlite3_column_text(st.stmt, 0);
  int len = sqlite3_column_bytes(st.stmt, 0);
  if (data) data->assign(text ? reinterpret_cast<const char*>(text) : "", text ? len : 0);
  return true;
}

bool SettingsStore::SetLocked(const std::string& key, const std::string& name, const std::string& data) {
  Statement st;
  if (sqlite3_prepare_v2(db_,
                         "INSERT INTO registry(key, name, data) VALUES(?1, ?2, ?3) "
                         "ON CONFLICT(key, name) DO UPDATE SET data=excluded.data",
                         -1, &st.stmt, nullptr) != SQLITE_OK)
    return false;
  sqlite3_bind_text(st.stmt, 1, key.data(), static_cast<int>(key.size()), SQLITE_TRANSIENT);
  sqlite3_bind_text(st.stmt, 2, name.data(), static_cast<int>(name.size()), SQLITE_TRANSIENT);
  sqlite3_bind_text(st.stmt, 3, data.data(), static_cast<int>(data.size()), SQLITE_TRANSIENT);
  return sqlite3_step(st.stmt) == SQLITE_DONE;
}

bool SettingsStore::Get(const std::string& key, const std::string& name, std::string* data) {
  DbLock lock(db_);
  bool ok;
  return GetLocked(key, name, data, &ok);
}

bool SettingsStore::Set(const std::string& key, const std::string& name, const std::string& data) {
  DbLock lock(db_);
  return SetLocked(key, name, data);
}

bool SettingsStore::DeleteValue(const std::string& key, const std::string& name) {
  DbLock lock(db_);
  Statement st;
  if (sqlite3_prepare_v2(db_, "DELETE FROM registry WHERE key=?1 AND name=?2", -1, &st.stmt, nullptr) !=
      SQLITE_OK)
    return false;
  sqlite3_bind_text(st.stmt, 1, key.data(), static_cast<int>(key.size()), SQLITE_TRANSIENT);
  sqlite3_bind_text(st.stmt, 2, name.data(), static_cast<int>(name.size()), SQLITE_TRANSIENT);
  return sqlite3_step(st.stmt) == SQLITE_DONE;
}

bool SettingsStore::DeleteKey(const std::string& key) {
  DbLock lock(db_);
  Statement st;
  // substr() rather than LIKE: key paths are full of backslashes and may hold '%' or '_'.
  if (sqlite3_prepare_v2(db_,
                         "DELETE FROM registry WHERE key=?1 OR "
                         "(length(key) > length(?1) AND substr(key, 1, length(?1) + 1) = ?1 || '\\')",
                         -1, &st.stmt, nullptr) != SQLITE_OK)
    return false;
  sqlite3_bind_text(st.stmt, 1, key.data(), static_cast<int>(key.size()), SQLITE_TRANSIENT);
  return sqlite3_step(st.stmt) == SQLITE_DONE;
}

bool SettingsStore::KeyExists(const std::string& key) {
  DbLock lock(db_);
  Statement st;
  if (sqlite3_prepare_v2(db_,
                         "SELECT 1 FROM registry WHERE key=?1 OR "
                         "(length(key) > length(?1) AND substr(key, 1, length(?1) + 1) = ?1 || '\\') LIMIT 1",
                         -1, &st.stmt, nullptr) != SQLITE_OK)
    return false;
  sqlite3_bind_text(st.stmt, 1, key.data(), static_cast<int>(key.size()), SQLITE_TRANSIENT);
  return sqlite3_step(st.stmt) == SQLITE_ROW;
}

bool SettingsStore::Update(const std::string& key, const std::string& name, const UpdateStep& step) {
  // The connection's own mutex keeps other threads of this process out of the transaction;
  // BEGIN IMMEDIATE keeps other processes out (they wait in the busy handler).
  DbLock lock(db_);
  if (!Exec("BEGIN IMMEDIATE")) return false;
  std::string old_data, new_data;
  bool ok = false;
  bool present = GetLocked(key, name, &old_data, &ok);
  if (!ok) {
    Exec("ROLLBACK");
    return false;
  }
  if (!step(present, old_data, &new_data)) {
    Exec("ROLLBACK");
    return false;
  }
  if (!SetLocked(key, name, new_data) || !Exec("COMMIT")) {
    Exec("ROLLBACK");
    return false;
  }
  return true;
}

}  // namespace tarvix
