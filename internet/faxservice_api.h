// The internet fax service's client interface, and the one C factory a service library exports.
//
// The service is an outside component. Its client is reached only through the abstract
// classes below; a shared library that implements them exports one function,
//
//   extern "C" int32_t TarvixFaxServiceCreate(uint32_t version, FaxServiceAccount** out);
//
// which answers kFaxServiceOk and a new account object for kFaxServiceApiVersion, or a failed
// result. Every operation answers a result word: 0 (kFaxServiceOk) or a negative failure code,
// the counterpart of a failed call of the component ("a thrown error"); out-values are only
// meaningful on 0. Objects are owned by shared_ptr and may be used from the poll thread while
// the engine thread holds them too; an implementation makes its objects thread-safe.
//
// Cancel() on the account ends every call of that account that is blocked inside the service
// (it then answers kFaxServiceCancelled) and makes later calls answer it at once; it is how a
// status poll that overran its time is ended. The library stays loaded for the whole run, so an
// abandoned call may still return into it safely.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace tarvix {

inline constexpr uint32_t kFaxServiceApiVersion = 1;
inline constexpr const char* kFaxServiceFactorySymbol = "TarvixFaxServiceCreate";

inline constexpr int32_t kFaxServiceOk = 0;
inline constexpr int32_t kFaxServiceFailed = static_cast<int32_t>(0x80004005u);       // generic failure
inline constexpr int32_t kFaxServiceClassNotRegistered = static_cast<int32_t>(0x80040154u);
inline constexpr int32_t kFaxServiceCancelled = static_cast<int32_t>(0x800704C7u);    // cancelled

// A date and time as the service gives it (local time of the service).
struct FaxServiceTime {
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
};

// Three error numbers the service keeps on an account, a fax or a recipient.
struct FaxServiceErrors {
  int32_t a = 0, b = 0, c = 0;
  bool Any() const { return a != 0 || b != 0 || c != 0; }
};

// Progress codes of a status.
enum FaxServiceProgress : int32_t {
  kProgressSent = 1,
  kProgressConnecting = 2,
  kProgressSendingPages = 3,
  kProgressWaitingToDial = 4,
  kProgressEnded = 5,
  kProgressAborted = 6,
  kProgressUnavailable = 7,
};

// Final result codes under kProgressEnded.
enum FaxServiceFinal : int32_t {
  kFinalSent = 1400,
  kFinalNoAnswer = 1500,
  kFinalBusy = 1501,
  kFinalFastBusy = 1502,
  kFinalVoiceAnswer = 1503,
  kFinalNoCarrier = 1504,
  kFinalRemoteHungUp = 1510,
};

class FaxServiceRecipient {
 public:
  virtual ~FaxServiceRecipient() = default;
  virtual int32_t JobId(std::string* out) = 0;
  virtual int32_t Errors(FaxServiceErrors* out) = 0;
};

class FaxServiceFile {
 public:
  virtual ~FaxServiceFile() = default;
};

class FaxServiceFax {
 public:
  virtual ~FaxServiceFax() = default;
  // Adds one recipient; *out may stay null (no interface).
  virtual int32_t AddRecipient(const std::string& name, const std::string& number,
                               std::shared_ptr<FaxServiceRecipient>* out) = 0;
  // Recipient by index, from 1; *out may stay null.
  virtual int32_t Recipient(int index, std::shared_ptr<FaxServiceRecipient>* out) = 0;
  // Attaches a file (kind 1: a fax image); *out may stay null.
  virtual int32_t AddFile(const std::string& path, int32_t kind, std::shared_ptr<FaxServiceFile>* out) = 0;
  virtual int32_t PutScheduleTime(const FaxServiceTime& when) = 0;
  virtual int32_t PutResolution(int32_t resolution) = 0;  // 2 fine, 1 standard
  virtual int32_t PutStationId(const std::string& id) = 0;
  virtual int32_t PutOption(int32_t value) = 0;  // the component's own switch (2)
  // *result 0: the job was taken.
  virtual int32_t Submit(int32_t* result) = 0;
  virtual int32_t Errors(FaxServiceErrors* out) = 0;
};

class FaxServiceStatus {
 public:
  virtual ~FaxServiceStatus() = default;
  virtual int32_t Progress(int32_t* out) = 0;  // FaxServiceProgress
  virtual int32_t FinalResult(int32_t* out) = 0;
  virtual int32_t CompletionTime(FaxServiceTime* out) = 0;
  virtual int32_t RemoteStationId(std::string* out) = 0;
  virtual int32_t TotalPages(int32_t* out) = 0;
  virtual int32_t CurrentPage(int32_t* out) = 0;
  virtual int32_t JobId(std::string* out) = 0;
  virtual int32_t CallDuration(int32_t* out) = 0;
};

class FaxServiceStatusList {
 public:
  virtual ~FaxServiceStatusList() = default;
  virtual int32_t Item(int index, std::shared_ptr<FaxServiceStatus>* out) = 0;  // from 0
  virtual int32_t Add(const std::string& job_id, std::shared_ptr<FaxServiceStatus>* out) = 0;
  virtual int32_t Count(int32_t* out) = 0;
  // *answer negative: the status could not be fetched.
  virtual int32_t Refresh(int32_t* answer) = 0;
};

class FaxServiceAccount {
 public:
  virtual ~FaxServiceAccount() = default;
  virtual int32_t PutUserName(const std::string& name) = 0;
  virtual int32_t PutPin(const std::string& pin) = 0;
  virtual int32_t PutServerAddress(const std::string& address) = 0;
  virtual int32_t PutPort(int32_t port) = 0;
  virtual int32_t PutSecureTransport(int32_t on) = 0;
  virtual int32_t PutOptions(int32_t first, int32_t second) = 0;  // the component's own (0, 65536)
  virtual int32_t PutTimeout(int32_t seconds) = 0;
  virtual int32_t PutSubmitTimeout(int32_t seconds) = 0;
  virtual int32_t PutDialingRules(const std::string& country, const std::string& area,
                                  const std::string& international, const std::string& long_distance) = 0;
  // *result 0: connected.
  virtual int32_t Connect(int32_t* result) = 0;
  virtual int32_t Disconnect() = 0;
  virtual int32_t Errors(FaxServiceErrors* out) = 0;
  // *out may stay null (no fax).
  virtual int32_t CreateNewFax(std::shared_ptr<FaxServiceFax>* out) = 0;
  virtual int32_t NewStatusList(std::shared_ptr<FaxServiceStatusList>* out) = 0;
  // Ends calls blocked inside the service; see above.
  virtual void Cancel() = 0;
};

extern "C" {
using FaxServiceFactory = int32_t (*)(uint32_t version, FaxServiceAccount** out);
}

}  // namespace tarvix
