/*
 * Wraps one serial line for asynchronous reads, writes and waits for input. open accepts only a
 * terminal character device, which it checks before and after opening; it locks the device, sets
 * the line to raw mode and starts an I/O thread. Each of the three request slots holds one
 * SerialOperation at a time. The start calls try to serve a request at once under mutex_, and
 * otherwise wake the thread through an eventfd. The thread polls the line, applies timeouts, marks
 * the line lost on hang-up and runs the lost handler outside the lock. waitInput lets a caller
 * poll the line directly; it is woken by a second eventfd, and close waits for such callers before
 * it closes any descriptor.
 */
#include "platform/SerialDevice.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <string>
#include <ctime>

#include "platform/Clock.h"

namespace qv {
namespace {

// Pairs a numeric rate with its termios speed code. applyLineSettings searches kBauds by rate and
// readLineSettings by code, so a rate missing here can be neither set nor reported.
struct BaudEntry {
  uint32_t rate;
  speed_t code;
};
constexpr BaudEntry kBauds[] = {
    {50, B50},           {75, B75},         {110, B110},         {134, B134},
    {150, B150},         {200, B200},       {300, B300},         {600, B600},
    {1200, B1200},       {1800, B1800},     {2400, B2400},       {4800, B4800},
    {9600, B9600},       {19200, B19200},   {38400, B38400},     {57600, B57600},
    {115200, B115200},   {230400, B230400}, {460800, B460800},   {500000, B500000},
    {576000, B576000},   {921600, B921600}, {1000000, B1000000}, {1500000, B1500000},
    {2000000, B2000000},
};

// Whether the system files the character device under its terminals. The kernel lists most
// devices in /sys/dev/char, each with its class; one not listed there (a pseudo-terminal, or no
// /sys at all) is taken on trust until its open shows whether it has a line.
bool terminalDevice(dev_t device) {
  // Builds a path such as /sys/dev/char/4:64/subsystem for major 4, minor 64; the last part of the
  // link's target names the device's class.
  const std::string entry = "/sys/dev/char/" + std::to_string(major(device)) + ":" +
                            std::to_string(minor(device)) + "/subsystem";
  char target[PATH_MAX];
  // readlink does not end the text with a zero, so n is used as the length.
  const ssize_t n = ::readlink(entry.c_str(), target, sizeof target - 1);
  // Any failure, a missing entry included, counts as a terminal; the tcgetattr after the open
  // settles it.
  if (n < 0) return true;
  const std::string cls(target, static_cast<std::size_t>(n));
  // Only a target ending in "/tty" passes; a target shorter than four characters fails.
  return cls.size() >= 4 && cls.compare(cls.size() - 4, 4, "/tty") == 0;
}

// Ticks per millisecond come from counterFrequency()/1000. With a frequency of 1,000,000,000 that
// is 1,000,000, so 250 ms gives 250,000,000 ticks.
int64_t msToTicks(uint64_t ms) {
  return static_cast<int64_t>(ms) * (counterFrequency() / 1000);
}

}  // namespace

// Sorts errno from stat, open or flock into the four results callers tell apart; every value not
// listed is Other.
OpenError openErrorFromErrno(int err) {
  switch (err) {
    case ENOENT:
    case ENODEV:
    case ENXIO:
    case ENOTDIR:
      return OpenError::NotExists;
    case EBUSY:
    case EWOULDBLOCK:
      return OpenError::Busy;
    case EACCES:
    case EPERM:
    case EROFS:
      return OpenError::NoPermission;
    default:
      return OpenError::Other;
  }
}

// Other, and any value outside the enum, fall through to "failed".
const char* openErrorText(OpenError e) {
  switch (e) {
    case OpenError::None:
      return "no error";
    case OpenError::NotExists:
      return "not exists";
    case OpenError::Busy:
      return "busy";
    case OpenError::NoPermission:
      return "no permission";
    case OpenError::Other:
      break;
  }
  return "failed";
}

// ---- SerialOperation ----

SerialOperation::SerialOperation() = default;

// device_ is copied under the lock and cancel is called without it, because cancel reaches
// complete, which locks mutex_ again.
SerialOperation::~SerialOperation() {
  SerialDevice* device = nullptr;
  {
    std::lock_guard lock(mutex_);
    device = device_;
  }
  if (device) device->cancel(*this);
  // A completion that is still signalling holds mutex_ until it is done with the events.
  std::lock_guard lock(mutex_);
}

IoStatus SerialOperation::status() const {
  std::lock_guard lock(mutex_);
  return status_;
}

uint32_t SerialOperation::bytes() const {
  std::lock_guard lock(mutex_);
  return bytes_;
}

int SerialOperation::osError() const {
  std::lock_guard lock(mutex_);
  return error_;
}

bool SerialOperation::waitDone(int timeoutMs) {
  return done_.wait(timeoutMs);
}

// Clearing device_ keeps a later destructor from cancelling a request that is already over. Both
// events are set, so a waiter on either one wakes.
void SerialOperation::complete(IoStatus s, uint32_t n, int err) {
  std::lock_guard lock(mutex_);
  status_ = s;
  bytes_ = n;
  error_ = err;
  device_ = nullptr;
  event_.set();
  done_.set();
}

// ---- SerialDevice ----

SerialDevice::SerialDevice() = default;

SerialDevice::~SerialDevice() {
  close();
}

// Returns None at once when a port is already open, whatever path is given.
OpenError SerialDevice::open(const std::string& path) {
  if (isOpen()) return OpenError::None;
  osError_ = 0;
  if (path.empty()) {
    osError_ = ENOENT;
    return OpenError::NotExists;
  }
  // What the path leads to is looked at before anything opens it for writing: a port named by
  // mistake or by malice (a file, a FIFO, a disk, another kind of device) is never opened
  // read-write, locked or written to.
  struct stat before {};
  // stat follows the link, so a dangling port link fails here with ENOENT and gives NotExists.
  if (::stat(path.c_str(), &before) != 0) {
    osError_ = errno;
    return openErrorFromErrno(osError_);
  }
  if (!S_ISCHR(before.st_mode) || !terminalDevice(before.st_rdev)) {
    osError_ = ENOTTY;
    return OpenError::Other;
  }
  // O_NONBLOCK keeps the open from waiting for carrier and makes an empty line read as EAGAIN;
  // O_NOCTTY keeps the port from becoming the controlling terminal.
  int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    osError_ = errno;
    return openErrorFromErrno(osError_);
  }
  struct stat opened {};
  termios tio{};
  // A different st_rdev means the path was swapped between stat and open; tcgetattr fails on a
  // device that has no line discipline.
  if (::fstat(fd, &opened) != 0 || opened.st_rdev != before.st_rdev || ::tcgetattr(fd, &tio) != 0) {
    osError_ = ENOTTY;  // replaced since it was looked at, or a device without a line
    ::close(fd);
    return OpenError::Other;
  }
  // The lock is what keeps a second opener out even where TIOCEXCL does not (root, some ptys).
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    osError_ = errno;
    ::close(fd);
    // Only a lock held elsewhere gives Busy; any other flock failure gives Other.
    return (osError_ == EWOULDBLOCK || osError_ == EAGAIN) ? OpenError::Busy : OpenError::Other;
  }
  (void)::ioctl(fd, TIOCEXCL);
  ::cfmakeraw(&tio);
  // CLOCAL ignores the modem lines and CREAD turns the receiver on. Both hardware and software
  // flow control are turned off.
  tio.c_cflag |= CLOCAL | CREAD;
  tio.c_cflag &= ~CRTSCTS;
  tio.c_iflag &= ~(IXON | IXOFF | IXANY);
  // VMIN 1: with O_NONBLOCK an empty line reads as EAGAIN, so a read of 0 bytes means hang-up.
  tio.c_cc[VMIN] = 1;
  // VTIME 0 leaves no timer in the kernel; every read timeout is kept by the I/O thread.
  tio.c_cc[VTIME] = 0;
  (void)::tcsetattr(fd, TCSANOW, &tio);
  (void)::tcflush(fd, TCIFLUSH);
  // wake is for the I/O thread and readerWake for waitInput callers. The second is made only when
  // the first succeeded.
  int wake = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  int readerWake = wake >= 0 ? ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC) : -1;
  // The exclusive flag is undone by hand; closing fd also releases the flock.
  if (readerWake < 0) {
    osError_ = errno;
    if (wake >= 0) ::close(wake);
    ::ioctl(fd, TIOCNXCL);
    ::close(fd);
    return OpenError::Other;
  }
  {
    // The descriptors are published before the thread starts, so run sees them from its first
    // pass.
    std::lock_guard lock(mutex_);
    fd_ = fd;
    wakeFd_ = wake;
    readerWakeFd_ = readerWake;
    closing_ = false;
    lost_ = false;
  }
  // run uses this, so the object must live until close joins the thread; the destructor calls
  // close.
  io_ = std::thread([this] { run(); });
  return OpenError::None;
}

// Reads fd_ without taking mutex_.
bool SerialDevice::isOpen() const {
  return fd_.load() >= 0;
}

bool SerialDevice::close() {
  if (!isOpen()) return true;
  // The I/O thread cannot join itself, for instance from inside the lost handler. There close
  // returns false and leaves the port open.
  if (io_.joinable() && io_.get_id() == std::this_thread::get_id()) return false;
  {
    std::lock_guard lock(mutex_);
    // closing_ is set before both wakes, so run and any waitInput see it as soon as their poll
    // returns.
    closing_ = true;
  }
  wake();
  interruptInputWait();
  if (io_.joinable()) io_.join();
  int fd, wake, readerWake;
  {
    std::unique_lock lock(mutex_);
    // A reader still inside its poll leaves at once (closing_ is set and its wake is signalled);
    // the descriptor is closed only after it has, so that it never polls a reused number.
    inputWaitersLeft_.wait(lock, [this] { return inputWaiters_ == 0; });
    // Requests still pending after the thread has stopped end as Aborted, along with the bytes
    // they already moved.
    finish(read_, IoStatus::Aborted, 0);
    finish(write_, IoStatus::Aborted, 0);
    finish(waitInput_, IoStatus::Aborted, 0);
    fd = fd_;
    wake = wakeFd_;
    readerWake = readerWakeFd_;
    fd_ = -1;
    wakeFd_ = -1;
    readerWakeFd_ = -1;
  }
  (void)::ioctl(fd, TIOCNXCL);  // the exclusive flag outlives our descriptor on a shared tty
  ::close(fd);
  ::close(wake);
  ::close(readerWake);
  return true;
}

// Each write adds one to the eventfd's counter. Sent while no caller waits, it makes the next
// waitInput return Interrupted at once, unless bytes are ready.
void SerialDevice::interruptInputWait() {
  uint64_t one = 1;
  std::lock_guard lock(mutex_);
  if (readerWakeFd_ >= 0) (void)!::write(readerWakeFd_, &one, sizeof one);
}

// Blocks the caller itself. inputWaiters_ counts it so close keeps the descriptors open until it
// leaves; a negative timeout waits without limit.
SerialDevice::InputWait SerialDevice::waitInput(int timeoutMs) {
  int fd, readerWake;
  {
    std::lock_guard lock(mutex_);
    if (fd_ < 0 || closing_) return InputWait::Closed;
    if (lost_) return InputWait::Lost;
    fd = fd_;
    readerWake = readerWakeFd_;
    ++inputWaiters_;
  }
  pollfd pfd[2] = {{readerWake, POLLIN, 0}, {fd, POLLIN, 0}};
  timespec ts{};
  if (timeoutMs >= 0) {
    ts.tv_sec = timeoutMs / 1000;
    // For example, 1500 ms becomes 1 s and 500,000,000 ns.
    ts.tv_nsec = long(timeoutMs % 1000) * 1'000'000L;
  }
  int rc;
  do {
    // After a signal, the poll starts again with the whole timeout.
    rc = ::ppoll(pfd, 2, timeoutMs >= 0 ? &ts : nullptr, nullptr);
  } while (rc < 0 && errno == EINTR);
  InputWait result = InputWait::TimedOut;
  bool wakeIo = false;
  {
    std::lock_guard lock(mutex_);
    if (rc > 0 && (pfd[0].revents & POLLIN)) {
      // Reading the counter clears it, so one interrupt ends one wait.
      uint64_t v;
      (void)!::read(readerWake, &v, sizeof v);
    }
    const bool hangUp = rc > 0 && (pfd[1].revents & (POLLHUP | POLLERR | POLLNVAL));
    int queued = 0;
    // On a hang-up, FIONREAD shows whether unread bytes remain before the line is given up.
    if (hangUp && (pfd[1].revents & POLLIN) && ::ioctl(fd, FIONREAD, &queued) != 0) queued = 0;
    if (closing_) {
      result = InputWait::Closed;
    } else if (rc > 0 && (pfd[1].revents & POLLIN) && (!hangUp || queued > 0)) {
      result = InputWait::Ready;  // bytes first: those that came before a hang-up are read
    } else if (hangUp) {
      // Fails every pending request as Lost. waitInput does not call the handler itself, so the
      // I/O thread is woken to run it.
      markLostLocked();
      wakeIo = lostPending_;  // the I/O thread runs the lost handler
      result = InputWait::Lost;
    } else if (rc > 0 && (pfd[0].revents & POLLIN)) {
      result = InputWait::Interrupted;
    } else if (lost_) {
      result = InputWait::Lost;
    }
    // The last caller to leave wakes a close that waits in inputWaitersLeft_.
    if (--inputWaiters_ == 0) inputWaitersLeft_.notify_all();
  }
  if (wakeIo) wake();
  return result;
}

// Holding mutex_ keeps close from closing wakeFd_ between the check and the write.
void SerialDevice::wake() {
  uint64_t one = 1;
  std::lock_guard lock(mutex_);
  if (wakeFd_ >= 0) (void)!::write(wakeFd_, &one, sizeof one);
}

// Checks everything before changing anything: an unlisted rate, a byte size outside 5..8, 1.5 stop
// bits or a parity beyond Space returns false and leaves the line as it was.
bool SerialDevice::applyLineSettings(const LineSettings& s) {
  std::lock_guard lock(mutex_);
  if (fd_ < 0) return false;
  termios tio{};
  if (::tcgetattr(fd_, &tio) != 0) return false;
  speed_t code = 0;
  bool found = false;
  for (const auto& b : kBauds) {
    if (b.rate == s.baudRate) {
      code = b.code;
      found = true;
    }
  }
  if (!found || s.byteSize < 5 || s.byteSize > 8 || s.stopBits == StopBits::OneAndHalf)
    return false;
  if (s.parity > Parity::Space) return false;
  ::cfsetispeed(&tio, code);
  ::cfsetospeed(&tio, code);
  tio.c_cflag &= ~CSIZE;
  // For example, byteSize 7 selects CS7.
  tio.c_cflag |= s.byteSize == 5 ? CS5 : s.byteSize == 6 ? CS6 : s.byteSize == 7 ? CS7 : CS8;
  // All parity and stop bits are cleared first, so no earlier setting survives.
  tio.c_cflag &= ~(PARENB | PARODD | CMSPAR | CSTOPB);
  switch (s.parity) {
    case Parity::No:
      break;
    case Parity::Odd:
      tio.c_cflag |= PARENB | PARODD;
      break;
    case Parity::Even:
      tio.c_cflag |= PARENB;
      break;
    case Parity::Mark:
      // With CMSPAR, PARODD selects mark parity and its absence selects space parity.
      tio.c_cflag |= PARENB | CMSPAR | PARODD;
      break;
    case Parity::Space:
      tio.c_cflag |= PARENB | CMSPAR;
      break;
  }
  if (s.stopBits == StopBits::Two) tio.c_cflag |= CSTOPB;
  return ::tcsetattr(fd_, TCSANOW, &tio) == 0;
}

// Reports the output speed only. When that speed is missing from kBauds, s.baudRate keeps its
// earlier value; every size code other than CS5..CS7 reads as 8.
bool SerialDevice::readLineSettings(LineSettings& s) const {
  std::lock_guard lock(mutex_);
  if (fd_ < 0) return false;
  termios tio{};
  if (::tcgetattr(fd_, &tio) != 0) return false;
  speed_t code = ::cfgetospeed(&tio);
  for (const auto& b : kBauds) {
    if (b.code == code) s.baudRate = b.rate;
  }
  switch (tio.c_cflag & CSIZE) {
    case CS5:
      s.byteSize = 5;
      break;
    case CS6:
      s.byteSize = 6;
      break;
    case CS7:
      s.byteSize = 7;
      break;
    default:
      s.byteSize = 8;
      break;
  }
  if (!(tio.c_cflag & PARENB)) {
    s.parity = Parity::No;
  } else if (tio.c_cflag & CMSPAR) {
    s.parity = (tio.c_cflag & PARODD) ? Parity::Mark : Parity::Space;
  } else {
    s.parity = (tio.c_cflag & PARODD) ? Parity::Odd : Parity::Even;
  }
  s.stopBits = (tio.c_cflag & CSTOPB) ? StopBits::Two : StopBits::One;
  return true;
}

// Deadlines are fixed when a request starts, but run copies timeouts_ on every pass, so a new
// readInterval also applies to a read already pending.
void SerialDevice::setTimeouts(const SerialTimeouts& t) {
  std::lock_guard lock(mutex_);
  timeouts_ = t;
}

SerialTimeouts SerialDevice::timeouts() const {
  std::lock_guard lock(mutex_);
  return timeouts_;
}

// The pending read ends as Aborted with the bytes it already took, and then the kernel's input
// queue is discarded.
void SerialDevice::purgeInput() {
  std::lock_guard lock(mutex_);
  if (fd_ < 0) return;
  finish(read_, IoStatus::Aborted, 0);
  (void)::tcflush(fd_, TCIFLUSH);
}

// -1 when the port is closed or FIONREAD fails.
int SerialDevice::queuedInput() const {
  std::lock_guard lock(mutex_);
  if (fd_ < 0) return -1;
  int n = 0;
  if (::ioctl(fd_, FIONREAD, &n) != 0) return -1;
  return n;
}

// run copies the handler each time and calls it without mutex_.
void SerialDevice::setLostHandler(std::function<void()> handler) {
  std::lock_guard lock(mutex_);
  lostHandler_ = std::move(handler);
}

// Called with mutex_ held. A slot holds one operation: a different one gets Failed with EBUSY and
// the pending one is untouched, while the same operation replaces its own request. Returns true
// only when the request was placed.
bool SerialDevice::start(Request& slot, SerialOperation& op, void* buffer, uint32_t count,
                         int64_t deadline) {
  if (slot.op && slot.op != &op) {
    op.complete(IoStatus::Failed, 0, EBUSY);
    return false;
  }
  {
    std::lock_guard ol(op.mutex_);
    op.status_ = IoStatus::Pending;
    op.bytes_ = 0;
    op.error_ = 0;
    op.device_ = this;
  }
  op.done_.reset();
  op.event_.reset();
  if (fd_ < 0) {
    op.complete(IoStatus::Aborted, 0, 0);
    return false;
  }
  slot = Request{&op, static_cast<uint8_t*>(buffer), count, 0, deadline, 0};
  return true;
}

// The slot is cleared before complete, so it is free by the time a waiter wakes; the bytes moved
// so far are passed on.
void SerialDevice::finish(Request& slot, IoStatus s, int err) {
  if (!slot.op) return;
  SerialOperation* op = slot.op;
  uint32_t n = slot.done;
  slot = Request{};
  op->complete(s, n, err);
}

void SerialDevice::startRead(void* buffer, uint32_t count, SerialOperation& op) {
  bool notify = false;
  {
    std::lock_guard lock(mutex_);
    const SerialTimeouts& t = timeouts_;
    const int64_t now = counterNow();
    // For example, a multiplier of 2, a constant of 100 and a count of 50 give 200 ms; uint64_t
    // keeps the product from overflowing. When both values are 0 the deadline is 0, meaning none.
    const uint64_t total = uint64_t(t.readMultiplier) * count + t.readConstant;
    int64_t deadline = (t.readMultiplier || t.readConstant) ? now + msToTicks(total) : 0;
    if (!start(read_, op, buffer, count, deadline)) return;
    if (lost_) {
      finish(read_, IoStatus::Lost, 0);
      return;
    }
    // A read of 0 bytes ends as Done at once, once the port is known not to be lost.
    if (count == 0) {
      finish(read_, IoStatus::Done, 0);
      return;
    }
    serviceRead(now);  // what is there already needs no trip through the I/O thread
    // With readInterval kNoWait and no totals, the read returns at once with whatever serviceRead
    // found, possibly nothing.
    if (read_.op && t.readInterval == kNoWait && !t.readMultiplier && !t.readConstant) {
      finish(read_, IoStatus::Done, 0);
    }
    // serviceRead may have marked the line lost; the thread then runs the handler.
    notify = read_.op != nullptr || lostPending_;
  }
  if (notify) wake();
}

void SerialDevice::startWrite(const void* buffer, uint32_t count, SerialOperation& op) {
  bool notify = false;
  {
    std::lock_guard lock(mutex_);
    const SerialTimeouts& t = timeouts_;
    const uint64_t total = uint64_t(t.writeMultiplier) * count + t.writeConstant;
    int64_t deadline = (t.writeMultiplier || t.writeConstant) ? counterNow() + msToTicks(total) : 0;
    // The bytes are copied so that the caller may drop its buffer at once.
    pendingWrite_.assign(static_cast<const char*>(buffer), count);
    if (!start(write_, op, pendingWrite_.data(), count, deadline)) return;
    if (lost_) {
      finish(write_, IoStatus::Lost, 0);
      return;
    }
    // Writes what the line takes now; the rest waits for POLLOUT in run.
    serviceWrite();
    notify = write_.op != nullptr || lostPending_;
  }
  if (notify) wake();
}

void SerialDevice::startWaitInput(SerialOperation& op) {
  bool notify = false;
  {
    std::lock_guard lock(mutex_);
    if (!start(waitInput_, op, nullptr, 0, 0)) return;
    if (lost_) return;  // stays pending until close: nothing will ever arrive
    int n = 0;
    // Ends as Done when any byte is already queued; this request has no deadline.
    if (::ioctl(fd_, FIONREAD, &n) == 0 && n > 0) {
      finish(waitInput_, IoStatus::Done, 0);
      return;
    }
    notify = true;
  }
  if (notify) wake();
}

// Ends as Aborted each slot that holds this operation.
void SerialDevice::cancel(SerialOperation& op) {
  std::lock_guard lock(mutex_);
  for (Request* slot : {&read_, &write_, &waitInput_}) {
    if (slot->op == &op) finish(*slot, IoStatus::Aborted, 0);
  }
}

// Called with mutex_ held, and does nothing a second time. lostPending_ makes run call the handler
// once.
void SerialDevice::markLostLocked() {
  if (lost_) return;
  lost_ = true;
  finish(read_, IoStatus::Lost, 0);
  finish(write_, IoStatus::Lost, 0);
  finish(waitInput_, IoStatus::Lost, 0);
  lostPending_ = true;
}

// Reads until the request is full or the line has nothing more. Each batch moves lastByte for the
// interval timer, a read of 0 or EIO marks the line lost, and EAGAIN leaves the request pending.
void SerialDevice::serviceRead(int64_t now) {
  Request& r = read_;
  if (!r.op) return;
  for (;;) {
    ssize_t n = ::read(fd_, r.buffer + r.done, r.count - r.done);
    if (n > 0) {
      r.done += static_cast<uint32_t>(n);
      r.lastByte = now;
      if (r.done == r.count) {
        finish(r, IoStatus::Done, 0);
        return;
      }
      continue;
    }
    if (n == 0 || errno == EIO) {
      markLostLocked();
      return;
    }
    if (errno == EINTR) continue;
    if (errno != EAGAIN) finish(r, IoStatus::Failed, errno);
    return;
  }
}

// A request of 0 bytes skips the loop and ends as Done. A write that returns 0 fails with EIO.
void SerialDevice::serviceWrite() {
  Request& w = write_;
  if (!w.op) return;
  while (w.done < w.count) {
    ssize_t n = ::write(fd_, w.buffer + w.done, w.count - w.done);
    if (n > 0) {
      w.done += static_cast<uint32_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN) return;
    if (n < 0 && errno == EIO) {
      markLostLocked();
      return;
    }
    finish(w, IoStatus::Failed, n < 0 ? errno : EIO);
    return;
  }
  finish(w, IoStatus::Done, 0);
}

// Holds mutex_ except during ppoll and the lost handler. Once the line is lost, only the wake
// descriptor is polled and the thread idles until close.
void SerialDevice::run() {
  pthread_setname_np(pthread_self(), "qv-serial-io");
  std::unique_lock lock(mutex_);
  while (!closing_) {
    pollfd pfd[2] = {{wakeFd_, POLLIN, 0}, {fd_, 0, 0}};
    nfds_t nfds = 1;
    if (!lost_) {
      // Even with no events asked for, poll reports a hang-up.
      if (read_.op || waitInput_.op) pfd[1].events |= POLLIN;
      if (write_.op) pfd[1].events |= POLLOUT;
      nfds = 2;
    }
    // next is the earliest deadline that is not zero; with none, the poll waits without limit.
    int64_t next = 0;
    auto consider = [&next](int64_t t) {
      if (t && (!next || t < next)) next = t;
    };
    const SerialTimeouts t = timeouts_;
    if (read_.op) {
      consider(read_.deadline);
      // The interval timer starts only after the first byte. With readInterval 50 and the last
      // byte at tick T, it fires at T plus 50 ms of ticks.
      if (read_.done && t.readInterval && t.readInterval != kNoWait) {
        consider(read_.lastByte + msToTicks(t.readInterval));
      }
    }
    if (write_.op) consider(write_.deadline);
    timespec ts{};
    timespec* tsp = nullptr;
    if (next) {
      int64_t left = next - counterNow();
      // A deadline already passed gives a poll that returns at once.
      if (left < 0) left = 0;
      ts.tv_sec = left / counterFrequency();
      ts.tv_nsec = left % counterFrequency();
      tsp = &ts;
    }
    // Unlocked so that the start calls, waitInput and close can proceed; they reach the thread
    // through wakeFd_.
    lock.unlock();
    int rc = ::ppoll(pfd, nfds, tsp, nullptr);
    lock.lock();
    wakeups_.fetch_add(1);
    if (rc > 0 && (pfd[0].revents & POLLIN)) {
      uint64_t v;
      (void)!::read(wakeFd_, &v, sizeof v);
    }
    if (closing_) break;
    const int64_t now = counterNow();
    if (rc > 0 && nfds == 2 && !lost_) {
      const short re = pfd[1].revents;
      // Read before the hang-up check, so bytes that came before a hang-up still reach the read.
      if ((re & POLLIN) && read_.op) serviceRead(now);  // bytes that came before a hang-up
      if (re & (POLLHUP | POLLERR | POLLNVAL)) {
        markLostLocked();
      } else if (!lost_) {
        if ((re & POLLIN) && waitInput_.op) finish(waitInput_, IoStatus::Done, 0);
        if ((re & POLLOUT) && write_.op) serviceWrite();
      }
    }
    if (read_.op) {
      bool quiet = read_.done && t.readInterval && t.readInterval != kNoWait &&
                   now - read_.lastByte >= msToTicks(t.readInterval);
      // A read ends as Done with the bytes it has once the line has been quiet for readInterval or
      // the total deadline has passed.
      if (quiet || (read_.deadline && now >= read_.deadline)) finish(read_, IoStatus::Done, 0);
    }
    // A write that times out ends as Done, not Failed, with the count written so far.
    if (write_.op && write_.deadline && now >= write_.deadline) finish(write_, IoStatus::Done, 0);
    if (lostPending_) {
      lostPending_ = false;
      // The copy is called without mutex_, so the handler may call methods that take it.
      auto handler = lostHandler_;
      lock.unlock();
      if (handler) handler();
      lock.lock();
    }
  }
}

}  // namespace qv
