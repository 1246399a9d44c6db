// QVLaserControlv4: the operator console window. Arguments: -PORT:n, -LEFT:x, -TOP:y and
// -MemLeaks (also with "/"); Qt's own options (-platform, -display, ...) are taken by Qt first.
#include <QApplication>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "shell/CommandLine.h"
#include "ui/MainThreadBridge.h"
#include "ui/QVLaserControlMain.h"
#include "ui/QVLaserControlMainProgram.h"
#include "widgets/ConsoleImages.h"

namespace {

constexpr const char* kUsage =
    "Usage: QVLaserControlv4 [-PORT:n] [-LEFT:x] [-TOP:y] [-MemLeaks] [Qt options] [FILE.qlp...]\n"
    "\n"
    "The operator console of Quorvane lasers. It connects to the laser on COM port n (1..256;\n"
    "default: the port in its settings file, else 1), identifies it and polls its state.\n"
    "\n"
    "  -PORT:n    connect through COM<n>; the settings file's port is then not read\n"
    "  -LEFT:x    left edge of the window in pixels\n"
    "  -TOP:y     top edge of the window in pixels\n"
    "  -MemLeaks  report memory still held at exit\n"
    "  FILE.qlp   open a recording of the laser's parameters in the recording viewer\n"
    "  --help     this text\n"
    "  --version  print the version and exit\n"
    "\n"
    "Exit status: 0 when the window was closed, 1 without a display, 64 for an unknown option\n"
    "beginning with \"--\".\n"
    "\n"
    "The options may also start with \"/\" and are not case-sensitive. Qt's own options\n"
    "(-platform, -display, ...) are taken by Qt. COM<n> is the link COM<n> in the folder\n"
    "QVLASER_PORTS_DIR, else in $XDG_RUNTIME_DIR/qvlaser/ports, else /dev/ttyS<n-1> (1..32),\n"
    "/dev/ttyUSB<n-33> (33..64), /dev/ttyACM<n-65> (65..96).\n"
    "\n"
    "Installed, the program keeps its settings in ~/.config/QVLaserControl/QVLaserControlv4.ini\n"
    "and reads extension files from ~/.local/share/QVLaserControl/extensions and\n"
    "/usr/share/QVLaserControl/extensions; run from its build tree or a folder of the user's\n"
    "own, it keeps both beside itself (see the manual page, FILES).\n";

// Wrong usage: the status all the console's programs give for it.
constexpr int kUsageStatus = 64;

bool isSet(const char* name) {
  const char* v = std::getenv(name);
  return v != nullptr && *v != '\0';
}

// Qt would find no display: no X or Wayland display, and no other platform named (by
// QT_QPA_PLATFORM or -platform), so it would end the program with its own message and abort.
bool noDisplay(int argc, char** argv) {
  if (isSet("DISPLAY") || isSet("WAYLAND_DISPLAY") || isSet("QT_QPA_PLATFORM")) return false;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "-platform") == 0 || std::strcmp(argv[i], "--platform") == 0 ||
        std::strncmp(argv[i], "-platform=", 10) == 0 || std::strncmp(argv[i], "--platform=", 11) == 0)
      return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  // Answered before Qt starts, so that they work without a display.
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--version") == 0) {
      std::printf("QVLaserControlv4 %s\n", QV_VERSION_TEXT);
      return 0;
    }
    if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
      std::fputs(kUsage, stdout);
      return 0;
    }
  }
  if (noDisplay(argc, argv)) {
    std::fputs(
        "QVLaserControlv4: there is no display (DISPLAY and WAYLAND_DISPLAY are not set); the "
        "console without a window is qvlaser-cli, and QT_QPA_PLATFORM=offscreen starts the "
        "window unseen.\n",
        stderr);
    return 1;
  }
  qv::traceStartup("start");
  QApplication app(argc, argv);
  // Qt has taken its own options out; one beginning with "--" that is left is nobody's. (The
  // window's own forms, -PORT:n and the others, are ignored when they cannot be used.)
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], "--", 2) == 0 && argv[i][2] != '\0') {
      std::fprintf(stderr, "QVLaserControlv4: unknown option %s (see --help)\n", argv[i]);
      return kUsageStatus;
    }
  }
  QGuiApplication::setDesktopFileName(QStringLiteral("quorvane-laser-control"));
  QApplication::setWindowIcon(qv::applicationIcon());
  qv::MainThreadBridge bridge;
  int status = 0;
  {
    TQVLaserControlMainFrm window(std::vector<std::string>(argv + 1, argv + argc));
    qv::ProgramHooks hooks(window);
    // The program ends with its main window, also while tool windows are open.
    QObject::connect(&window, &TQVLaserControlMainFrm::Closed, &app, &QCoreApplication::quit,
                     Qt::QueuedConnection);
    window.show();
    status = QApplication::exec();
  }
  qv::reportLeaksIfEnabled();
  return status;
}
