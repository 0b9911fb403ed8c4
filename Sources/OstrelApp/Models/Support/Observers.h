#pragma once

#include <functional>
#include <map>

namespace ostrel {

// The observers of a model's published state, called in the order they were added after each
// change. An observer may remove itself (or another) while being called.
class Observers {
 public:
  int add(std::function<void()> observer) {
    observers_[++last_] = std::move(observer);
    return last_;
  }
  void remove(int token) { observers_.erase(token); }
  void notify() {
    const auto current = observers_;
    for (const auto& [token, observer] : current) {
      if (observers_.contains(token)) observer();
    }
  }

 private:
  std::map<int, std::function<void()>> observers_;
  int last_ = 0;
};

}  // namespace ostrel
