/*
 * Runs one worker thread that takes the queued changes in order and hands each to its device's
 * publish, with the lock released during the push so that submit never waits for Tango. detach
 * drops a device's queued changes and then waits until no push to that device is still in
 * progress.
 */
#include "Publisher.h"

#include "QVLaserDevice.h"

namespace qv::tango {

Publisher::Publisher() : thread_([this] { run(); }) {}

Publisher::~Publisher() { stop(); }

void Publisher::stop() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
  if (thread_.joinable()) thread_.join();
}

void Publisher::attach(QVLaser* device) {
  std::lock_guard lock(mutex_);
  attached_.insert(device);
}

void Publisher::detach(QVLaser* device) {
  std::unique_lock lock(mutex_);
  attached_.erase(device);
  std::erase_if(queue_, [device](const auto& item) { return item.first == device; });
  // busy_ names the device a push is going to outside the lock; waiting for it to change means the
  // device may be destroyed once detach returns.
  changed_.wait(lock, [&] { return busy_ != device; });
}

void Publisher::submit(QVLaser* device, Change change) {
  {
    std::lock_guard lock(mutex_);
    if (stopping_ || !attached_.count(device)) return;
    queue_.emplace_back(device, std::move(change));
  }
  changed_.notify_all();
}

void Publisher::run() {
  // Tango's monitors know their owner by its omniORB thread: this thread needs one.
  omni_thread::ensure_self self;
  std::unique_lock lock(mutex_);
  for (;;) {
    changed_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
    if (stopping_) return;
    auto [device, change] = std::move(queue_.front());
    queue_.pop_front();
    busy_ = device;
    lock.unlock();
    device->publish(change);
    lock.lock();
    busy_ = nullptr;
    changed_.notify_all();
  }
}

}  // namespace qv::tango
