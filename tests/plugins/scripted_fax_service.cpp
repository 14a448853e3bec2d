// A scripted internet fax service for tests: a shared library exporting the service factory.
//
// $TARVIX_FAX_SERVICE_SCRIPT names the script, read at each factory call (job numbers and status
// cursors carry over between accounts until the script's text changes); every call is
// appended to the journal file named by $TARVIX_FAX_SERVICE_JOURNAL, one line each
// ("Connect", "Submit", "Refresh", ...; the PIN is journalled as "PutPin ****").
// Script lines (blank lines and lines starting with # are ignored):
//   factory fail <hr> | factory null        the factory fails or gives no object
//   account <user> <pin>                    an account Connect accepts (result 0)
//   connect_errors <a> <b> <c>              the account's error numbers after a refused Connect
//   submit <result> <a> <b> <c>             Submit's answer and the fax's error numbers
//   recipient_errors <a> <b> <c>            the first recipient's error numbers
//   jobid <id>                              job ids given by Submit, in order (else JOB<n>)
//   status <job> <progress> <final> <current> <total> <remote>
//                                           one status of the job; each Refresh of a list that
//                                           holds the job moves to its next status (the last stays)
//   completion <job> <Y> <M> <D> <h> <m> <s> <duration>
//   hang <operation> <n>                    the n-th call of the operation (0: every call) blocks
//                                           until the account is cancelled (at most 60 s)
//   fail <operation> <hr> <n>               the n-th call (0: every call) answers hr
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <condition_variable>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>
#include <chrono>

#include "internet/faxservice_api.h"

namespace tarvix {

namespace {

// One scripted status of a job. A remote id written as "-" in the script is stored as empty.
struct Status {
  int32_t progress = 0, final_code = 0, current = 0, total = 0;
  std::string remote;
};
struct Completion {
  FaxServiceTime time;
  int32_t duration = 0;
};
// The answer hr given on the n-th call of an operation; n of 0 means every call.
struct Trigger {
  int32_t hr = 0;
  int n = 0;
};

// The parsed script. A negative factory_hr makes the factory fail with that value.
struct Script {
  bool factory_null = false;
  int32_t factory_hr = 0;
  // User name to PIN. A later account line for the same user replaces the earlier PIN.
  std::map<std::string, std::string> accounts;
  FaxServiceErrors connect_errors, fax_errors, recipient_errors;
  int32_t submit_result = 0;
  // Handed out by Submit in order, indexed by g_next_job.
  std::vector<std::string> job_ids;
  std::map<std::string, std::vector<Status>> statuses;
  std::map<std::string, Completion> completions;
  std::map<std::string, std::vector<int>> hangs;
  std::map<std::string, std::vector<Trigger>> fails;
};

std::mutex g_mutex;  // journal, job counter and status cursors
// Per job, how many times a status list holding it has been refreshed since the script last
// changed. It is shared by every account.
std::map<std::string, size_t> g_cursor;
int g_next_job = 0;

// Opens and closes the journal for each line, under g_mutex so lines from different threads never
// mix. Without the variable nothing is written.
void Journal(const std::string& line) {
  std::lock_guard<std::mutex> lock(g_mutex);
  const char* path = getenv("TARVIX_FAX_SERVICE_JOURNAL");
  if (!path) return;
  if (FILE* f = fopen(path, "a")) {
    fprintf(f, "%s\n", line.c_str());
    fclose(f);
  }
}

std::string g_last_script;  // job numbers and cursors start again when the script changes

// Reads the whole script on each call. An unset variable or unreadable file gives an empty Script,
// whose accounts accept no user. Script text that differs from the last load resets every cursor
// and the job counter.
Script LoadScript() {
  Script s;
  const char* path = getenv("TARVIX_FAX_SERVICE_SCRIPT");
  if (!path) return s;
  std::string text;
  {
    std::ifstream file(path);
    std::stringstream all;
    all << file.rdbuf();
    text = all.str();
  }
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    if (text != g_last_script) {
      g_last_script = text;
      g_cursor.clear();
      g_next_job = 0;
    }
  }
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream ls(line);
    std::string word;
    // A blank line fails the extraction and is skipped, as is a line whose first word starts with
    // #. Unknown words are ignored.
    if (!(ls >> word) || word[0] == '#') continue;
    if (word == "factory") {
      std::string how;
      ls >> how;
      // Any word other than "null" is followed by the hr, as in "factory fail -3".
      if (how == "null") s.factory_null = true;
      else ls >> s.factory_hr;
    } else if (word == "account") {
      std::string user, pin;
      ls >> user >> pin;
      s.accounts[user] = pin;
    } else if (word == "connect_errors") {
      ls >> s.connect_errors.a >> s.connect_errors.b >> s.connect_errors.c;
    } else if (word == "submit") {
      ls >> s.submit_result >> s.fax_errors.a >> s.fax_errors.b >> s.fax_errors.c;
    } else if (word == "recipient_errors") {
      ls >> s.recipient_errors.a >> s.recipient_errors.b >> s.recipient_errors.c;
    } else if (word == "jobid") {
      std::string id;
      ls >> id;
      s.job_ids.push_back(id);
    } else if (word == "status") {
      std::string job;
      Status st;
      ls >> job >> st.progress >> st.final_code >> st.current >> st.total >> st.remote;
      // ">>" cannot read an empty word, so "-" stands for no remote id.
      if (st.remote == "-") st.remote.clear();
      s.statuses[job].push_back(st);
    } else if (word == "completion") {
      std::string job;
      Completion c;
      ls >> job >> c.time.year >> c.time.month >> c.time.day >> c.time.hour >> c.time.minute >> c.time.second >>
          c.duration;
      s.completions[job] = c;
    } else if (word == "hang") {
      std::string op;
      int n = 0;
      ls >> op >> n;
      // Repeated hang lines for one operation add more call numbers to it.
      s.hangs[op].push_back(n);
    } else if (word == "fail") {
      std::string op;
      Trigger t;
      ls >> op >> t.hr >> t.n;
      s.fails[op].push_back(t);
    }
  }
  return s;
}

// What the objects of one account share.
struct Core {
  Script script;
  std::mutex mutex;
  std::condition_variable cv;
  bool cancelled = false;
  bool connected = false;
  std::map<std::string, int> calls;
  std::string user, pin;

  // Journals the call, then hangs or fails as the script says. Returns the result word.
  int32_t Enter(const std::string& op, const std::string& args = "") {
    Journal(args.empty() ? op : op + " " + args);
    int n;
    {
      std::lock_guard<std::mutex> lock(mutex);
      if (cancelled) return kFaxServiceCancelled;
      n = ++calls[op];
    }
    auto it = script.hangs.find(op);
    if (it != script.hangs.end()) {
      for (int when : it->second) {
        if (when == 0 || when == n) {
          Journal("hang " + op);
          std::unique_lock<std::mutex> lock(mutex);
          // Returns cancelled even when the 60 s run out without a Cancel.
          cv.wait_for(lock, std::chrono::seconds(60), [&] { return cancelled; });
          Journal("hang ended " + op);
          return kFaxServiceCancelled;
        }
      }
    }
    auto f = script.fails.find(op);
    if (f != script.fails.end()) {
      // The first matching trigger in script order wins.
      for (const Trigger& t : f->second)
        if (t.n == 0 || t.n == n) return t.hr;
    }
    return kFaxServiceOk;
  }
};

class ScriptedStatus : public FaxServiceStatus {
 public:
  ScriptedStatus(std::shared_ptr<Core> core, std::string job) : core_(std::move(core)), job_(std::move(job)) {}
  // Cursor 0 (never refreshed) and 1 both give the first status. A cursor past the end stays on
  // the last: with three statuses and cursor 5, index 2 is used. A job with no statuses gives
  // kProgressUnavailable progress and zeros elsewhere.
  Status Now() const {
    std::lock_guard<std::mutex> lock(g_mutex);
    auto it = core_->script.statuses.find(job_);
    if (it == core_->script.statuses.end() || it->second.empty()) {
      Status none;
      none.progress = kProgressUnavailable;
      return none;
    }
    // operator[] creates a zero cursor for a job not yet refreshed, which is why g_mutex is held.
    size_t at = g_cursor[job_];
    if (at == 0) at = 1;
    return it->second[std::min(at, it->second.size()) - 1];
  }
  // The value is read from Now() before Get calls Enter, so a Refresh made while this call hangs
  // does not change what it reports.
  int32_t Progress(int32_t* out) override { return Get("Progress", out, Now().progress); }
  int32_t FinalResult(int32_t* out) override { return Get("FinalResult", out, Now().final_code); }
  int32_t TotalPages(int32_t* out) override { return Get("TotalPages", out, Now().total); }
  int32_t CurrentPage(int32_t* out) override { return Get("CurrentPage", out, Now().current); }
  int32_t CallDuration(int32_t* out) override {
    // A job without a completion line reports a duration of 0.
    auto it = core_->script.completions.find(job_);
    return Get("CallDuration", out, it == core_->script.completions.end() ? 0 : it->second.duration);
  }
  int32_t CompletionTime(FaxServiceTime* out) override {
    int32_t hr = core_->Enter("CompletionTime");
    auto it = core_->script.completions.find(job_);
    // Without a completion line a value-initialised time is written.
    if (hr == 0) *out = it == core_->script.completions.end() ? FaxServiceTime{} : it->second.time;
    return hr;
  }
  int32_t RemoteStationId(std::string* out) override {
    int32_t hr = core_->Enter("RemoteStationId");
    if (hr == 0) *out = Now().remote;
    return hr;
  }
  int32_t JobId(std::string* out) override {
    int32_t hr = core_->Enter("StatusJobId");
    if (hr == 0) *out = job_;
    return hr;
  }
  const std::string& job() const { return job_; }

 private:
  int32_t Get(const char* op, int32_t* out, int32_t value) {
    int32_t hr = core_->Enter(op);
    if (hr == 0) *out = value;
    return hr;
  }
  std::shared_ptr<Core> core_;
  std::string job_;
};

class ScriptedStatusList : public FaxServiceStatusList {
 public:
  explicit ScriptedStatusList(std::shared_ptr<Core> core) : core_(std::move(core)) {}
  // Zero-based index. An index out of range leaves out untouched but still returns Enter's answer.
  int32_t Item(int index, std::shared_ptr<FaxServiceStatus>* out) override {
    int32_t hr = core_->Enter("Item", std::to_string(index));
    if (hr == 0 && index >= 0 && index < static_cast<int>(items_.size())) *out = items_[index];
    return hr;
  }
  // The list keeps every status it adds, so Refresh can advance their jobs.
  int32_t Add(const std::string& job, std::shared_ptr<FaxServiceStatus>* out) override {
    int32_t hr = core_->Enter("Add", job);
    if (hr != 0) return hr;
    auto st = std::make_shared<ScriptedStatus>(core_, job);
    items_.push_back(st);
    *out = st;
    return hr;
  }
  int32_t Count(int32_t* out) override {
    int32_t hr = core_->Enter("Count");
    if (hr == 0) *out = static_cast<int32_t>(items_.size());
    return hr;
  }
  int32_t Refresh(int32_t* answer) override {
    int32_t hr = core_->Enter("Refresh");
    if (hr != 0) return hr;
    std::lock_guard<std::mutex> lock(g_mutex);
    // Each held status advances its job's cursor by one, so a job added twice moves two steps. The
    // cursor is global, so statuses in other lists and other accounts see the change.
    for (auto& st : items_) ++g_cursor[st->job()];
    *answer = 0;
    return hr;
  }

 private:
  std::shared_ptr<Core> core_;
  std::vector<std::shared_ptr<ScriptedStatus>> items_;
};

// job_ is empty until a successful Submit of the owning fax writes it.
class ScriptedRecipient : public FaxServiceRecipient {
 public:
  ScriptedRecipient(std::shared_ptr<Core> core, std::string job) : job_(std::move(job)), core_(std::move(core)) {}
  int32_t JobId(std::string* out) override {
    int32_t hr = core_->Enter("RecipientJobId");
    if (hr == 0) *out = job_;
    return hr;
  }
  int32_t Errors(FaxServiceErrors* out) override {
    int32_t hr = core_->Enter("RecipientErrors");
    if (hr == 0) *out = core_->script.recipient_errors;
    return hr;
  }
  std::string job_;

 private:
  std::shared_ptr<Core> core_;
};

// Gives back only an object; it has no behaviour of its own.
class ScriptedFile : public FaxServiceFile {};

class ScriptedFax : public FaxServiceFax {
 public:
  explicit ScriptedFax(std::shared_ptr<Core> core) : core_(std::move(core)) {}
  int32_t AddRecipient(const std::string& name, const std::string& number,
                       std::shared_ptr<FaxServiceRecipient>* out) override {
    int32_t hr = core_->Enter("AddRecipient", name + "|" + number);
    // The comma joins both steps under the if, so a recipient is stored and returned only on
    // success.
    if (hr == 0) recipients_.push_back(std::make_shared<ScriptedRecipient>(core_, "")), *out = recipients_.back();
    return hr;
  }
  // One-based index, unlike the status list's Item.
  int32_t Recipient(int index, std::shared_ptr<FaxServiceRecipient>* out) override {
    int32_t hr = core_->Enter("Recipient", std::to_string(index));
    if (hr == 0 && index >= 1 && index <= static_cast<int>(recipients_.size())) *out = recipients_[index - 1];
    return hr;
  }
  int32_t AddFile(const std::string& path, int32_t kind, std::shared_ptr<FaxServiceFile>* out) override {
    int32_t hr = core_->Enter("AddFile", path + " " + std::to_string(kind));
    if (hr == 0) *out = std::make_shared<ScriptedFile>();
    return hr;
  }
  int32_t PutScheduleTime(const FaxServiceTime&) override { return core_->Enter("PutScheduleTime"); }
  int32_t PutResolution(int32_t r) override { return core_->Enter("PutResolution", std::to_string(r)); }
  int32_t PutStationId(const std::string& id) override { return core_->Enter("PutStationId", id); }
  int32_t PutOption(int32_t v) override { return core_->Enter("PutOption", std::to_string(v)); }
  // Enter runs first, so the call is journalled and may hang or fail even when not connected. A
  // disconnected account gets kFaxServiceFailed with result untouched.
  int32_t Submit(int32_t* result) override {
    int32_t hr = core_->Enter("Submit");
    if (hr != 0) return hr;
    {
      std::lock_guard<std::mutex> lock(core_->mutex);
      if (!core_->connected) return kFaxServiceFailed;
    }
    *result = core_->script.submit_result;
    if (*result == 0 && !recipients_.empty()) {
      std::lock_guard<std::mutex> lock(g_mutex);
      const int n = g_next_job++;
      // The n-th successful submission takes the script's n-th jobid, or "JOB" plus n + 1 past
      // them. With jobids A and B, the third submission gets JOB3. Only the first recipient is
      // given the id.
      recipients_[0]->job_ = n < static_cast<int>(core_->script.job_ids.size()) ? core_->script.job_ids[n]
                                                                                 : "JOB" + std::to_string(n + 1);
    }
    return hr;
  }
  int32_t Errors(FaxServiceErrors* out) override {
    int32_t hr = core_->Enter("FaxErrors");
    if (hr == 0) *out = core_->script.fax_errors;
    return hr;
  }

 private:
  std::shared_ptr<Core> core_;
  std::vector<std::shared_ptr<ScriptedRecipient>> recipients_;
};

class ScriptedAccount : public FaxServiceAccount {
 public:
  // Each account builds its own Core around the script.
  explicit ScriptedAccount(Script script) : core_(std::make_shared<Core>()) { core_->script = std::move(script); }
  ~ScriptedAccount() override { Journal("Released"); }
  int32_t PutUserName(const std::string& name) override {
    // The name is kept before Enter, so it is stored even when the call fails or is cancelled.
    core_->user = name;
    return core_->Enter("PutUserName", name);
  }
  int32_t PutPin(const std::string& pin) override {
    core_->pin = pin;
    return core_->Enter("PutPin", "****");
  }
  int32_t PutServerAddress(const std::string& a) override { return core_->Enter("PutServerAddress", a); }
  int32_t PutPort(int32_t port) override { return core_->Enter("PutPort", std::to_string(port)); }
  int32_t PutSecureTransport(int32_t on) override { return core_->Enter("PutSecureTransport", std::to_string(on)); }
  int32_t PutOptions(int32_t a, int32_t b) override {
    return core_->Enter("PutOptions", std::to_string(a) + " " + std::to_string(b));
  }
  int32_t PutTimeout(int32_t s) override { return core_->Enter("PutTimeout", std::to_string(s)); }
  int32_t PutSubmitTimeout(int32_t s) override { return core_->Enter("PutSubmitTimeout", std::to_string(s)); }
  int32_t PutDialingRules(const std::string& c, const std::string& a, const std::string& i,
                          const std::string& l) override {
    return core_->Enter("PutDialingRules", c + "|" + a + "|" + i + "|" + l);
  }
  // Connected only when the stored user is a scripted account with the same PIN; result is 0 on a
  // match and 1 otherwise. A non-zero hr leaves connected as it was.
  int32_t Connect(int32_t* result) override {
    int32_t hr = core_->Enter("Connect");
    if (hr != 0) return hr;
    auto it = core_->script.accounts.find(core_->user);
    const bool ok = it != core_->script.accounts.end() && it->second == core_->pin;
    std::lock_guard<std::mutex> lock(core_->mutex);
    core_->connected = ok;
    *result = ok ? 0 : 1;
    return hr;
  }
  int32_t Disconnect() override {
    int32_t hr = core_->Enter("Disconnect");
    // connected is cleared whatever Enter answered.
    std::lock_guard<std::mutex> lock(core_->mutex);
    core_->connected = false;
    return hr;
  }
  int32_t Errors(FaxServiceErrors* out) override {
    int32_t hr = core_->Enter("AccountErrors");
    if (hr == 0) *out = core_->script.connect_errors;
    return hr;
  }
  int32_t CreateNewFax(std::shared_ptr<FaxServiceFax>* out) override {
    int32_t hr = core_->Enter("CreateNewFax");
    if (hr == 0) *out = std::make_shared<ScriptedFax>(core_);
    return hr;
  }
  int32_t NewStatusList(std::shared_ptr<FaxServiceStatusList>* out) override {
    int32_t hr = core_->Enter("NewStatusList");
    if (hr == 0) *out = std::make_shared<ScriptedStatusList>(core_);
    return hr;
  }
  // Does not pass through Enter, so it never hangs or fails. It wakes every hanging call, and
  // every later call on any object of this account returns cancelled; nothing clears the flag.
  void Cancel() override {
    Journal("Cancel");
    std::lock_guard<std::mutex> lock(core_->mutex);
    core_->cancelled = true;
    core_->cv.notify_all();
  }

 private:
  std::shared_ptr<Core> core_;
};

}  // namespace

// A wrong version is refused before the script is read or anything is journalled. "Create" is
// journalled even when the factory then fails. Only a negative factory hr is returned; "factory
// null" reports success with out left null.
extern "C" __attribute__((visibility("default"))) int32_t TarvixFaxServiceCreate(uint32_t version,
                                                                                FaxServiceAccount** out) {
  *out = nullptr;
  if (version != kFaxServiceApiVersion) return kFaxServiceClassNotRegistered;
  Script script = LoadScript();
  Journal("Create");
  if (script.factory_hr < 0) return script.factory_hr;
  if (script.factory_null) return kFaxServiceOk;
  *out = new ScriptedAccount(std::move(script));
  return kFaxServiceOk;
}

}  // namespace tarvix
