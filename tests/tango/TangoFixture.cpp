/*
 * Starts and supervises the outside processes a Tango test needs. Child forks a program into its
 * own process group with its output in files, and checks on it without blocking, so running() also
 * collects the exit status. TangoDatabase::instance() builds, once per test program, a private
 * MariaDB with the Tango schema and a DataBaseds, then exports TANGO_HOST and the MySQL variables
 * so every later child inherits them. TangoClient talks to a python3 script over two pipes, one
 * JSON line per request and one per answer. ServerProcess registers its devices through that
 * client before forking the server, and unregisters them after the server has ended.
 */
#include "TangoFixture.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "platform/Clock.h"

extern char** environ;

namespace qv::test {

namespace {

// The whole file as a string; empty when the file cannot be opened.
std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

bool exists(const std::string& path) { return ::access(path.c_str(), F_OK) == 0; }

// Shared by the static TangoDatabase members. gTried limits instance() to one attempt, so after a
// failed start every later call returns null and gWhy keeps the reason.
std::string gWhy;
TangoDatabase* gDatabase = nullptr;
bool gTried = false;

// Runs a program to its end with stdin from a file ("" for none); its exit status.
int runTo(const std::vector<std::string>& argv, const std::string& input, const std::string& log,
          const std::string& cwd = "") {
  const pid_t pid = fork();
  if (pid == 0) {
    if (!cwd.empty() && chdir(cwd.c_str()) != 0) _exit(126);
    const int in = open(input.empty() ? "/dev/null" : input.c_str(), O_RDONLY);
    // Stdout and stderr both append, so every step of one start() adds to the same setup.log,
    // which is read whole when a step fails.
    const int out = open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    dup2(in, 0);
    dup2(out, 1);
    dup2(out, 2);
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execvp(args[0], args.data());
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  // A death by signal becomes 128 + the signal number, as in Child::running(); SIGKILL (9) gives
  // 137.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

}  // namespace

// --- Child ------------------------------------------------------------------------------------

Child::Child(const std::vector<std::string>& argv, const std::string& outFile,
             const std::string& errFile, const std::map<std::string, std::string>& env) {
  pid_ = fork();
  if (pid_ == 0) {
    // A test program that dies (a sanitizer's abort) takes its database and servers along.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    setpgid(0, 0);
    // setenv after the fork changes only the child's environment, which execvp passes on.
    for (const auto& [name, value] : env) setenv(name.c_str(), value.c_str(), 1);
    const int in = open("/dev/null", O_RDONLY);
    // O_TRUNC: each Child starts with empty output files, so databaseds.out shows only this run.
    const int out = open(outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int err = open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(in, 0);
    dup2(out, 1);
    dup2(err, 2);
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execvp(args[0], args.data());
    _exit(127);
  }
}

// wait() reaps the killed child, taking at most 10 s.
Child::~Child() {
  if (running()) {
    kill(pid_, SIGKILL);
    wait(10000);
  }
}

// Once waitpid reaps the child, its status is cached in status_. Later calls answer false from
// that cache, because a pid can be reaped only once.
bool Child::running() {
  if (status_ >= 0 || pid_ <= 0) return false;
  int status = 0;
  if (waitpid(pid_, &status, WNOHANG) == pid_) {
    status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return false;
  }
  return true;
}

// Signals only a child not yet reaped.
void Child::signal(int sig) {
  if (running()) kill(pid_, sig);
}

// Returns -1 only when the child still runs after timeoutMs; otherwise the cached exit status.
int Child::wait(int timeoutMs) {
  eventually([&] { return !running(); }, timeoutMs);
  return running() ? -1 : status_;
}

// Binding to port 0 lets the kernel pick an unused port, which getsockname reads back before the
// socket is closed.
int freePort() {
  const int s = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = 0;
  bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t len = sizeof a;
  getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
  close(s);
  return ntohs(a.sin_port);
}

bool eventually(const std::function<bool()>& pred, int timeoutMs) {
  // The deadline is in counter ticks: 15000 ms at a frequency of 1,000,000 puts it 15,000,000
  // ticks ahead.
  const int64_t end = counterNow() + int64_t(timeoutMs) * counterFrequency() / 1000;
  while (!pred()) {
    // pred is asked once more on time-out, so a condition that became true during the last sleep
    // still counts.
    if (counterNow() >= end) return pred();
    sleepMs(20);
  }
  return true;
}

// --- The database -----------------------------------------------------------------------------

constexpr const char* kSchema = "/usr/share/dbconfig-common/data/tango-db/install/mysql";
constexpr const char* kDataBaseds = "/usr/lib/tango/DataBaseds";

TangoDatabase* TangoDatabase::instance() {
  if (gTried) return gDatabase;
  gTried = true;
  // Every needed file is checked before anything starts, so a machine without them gets a skip
  // reason instead of a failed start.
  for (const char* need : {kSchema, kDataBaseds, "/usr/sbin/mariadbd", "/usr/bin/mariadb-install-db",
                           "/usr/bin/python3"}) {
    if (!exists(need)) {
      gWhy = std::string(need) + " is not installed (scripts/install-deps.sh installs it)";
      return nullptr;
    }
  }
  auto* db = new TangoDatabase;
  // A failed start deletes the partly started database; the Child destructors kill any process it
  // launched, and gDatabase stays null.
  if (!db->start()) {
    delete db;
    return nullptr;
  }
  gDatabase = db;
  return gDatabase;
}

std::string TangoDatabase::why() { return gWhy; }

// Deleting the database stops DataBaseds and MariaDB through the Child destructors. gTried stays
// set, so instance() returns null afterwards.
void TangoDatabase::shutdown() {
  delete gDatabase;
  gDatabase = nullptr;
}

bool TangoDatabase::start() {
  const std::string dir = dir_.path(), log = dir_.file("setup.log");
  const std::string data = dir + "/data", socket = dir + "/mysql.sock";
  // Only as root are mariadb-install-db and mariadbd given --user=root.
  const std::string user = geteuid() == 0 ? "root" : "";
  std::vector<std::string> install = {"mariadb-install-db", "--no-defaults", "--datadir=" + data,
                                      "--auth-root-authentication-method=normal", "--skip-test-db"};
  if (!user.empty()) install.push_back("--user=root");
  if (runTo(install, "", log) != 0) {
    gWhy = "mariadb-install-db failed: " + slurp(log);
    return false;
  }
  // MariaDB also listens on a loopback TCP port, which MYSQL_HOST later hands to DataBaseds; the
  // mariadb client uses the socket.
  const int sqlPort = freePort();
  std::vector<std::string> server = {"/usr/sbin/mariadbd",   "--no-defaults",
                                     "--datadir=" + data,     "--socket=" + socket,
                                     "--port=" + std::to_string(sqlPort), "--bind-address=127.0.0.1",
                                     "--skip-name-resolve",   "--pid-file=" + dir + "/mysql.pid"};
  if (!user.empty()) server.push_back("--user=root");
  mariadb_ = std::make_unique<Child>(server, dir_.file("mariadb.out"), dir_.file("mariadb.err"));
  // Waits up to 30 s until the socket file appears or the server exits. The second exists()
  // separates a real start from an early exit or a time-out.
  if (!eventually([&] { return exists(socket) || !mariadb_->running(); }, 30000) || !exists(socket)) {
    gWhy = "mariadbd did not start: " + slurp(dir_.file("mariadb.err"));
    return false;
  }
  const std::vector<std::string> sql = {"mariadb", "--no-defaults", "-S", socket, "-uroot"};
  std::ofstream(dir_.file("users.sql"))
      << "CREATE DATABASE tango;\n"
         "CREATE USER 'tango'@'127.0.0.1' IDENTIFIED BY 'tango';\n"
         "CREATE USER 'tango'@'localhost' IDENTIFIED BY 'tango';\n"
         "GRANT ALL ON *.* TO 'tango'@'127.0.0.1';\n"
         "GRANT ALL ON *.* TO 'tango'@'localhost';\n";
  std::vector<std::string> tangoDb = sql;
  tangoDb.push_back("tango");
  // The first run creates the database and users as root. The second loads the schema into the
  // tango database, with /usr/share/tango-db as its working directory; it runs only if the first
  // succeeded.
  if (runTo(sql, dir_.file("users.sql"), log) != 0 ||
      runTo(tangoDb, kSchema, log, "/usr/share/tango-db") != 0) {
    gWhy = "the Tango schema did not load: " + slurp(log);
    return false;
  }
  const int port = freePort();
  tangoHost_ = "127.0.0.1:" + std::to_string(port);
  // These are set in this process, so DataBaseds and every later child, including the server and
  // the client, inherit them.
  setenv("MYSQL_USER", "tango", 1);
  setenv("MYSQL_PASSWORD", "tango", 1);
  setenv("MYSQL_HOST", ("127.0.0.1:" + std::to_string(sqlPort)).c_str(), 1);
  setenv("TANGO_HOST", tangoHost_.c_str(), 1);
  databaseds_ = std::make_unique<Child>(
      std::vector<std::string>{kDataBaseds, "2", "-ORBendPoint", "giop:tcp:127.0.0.1:" + std::to_string(port)},
      dir_.file("databaseds.out"), dir_.file("databaseds.err"));
  // Ready once DataBaseds prints its ready line, or fails once it exits. The final running() check
  // turns an exit or a time-out into failure.
  if (!eventually([&] {
        return slurp(dir_.file("databaseds.out")).find("Ready to accept request") != std::string::npos ||
               !databaseds_->running();
      },
                  30000) ||
      !databaseds_->running()) {
    gWhy = "DataBaseds did not start: " + slurp(dir_.file("databaseds.out")) +
           slurp(dir_.file("databaseds.err"));
    return false;
  }
  return true;
}

// --- The client -------------------------------------------------------------------------------

TangoClient::TangoClient() {
  int toChild[2], fromChild[2];
  // On a pipe failure pid_ stays -1, so running() is false and the destructor does nothing.
  if (pipe(toChild) != 0 || pipe(fromChild) != 0) return;
  const std::string script = std::string(QV_TANGO_TEST_DIR) + "/client.py";
  pid_ = fork();
  if (pid_ == 0) {
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    dup2(toChild[0], 0);
    dup2(fromChild[1], 1);
    // Each side closes the pipe ends it does not use, so closing in_ brings end of input to the
    // script.
    close(toChild[1]);
    close(fromChild[0]);
    execl("/usr/bin/python3", "python3", script.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  close(toChild[0]);
  close(fromChild[1]);
  in_ = toChild[1];
  out_ = fromChild[0];
}

TangoClient::~TangoClient() {
  if (pid_ <= 0) return;
  close(in_);  // the client unsubscribes and ends at the end of its input
  // Waits up to 250 polls of 20 ms (5 s) for the script to end by itself before SIGKILL.
  for (int i = 0; i < 250; ++i) {
    if (waitpid(pid_, nullptr, WNOHANG) == pid_) {
      close(out_);
      return;
    }
    sleepMs(20);
  }
  kill(pid_, SIGKILL);
  waitpid(pid_, nullptr, 0);
  close(out_);
}

json TangoClient::call(const json& request, int timeoutMs) {
  const std::string line = request.dump() + "\n";
  if (::write(in_, line.data(), line.size()) != static_cast<ssize_t>(line.size()))
    return {{"error", "client"}, {"desc", "the client is gone"}};
  const int64_t end = counterNow() + int64_t(timeoutMs) * counterFrequency() / 1000;
  for (;;) {
    // One answer is one line. Bytes after the first newline stay in buffer_ for the next call.
    const size_t nl = buffer_.find('\n');
    if (nl != std::string::npos) {
      const std::string answer = buffer_.substr(0, nl);
      buffer_.erase(0, nl + 1);
      return json::parse(answer);
    }
    // Ticks are converted back to milliseconds. A poll that times out or is interrupted loops back
    // here and returns the timeout answer once left reaches 0.
    const int64_t left = (end - counterNow()) * 1000 / counterFrequency();
    if (left <= 0) return {{"error", "timeout"}, {"desc", "no answer from the client"}};
    pollfd p{out_, POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(left)) <= 0) continue;
    char chunk[4096];
    const ssize_t n = ::read(out_, chunk, sizeof chunk);
    // n == 0 means the script closed its stdout.
    if (n <= 0) return {{"error", "client"}, {"desc", "the client ended"}};
    buffer_.append(chunk, static_cast<size_t>(n));
  }
}

int TangoClient::subscribe(const std::string& dev, const std::string& attr, const std::string& kind) {
  const json a = call({{"op", "subscribe"}, {"dev", dev}, {"attr", attr}, {"kind", kind}});
  // -1 when the answer has no id, as with an error answer.
  return a.contains("id") ? a["id"].get<int>() : -1;
}

// --- The server -------------------------------------------------------------------------------

ServerProcess::ServerProcess(TangoClient& client, const std::string& instance,
                             const std::map<std::string, json>& devices, const std::string& logDir)
    : client_(client), instance_(instance) {
  json d = json::object();
  for (const auto& [name, properties] : devices) {
    d[name] = properties;
    devices_.push_back(name);
  }
  // Devices are registered under qvlaser-tango/<instance> before the server starts, so it finds
  // them in the database.
  client_.call({{"op", "register"}, {"server", "qvlaser-tango/" + instance}, {"devices", d}});
  out_ = logDir + "/" + instance + ".out";
  err_ = logDir + "/" + instance + ".err";
  const std::string exe = std::string(std::getenv("QV_BUILD_DIR")) + "/tools/tango/qvlaser-tango";
  // libtango and omniORB keep their singletons and the ORB's tables to the end of the process:
  // the server is not leak-checked (the console it runs is, by its own suites).
  const char* asan = std::getenv("ASAN_OPTIONS");
  // Keeps the test program's ASAN_OPTIONS and appends detect_leaks=0: "a=1" becomes
  // "a=1:detect_leaks=0", and no options at all become "detect_leaks=0".
  child_ = std::make_unique<Child>(
      std::vector<std::string>{exe, instance}, out_, err_,
      std::map<std::string, std::string>{
          {"ASAN_OPTIONS", std::string(asan ? asan : "") + (asan ? ":" : "") + "detect_leaks=0"}});
}

ServerProcess::~ServerProcess() {
  // SIGTERM gives the server up to 15 s to end by itself. reset() then kills it if it still runs,
  // and only after that are its devices unregistered.
  child_->signal(SIGTERM);
  child_->wait(15000);
  child_.reset();
  client_.call({{"op", "unregister"}, {"server", "qvlaser-tango/" + instance_}});
}

bool ServerProcess::waitUp(int timeoutMs) {
  return eventually(
      [&] {
        // One failed ping makes the whole round false; eventually() repeats rounds until every
        // device answers.
        for (const std::string& d : devices_) {
          if (client_.call({{"op", "ping"}, {"dev", d}}).contains("error")) return false;
        }
        return true;
      },
      timeoutMs);
}

// Stdout first, then stderr, each empty when its file is missing.
std::string ServerProcess::log() const { return slurp(out_) + slurp(err_); }

}  // namespace qv::test
