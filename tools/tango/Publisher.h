// The thread that hands the lasers' changes to Tango: it pushes change and archive events and
// adds or removes a device's attributes when another kind of laser is identified. Pushing takes
// the device's Tango monitor, which a request thread may hold while it waits for the core
// thread; so the core thread only queues here and never waits for Tango.
#pragma once

#include <condition_variable>
#include <deque>
#include <mutex>
#include <set>
#include <thread>
#include <utility>

#include "LaserUnit.h"

namespace qv::tango {

class QVLaser;

class Publisher {
 public:
  Publisher();
  ~Publisher();  // stop()
  Publisher(const Publisher&) = delete;
  Publisher& operator=(const Publisher&) = delete;

  void attach(QVLaser* device);
  // After it returns nothing is pushed to the device any more. Not to be called by a thread
  // that holds the device's monitor (a push in progress may be waiting for it).
  void detach(QVLaser* device);
  // Any thread; never blocks.
  void submit(QVLaser* device, Change change);
  void stop();

 private:
  void run();

  std::mutex mutex_;  // guards everything below
  std::condition_variable changed_;
  std::deque<std::pair<QVLaser*, Change>> queue_;
  std::set<QVLaser*> attached_;
  QVLaser* busy_ = nullptr;  // the device a push is going to, outside the lock
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace qv::tango
