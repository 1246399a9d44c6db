/*
 * Maps TComPort's numbered-port interface onto qv::SerialDevice. Open resolves the port number to
 * a device path, opens it, applies the timeouts and the line settings kept in dcb_, then raises
 * OnConnect. Close sets AbortEvent and closes the device, which completes pending operations.
 * Reads, writes and input waits are forwarded only while Connected. The parity, byte-size and
 * stop-bit setters write dcb_ first; they keep the new value only when the port is closed or the
 * driver accepts it, and otherwise restore dcb_.
 */
#include "link/ComPort.h"

#include <filesystem>

#include "platform/DeviceAccess.h"
#include "platform/PortMap.h"

namespace {

// Each enumerator has a case; a value outside the enum falls back to one stop bit.
qv::StopBits toDevice(TStopBits s) {
  switch (s) {
    case sb1:
      return qv::StopBits::One;
    case sb1_5:
      return qv::StopBits::OneAndHalf;
    case sb2:
      return qv::StopBits::Two;
  }
  return qv::StopBits::One;
}

}  // namespace

std::unique_ptr<TOverlapped> CreateOverlapped() {
  return std::make_unique<TOverlapped>();
}

void FreeOverlapped(std::unique_ptr<TOverlapped>& ov) {
  ov.reset();
}

std::string OpenFailureHint(qv::OpenError e, const std::string& devicePath) {
  if (e == qv::OpenError::None) return {};
  // An empty path is taken to mean the port number has no device.
  if (devicePath.empty())
    return "No device is known for this port number: no ports folder has a link for it.";
  if (e != qv::OpenError::NoPermission) {
    // The device tried, and where a link of a ports folder leads.
    std::string device = devicePath;
    // The error_code overloads make a missing or unreadable link give false or an empty path
    // instead of throwing.
    std::error_code ec;
    if (std::filesystem::is_symlink(devicePath, ec))
      device += " (a link to " + std::filesystem::read_symlink(devicePath, ec).string() + ")";
    return "Tried " + device +
           (e == qv::OpenError::NotExists ? ": no such device."
            : e == qv::OpenError::Busy    ? ": another program is using it."
                                          : ": it could not be opened.");
  }
  const std::string hint = qv::permissionHint(qv::deviceAccess(devicePath), qv::currentUserName());
  if (!hint.empty()) return hint;
  return "Check the permission to use the device: your user must be a member of the group that "
         "owns it (log in again after joining it).";
}

TComPort::TComPort(TObject* /*Owner*/) {
  // Runs on the device's thread when the line hangs up.
  device_.setLostHandler([this] {
    if (OnPortLost) OnPortLost(this);
  });
  // Given before any Open, so the device already holds the default timeouts.
  device_.setTimeouts(timeouts_);
}

TComPort::~TComPort() {
  // The qualified call runs this class's Close; a derived override is already destroyed at this
  // point.
  if (Connected()) TComPort::Close();
}

bool TComPort::Open() {
  if (Connected()) return true;
  // Resolved on every Open, so a port number changed while closed takes effect here.
  devicePath_ = qv::devicePathForPort(port_);
  lastOpenError_ = device_.open(devicePath_);
  if (lastOpenError_ != qv::OpenError::None) return false;
  connected_.store(true);
  // Driver queue sizes have no termios form; the sizes are kept only.
  ApplyTimeouts();
  (void)device_.readLineSettings(dcb_);
  dcb_.baudRate = baudRate_;
  dcb_.parity = static_cast<qv::Parity>(parity_);
  dcb_.stopBits = toDevice(stopBits_);
  dcb_.byteSize = byteSize_;
  (void)applyControlBlock();
  // Cleared so that waits begun on this connection block again after the previous Close set it.
  AbortEvent.reset();
  if (OnConnect) OnConnect(this);
  return true;
}

bool TComPort::Close() {
  if (!Connected()) return true;
  // Set before closing, so waiters on the event give up together with those whose operations the
  // close completes.
  AbortEvent.set();
  // Closing the device completes every operation in progress, which wakes their threads.
  const bool ok = device_.close();
  // A failed close leaves the port Connected and raises no OnDisconnect.
  connected_.store(!ok);
  if (ok && OnDisconnect) OnDisconnect(this);
  return ok;
}

// Like the other forwarders, does nothing while closed: no operation starts and ov is left as it
// was.
void TComPort::Read(void* buffer, uint32_t count, TOverlapped& ov) {
  if (Connected()) device_.startRead(buffer, count, ov);
}

void TComPort::Write(const void* buffer, uint32_t count, TOverlapped& ov) {
  if (Connected()) device_.startWrite(buffer, count, ov);
}

void TComPort::WriteText(const std::string& text, TOverlapped& ov) {
  if (Connected()) Write(text.data(), static_cast<uint32_t>(text.size()), ov);
}

void TComPort::ApplyTimeouts() {
  device_.setTimeouts(timeouts_);
}

int TComPort::QueuedBytes() const {
  return Connected() ? device_.queuedInput() : -1;
}

void TComPort::WaitForInput(TOverlapped& ov) {
  if (Connected()) device_.startWaitInput(ov);
}

qv::SerialDevice::InputWait TComPort::WaitInputHere(int timeoutMs) {
  if (!Connected()) return qv::SerialDevice::InputWait::Closed;
  return device_.waitInput(timeoutMs);
}

void TComPort::InterruptInputWait() {
  device_.interruptInputWait();
}

void TComPort::PurgeInput() {
  if (Connected()) device_.purgeInput();
}

bool TComPort::GetOverlappedResult(TOverlapped& ov, uint32_t& bytes, bool wait) {
  // An Idle record is not waited for; bytes is copied in every case, so a Lost or failed operation
  // returns false along with its count.
  if (wait && ov.status() != qv::IoStatus::Idle) (void)ov.waitDone(qv::kInfinite);
  bytes = ov.bytes();
  return ov.status() == qv::IoStatus::Done;
}

bool TComPort::applyControlBlock() {
  return device_.applyLineSettings(dcb_);
}

void TComPort::SetPort(TPort value) {
  // Ports outside kMinPort..kMaxPort and the current port are ignored. An open port is reopened on
  // the new device; if that Open fails, the port stays closed with LastOpenError set.
  if (value < qv::kMinPort || value > qv::kMaxPort || value == port_) return;
  port_ = value;
  if (Connected()) {
    Close();
    Open();
  }
}

void TComPort::SetConnected(bool value) {
  if (value == Connected()) return;
  if (value) {
    Open();
  } else {
    Close();
  }
}

void TComPort::SetParity(TParity value) {
  if (value == parity_) return;
  dcb_.parity = static_cast<qv::Parity>(value);
  // While closed the value is always kept and Open applies it. While open, a refusal by the driver
  // restores dcb_ and leaves parity_ unchanged.
  if (!Connected() || applyControlBlock()) {
    parity_ = value;
  } else {
    dcb_.parity = static_cast<qv::Parity>(parity_);
  }
}

void TComPort::SetByteSize(uint8_t value) {
  if (value == byteSize_) return;
  dcb_.byteSize = value;
  if (!Connected() || applyControlBlock()) {
    byteSize_ = value;
  } else {
    dcb_.byteSize = byteSize_;
  }
}

void TComPort::SetStopBits(TStopBits value) {
  if (value == stopBits_) return;
  dcb_.stopBits = toDevice(value);
  if (!Connected() || applyControlBlock()) {
    stopBits_ = value;
  } else {
    dcb_.stopBits = toDevice(stopBits_);
  }
}

void TComPort::SetInBufferSize(uint32_t value) {
  // Stored only; Open never passes the sizes to the device.
  inBufferSize_ = value;
}
void TComPort::SetOutBufferSize(uint32_t value) {
  outBufferSize_ = value;
}

void TComPort::SetReadIntervalTimeout(uint32_t value) {
  // Pushed to the device at once only while open; otherwise Open applies all the timeouts
  // together.
  timeouts_.readInterval = value;
  if (Connected()) ApplyTimeouts();
}
void TComPort::SetReadTotalTimeoutMultiplier(uint32_t value) {
  timeouts_.readMultiplier = value;
  if (Connected()) ApplyTimeouts();
}
void TComPort::SetReadTotalTimeoutConstant(uint32_t value) {
  timeouts_.readConstant = value;
  if (Connected()) ApplyTimeouts();
}
void TComPort::SetWriteTotalTimeoutMultiplier(uint32_t value) {
  timeouts_.writeMultiplier = value;
  if (Connected()) ApplyTimeouts();
}
void TComPort::SetWriteTotalTimeoutConstant(uint32_t value) {
  timeouts_.writeConstant = value;
  if (Connected()) ApplyTimeouts();
}
