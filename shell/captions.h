// Texts that several modules show: the program's name and version, the Send Queue
// InBox and OutBox windows' titles and the names of the two send queues. Each is written here once.
#pragma once

namespace tarvix {

inline constexpr const char* kProductName = "Tarvix for Windows";
inline constexpr const char* kProductVersion = "17.12.01";
inline constexpr const char* kSendQueueTitle = "Tarvix for Windows Send Queue";
inline constexpr const char* kOutBoxCaption = "Tarvix for Windows Events Log OutBox";
inline constexpr const char* kInBoxCaption = "Tarvix for Windows Events Log InBox";
inline constexpr const char* kFutureSendQueueName = "Future Send Queue";
inline constexpr const char* kSendNowQueueName = "Send Now Queue";

}  // namespace tarvix
