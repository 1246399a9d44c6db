// qvlaser-tango: the Tango device server of the laser console. Each device of class QVLaser is
// one laser; the consoles run on one thread of their own (CoreThread), Tango's threads read what
// they publish and hand requests over.
#include <tango.h>

#include <cstring>
#include <iostream>

#include "QVLaserDevice.h"

void Tango::DServer::class_factory() { add_class(qv::tango::QVLaserClass::init("QVLaser")); }

namespace {

void usage(std::ostream& out) {
  out << "usage: qvlaser-tango INSTANCE [-v[LEVEL]] [-nodb -dlist DEVICE[,DEVICE...]] "
         "[-ORBendPoint giop:tcp:HOST:PORT]\n"
         "       qvlaser-tango --help | --version\n"
         "Tango device server of Quorvane Laser Control: one device of class QVLaser per laser.\n"
         "The devices are those the Tango database (TANGO_HOST) lists for qvlaser-tango/INSTANCE;\n"
         "device properties: Port (1..256), AutoDetect (true), DetectInterval (50 ms),\n"
         "SeederFrequency (20000000 Hz), AllowRawCommands (false). See man qvlaser-tango.\n";
}

}  // namespace

int main(int argc, char* argv[]) {
  if (argc > 1 && std::strcmp(argv[1], "--version") == 0) {
    std::cout << "qvlaser-tango " << QV_VERSION_TEXT << std::endl;
    return 0;
  }
  if (argc > 1 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
    usage(std::cout);
    return 0;
  }
  if (argc < 2) {
    usage(std::cerr);
    return 2;
  }
  int rc = 0;
  try {
    // Tango takes SIGINT, SIGTERM, SIGHUP and SIGQUIT on a thread of its own (which deletes the
    // devices: recordings stopped, ports closed) and blocks them for every thread started after
    // this; so the core thread and the publisher start only now.
    Tango::Util* tg = Tango::Util::init(argc, argv);
    qv::tango::ServerContext context;
    qv::tango::gContext = &context;
    try {
      tg->server_init(false);
      std::cout << "Ready to accept request" << std::endl;
      tg->server_run();
    } catch (std::bad_alloc&) {
      std::cerr << "qvlaser-tango: out of memory" << std::endl;
      rc = 1;
    } catch (CORBA::Exception& e) {
      Tango::Except::print_exception(e);
      rc = 1;
    }
    tg->server_cleanup();
    context.publisher.stop();
    context.core.stop();
    qv::tango::gContext = nullptr;
  } catch (CORBA::Exception& e) {
    Tango::Except::print_exception(e);
    rc = 1;
  }
  return rc;
}
