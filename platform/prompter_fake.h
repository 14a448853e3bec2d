// RecordingPrompter: a prompter for tests. It records every box (caption, text, buttons,
// icon, owner) and answers from a script of answers given in advance; when the script is
// used up it answers with the box's default button. Safe to use from several threads.
//
//   RecordingPrompter fake;
//   ScopedPrompter use(&fake);
//   fake.Script({kPromptYes});
//   ... code under test ...
//   ASSERT_EQ(fake.Count(), 1u); EXPECT_EQ(fake.Last().text, "...");
#pragma once

#include <deque>
#include <initializer_list>
#include <mutex>
#include <vector>

#include "platform/prompter.h"

namespace tarvix {

class RecordingPrompter : public Prompter {
 public:
  int Ask(const PromptRequest& request) override {
    std::lock_guard<std::mutex> lock(mutex_);
    requests_.push_back(request);
    if (!script_.empty()) {
      int a = script_.front();
      script_.pop_front();
      return a;
    }
    return DefaultPromptAnswer(request);
  }

  void Script(std::initializer_list<int> answers) {
    std::lock_guard<std::mutex> lock(mutex_);
    script_.insert(script_.end(), answers.begin(), answers.end());
  }
  std::vector<PromptRequest> Requests() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return requests_;
  }
  size_t Count() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return requests_.size();
  }
  PromptRequest Last() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return requests_.empty() ? PromptRequest{} : requests_.back();
  }
  void Clear() {
    std::lock_guard<std::mutex> lock(mutex_);
    requests_.clear();
    script_.clear();
  }

 private:
  mutable std::mutex mutex_;
  std::vector<PromptRequest> requests_;
  std::deque<int> script_;
};

}  // namespace tarvix
