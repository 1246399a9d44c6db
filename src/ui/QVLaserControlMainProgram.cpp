/*
 * Carries the session's termination signals into the Qt event loop and runs the diagnostics that
 * environment variables ask for. The signal handler only writes one byte per signal into the
 * file-static socket pair; a QSocketNotifier on the other end calls signalled() from the main
 * loop, which drains the bytes and then writes the widget map, closes the window, or both. The
 * constructor fills signalFd and the destructor puts the default handlers back before closing both
 * ends. The startup trace hangs on the frame's first paint and on the first caption that starts
 * with "SN"; that caption also starts the picture timer.
 */
#include "ui/QVLaserControlMainProgram.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QApplication>
#include <QSaveFile>
#include <QSocketNotifier>
#include <QTabBar>
#include <QTextStream>
#include <QTimer>
#include <QWidget>
#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "ui/QVLaserControlFrame.h"
#include "ui/QVLaserControlMain.h"

namespace qv {

namespace {

// The signal handler's end of a socket pair; the main loop reads the other end.
int signalFd[2] = {-1, -1};

// The handler passes the signal's number on as one byte.
void onSignal(int sig) {
  // Signal numbers fit in one byte. The write end is nonblocking, so the handler never stalls. A
  // full socket drops the byte, which is why the result is ignored.
  const char byte = static_cast<char>(sig);
  [[maybe_unused]] const ssize_t n = ::write(signalFd[0], &byte, 1);
}

// One line of the widget map: its kind, the native window, the object's name and class, whether
// it is shown, and its bounds in screen coordinates.
void writeMapLine(QTextStream& out, const char* kind, const QWidget& w, WId window) {
  const QPoint at = w.mapToGlobal(QPoint(0, 0));
  out << kind << ' ' << window << ' ' << (w.objectName().isEmpty() ? QStringLiteral("-") : w.objectName())
      << ' ' << w.metaObject()->className() << ' ' << (w.isVisible() ? 1 : 0) << ' ' << at.x()
      << ' ' << at.y() << ' ' << w.width() << ' ' << w.height();
}

QString environment(const char* name) {
  return qEnvironmentVariable(name);
}

}  // namespace

// The file is opened in append mode and closed again on every call, so each milestone line is
// complete on disk before the call returns. An unset or empty variable writes nothing.
void traceStartup(const char* name) {
  const char* path = std::getenv("QV_STARTUP_TRACE");
  if (!path || !*path) return;
  const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(
                      std::chrono::steady_clock::now().time_since_epoch())
                      .count();
  if (std::FILE* f = std::fopen(path, "a")) {
    std::fprintf(f, "%s %lld\n", name, static_cast<long long>(ns));
    std::fclose(f);
  }
}

ProgramHooks::ProgramHooks(TQVLaserControlMainFrm& window) : window_(window) {
  // When the pair cannot be made, no handler is installed and signalFd stays at -1, which the
  // destructor tests. SOCK_CLOEXEC keeps both ends out of programs this process starts.
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, signalFd) == 0) {
    // Both ends are nonblocking: the handler's write cannot block, and the drain loop in
    // signalled() ends when read finds nothing left.
    for (int fd : signalFd) ::fcntl(fd, F_SETFL, O_NONBLOCK);
    signals_ = new QSocketNotifier(signalFd[1], QSocketNotifier::Read, this);
    connect(signals_, &QSocketNotifier::activated, this, [this] { signalled(); });
    widgetMap_ = environment("QV_WIDGET_MAP");
    struct sigaction sa {};
    sa.sa_handler = onSignal;
    sigemptyset(&sa.sa_mask);
    // SA_RESTART restarts system calls that a signal interrupts instead of letting them fail with
    // EINTR.
    sa.sa_flags = SA_RESTART;
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) ::sigaction(sig, &sa, nullptr);
    // SIGUSR1 is caught only when a map file is named; otherwise it keeps its default action.
    if (!widgetMap_.isEmpty()) ::sigaction(SIGUSR1, &sa, nullptr);
  }
  if (!environment("QV_STARTUP_TRACE").isEmpty()) window.Frame().installEventFilter(this);
  picture_ = environment("QV_WINDOW_PICTURE");
  connect(&window, &QWidget::windowTitleChanged, this,
          [this](const QString& title) { titleChanged(title); });
}

// The handlers go back to their defaults before the descriptors close, so a late signal cannot
// write to a closed or reused descriptor.
ProgramHooks::~ProgramHooks() {
  if (signalFd[0] < 0) return;
  struct sigaction sa {};
  sa.sa_handler = SIG_DFL;
  sigemptyset(&sa.sa_mask);
  for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGUSR1}) ::sigaction(sig, &sa, nullptr);
  ::close(signalFd[0]);
  ::close(signalFd[1]);
  signalFd[0] = signalFd[1] = -1;
}

bool ProgramHooks::eventFilter(QObject* watched, QEvent* event) {
  if (!traceShown_ && event->type() == QEvent::Paint) {
    traceShown_ = true;
    // One paint is enough, so the filter removes itself and later paints pass through it no more.
    watched->removeEventFilter(this);
    // After this paint has reached the screen.
    QTimer::singleShot(0, this, [] { traceStartup("shown"); });
  }
  return false;
}

void ProgramHooks::signalled() {
  char buf[16];
  bool terminate = false, map = false;
  // Every pending byte is read, so signals that arrive together collapse into at most one map and
  // one termination. For example, the bytes SIGTERM, SIGUSR1, SIGTERM write the map once and then
  // close once, with the map first.
  for (ssize_t n; (n = ::read(signalFd[1], buf, sizeof buf)) > 0;) {
    for (ssize_t i = 0; i < n; ++i) (buf[i] == SIGUSR1 ? map : terminate) = true;
  }
  if (map) writeWidgetMap();
  if (terminate) terminationSignal();
}

void ProgramHooks::writeWidgetMap() {
  // QSaveFile writes to a temporary file and renames it on commit, so a reader sees either the old
  // map or the new one whole.
  QSaveFile file(widgetMap_);
  if (!file.open(QIODevice::WriteOnly | QIODevice::Text)) return;
  QTextStream out(&file);
  for (QWidget* top : QApplication::topLevelWidgets()) {
    // Hidden windows and windows without a native handle are skipped, because the map lines are
    // keyed by that handle.
    if (!top->isVisible() || !top->internalWinId()) continue;
    const WId id = top->internalWinId();
    writeMapLine(out, "window", *top, id);
    out << ' ' << top->windowTitle() << '\n';
    for (QWidget* w : top->findChildren<QWidget*>()) {
      // Only named widgets whose own window is this top-level are listed; widgets of nested
      // windows appear under their own window line.
      if (w->objectName().isEmpty() || w->window() != top) continue;
      writeMapLine(out, "widget", *w, id);
      out << '\n';
      // The tabs of a tab row, each as "<row>/<caption>" (blanks as "_").
      if (auto* tabs = qobject_cast<QTabBar*>(w); tabs && tabs->isVisible()) {
        for (int i = 0; i < tabs->count(); ++i) {
          const QRect r = tabs->tabRect(i);
          const QPoint at = tabs->mapToGlobal(r.topLeft());
          QString caption = tabs->tabText(i);
          // Blanks become "_" so that a tab line splits on spaces into the same columns as a
          // widget line.
          caption.replace(QLatin1Char(' '), QLatin1Char('_'));
          out << "widget " << id << ' ' << tabs->objectName() << '/' << caption << " Tab "
              << (tabs->isTabVisible(i) ? 1 : 0) << ' ' << at.x() << ' ' << at.y() << ' '
              << r.width() << ' ' << r.height() << '\n';
        }
      }
    }
  }
  out.flush();
  file.commit();
}

void ProgramHooks::terminationSignal() {
  // An open dialog first (it answers as Cancel would), then the window, which saves the settings.
  for (int i = 0; i < 16; ++i) {
    QWidget* modal = QApplication::activeModalWidget();
    if (!modal || modal == &window_ || !modal->close()) break;
  }
  window_.close();
}

void ProgramHooks::titleChanged(const QString& title) {
  // Only the first caption that starts with "SN" counts; identified_ keeps the milestone and the
  // picture to one.
  if (identified_ || !title.startsWith(QStringLiteral("SN"))) return;
  identified_ = true;
  traceStartup("identified");
  if (picture_.isEmpty()) return;
  bool ok = false;
  int delay = environment("QV_WINDOW_PICTURE_DELAY_MS").toInt(&ok);
  // A delay that is missing, not a number or negative falls back to 1500 ms.
  if (!ok || delay < 0) delay = 1500;
  QTimer::singleShot(delay, this, [this] { takePicture(); });
}

void ProgramHooks::takePicture() {
  // While the frame is animating, this checks again every 50 ms, so the picture shows a settled
  // window.
  if (window_.Frame().Animating()) {
    QTimer::singleShot(50, this, [this] { takePicture(); });
    return;
  }
  if (!window_.grab().save(picture_, "PNG"))
    std::fprintf(stderr, "QVLaserControlv4: the picture could not be saved to %s\n",
                 picture_.toLocal8Bit().constData());
  // The window closes whether or not the picture could be saved.
  window_.close();
}

}  // namespace qv
