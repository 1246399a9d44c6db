// The real parts a Tango test needs, started by the test: a private MariaDB with the schema
// Debian's tango-db ships and DataBaseds on free ports (one for the whole test program), the
// server program qvlaser-tango, and a python3-tango client driven over a pipe.
#pragma once

#include <sys/types.h>

#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "support/TempDir.h"

namespace qv::test {

using nlohmann::json;

// A child process with its output in files; killed (SIGKILL) at destruction if still running.
class Child {
 public:
  // env: variables set for the child only.
  Child(const std::vector<std::string>& argv, const std::string& outFile, const std::string& errFile,
        const std::map<std::string, std::string>& env = {});
  ~Child();
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  pid_t pid() const { return pid_; }
  bool running();
  void signal(int sig);
  // Waits for the end; the exit status (or 128 + signal), -1 when still running after timeoutMs.
  int wait(int timeoutMs);

 private:
  pid_t pid_ = -1;
  int status_ = -1;
};

// A loopback TCP port free at the time of asking.
int freePort();

// The database of the whole test program: MariaDB and DataBaseds, TANGO_HOST set for children.
class TangoDatabase {
 public:
  // Starts it once; later calls return the same. Null (with why()) where the parts are missing.
  static TangoDatabase* instance();
  static std::string why();
  static void shutdown();
  const std::string& tangoHost() const { return tangoHost_; }

 private:
  TangoDatabase() = default;
  bool start();
  TempDir dir_;
  std::unique_ptr<Child> mariadb_, databaseds_;
  std::string tangoHost_;
};

// A python3-tango client (tests/tango/client.py) answering one JSON request per line.
class TangoClient {
 public:
  TangoClient();
  ~TangoClient();
  TangoClient(const TangoClient&) = delete;
  TangoClient& operator=(const TangoClient&) = delete;
  bool running() const { return pid_ > 0; }
  json call(const json& request, int timeoutMs = 20000);

  // Short forms; a failure answer has "error" (the DevFailed reason) and "desc".
  json read(const std::string& dev, const std::string& attr) {
    return call({{"op", "read"}, {"dev", dev}, {"attr", attr}});
  }
  json write(const std::string& dev, const std::string& attr, const json& value) {
    return call({{"op", "write"}, {"dev", dev}, {"attr", attr}, {"value", value}});
  }
  json command(const std::string& dev, const std::string& name) {
    return call({{"op", "command"}, {"dev", dev}, {"name", name}});
  }
  json command(const std::string& dev, const std::string& name, const std::string& arg) {
    return call({{"op", "command"}, {"dev", dev}, {"name", name}, {"arg", arg}});
  }
  int subscribe(const std::string& dev, const std::string& attr, const std::string& kind = "change");
  json events(int id) { return call({{"op", "events"}, {"id", id}})["events"]; }

 private:
  pid_t pid_ = -1;
  int in_ = -1, out_ = -1;
  std::string buffer_;
};

// The server program with its devices registered in the database.
class ServerProcess {
 public:
  // devices: name -> properties (Port, AllowRawCommands ...).
  ServerProcess(TangoClient& client, const std::string& instance,
                const std::map<std::string, json>& devices, const std::string& logDir);
  ~ServerProcess();
  // Up when every device answers.
  bool waitUp(int timeoutMs = 20000);
  Child& child() { return *child_; }
  std::string log() const;  // what it wrote on stderr and stdout

 private:
  TangoClient& client_;
  std::string instance_;
  std::vector<std::string> devices_;
  std::string out_, err_;
  std::unique_ptr<Child> child_;
};

// Polls pred every 20 ms until it holds or timeoutMs passed.
bool eventually(const std::function<bool()>& pred, int timeoutMs = 15000);

}  // namespace qv::test
