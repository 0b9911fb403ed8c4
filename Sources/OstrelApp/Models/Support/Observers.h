#pragma once

#include <functional>
#include <map>

namespace ostrel {

// The observers of a page model: each is called, on the main thread, after every change the
// model publishes. An observer may unsubscribe itself (or another) while being called.
class Observers {
 public:
  int subscribe(std::function<void()> observer) {
    int token = next_++;
    observers_[token] = std::move(observer);
    return token;
  }
  void unsubscribe(int token) { observers_.erase(token); }
  void publish() {
    auto observers = observers_;
    for (auto& [token, observer] : observers)
      if (observers_.count(token) != 0) observer();
  }

 private:
  std::map<int, std::function<void()>> observers_;
  int next_ = 0;
};

}  // namespace ostrel
