#pragma once

#include <algorithm>
#include <atomic>
#include <utility>
#include <vector>

namespace ostrel {

// Values handed from any number of threads to one taker without a lock, so that the taker (the
// window's thread) never waits for a thread that was put aside while holding one: each value is
// pushed onto a chain with one atomic exchange, and the taker takes the whole chain with another.
// `put` says when the taker is to be called: for the first value after the last take began, so
// that one call is pending at a time and takes everything put until it runs.
template <class T>
class HandOver {
 public:
  HandOver() = default;
  HandOver(const HandOver&) = delete;
  HandOver& operator=(const HandOver&) = delete;
  ~HandOver() { release(head_.exchange(nullptr)); }

  // Adds a value; true when no take is pending, so the caller is to have one run.
  bool put(T value) {
    auto* node = new Node{std::move(value), head_.load()};
    while (!head_.compare_exchange_weak(node->next, node)) {
    }
    return !pending_.exchange(true);
  }

  // Every value put so far, oldest first. A value put while this runs is either taken now or
  // makes its `put` ask for another take.
  std::vector<T> take() {
    pending_.store(false);
    Node* node = head_.exchange(nullptr);
    std::vector<T> values;
    for (Node* at = node; at != nullptr; at = at->next) values.push_back(std::move(at->value));
    release(node);
    std::reverse(values.begin(), values.end());
    return values;
  }

 private:
  struct Node {
    T value;
    Node* next;
  };
  static void release(Node* node) {
    while (node != nullptr) delete std::exchange(node, node->next);
  }

  std::atomic<Node*> head_{nullptr};
  std::atomic<bool> pending_{false};
};

}  // namespace ostrel
