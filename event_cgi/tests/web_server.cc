/*
 * Starts lighttpd as a child that serves one CGI program behind a fixed address with basic
 * authentication, and sends it requests through curl. The WebServer constructor writes the
 * configuration and user file, starts lighttpd in the foreground and polls the port until it
 * accepts; the destructor stops the server and reaps it. ServedTest holds one server for a whole
 * suite in a static pointer. Fetch always writes to the same two files under /tmp, so requests
 * must run one at a time.
 */
#include "event_cgi/tests/web_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

#include "base/fd.h"
#include "event_cgi/tests/device.h"
#include "tests/support/process.h"
#include "tests/support/temp_dir.h"

namespace event_cgi::test {
namespace {

constexpr char kConfigPath[] = "/tmp/lighttpd/lighttpd.conf";
constexpr char kUserFile[] = "/usr/valt/etc/.htpasswd";

// True only when a TCP connect to the loopback port succeeds. UniqueFd closes the socket on
// return.
bool Connects() {
  valt::UniqueFd fd(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(kWebPort);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return fd && connect(fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
}

}  // namespace

// With -w, curl prints only the status code to standard output, which RunTool returns. The header
// lines come from the -D file and the body from the -o file. An empty query gives the bare
// address, with no "?".
HttpAnswer Fetch(const std::string& query, const std::string& user) {
  std::vector<std::string> argv = {
      "/usr/bin/curl",     "-sS", "-o",          "/tmp/http.body", "-D",
      "/tmp/http.headers", "-w",  "%{http_code}"};
  if (!user.empty()) argv.insert(argv.end(), {"-u", user});
  argv.push_back(std::string(kEventCgiUrl) + (query.empty() ? "" : "?" + query));
  HttpAnswer answer;
  answer.code = valt::test::RunTool(argv);
  answer.headers = valt::test::ReadFile("/tmp/http.headers");
  answer.body = valt::test::ReadFile("/tmp/http.body");
  return answer;
}

// Header lines end in CRLF, so a line that continues past the given text does not match.
bool HasHeader(const HttpAnswer& answer, const std::string& line) {
  return answer.headers.find(line + "\r\n") != std::string::npos;
}

WebServer::WebServer(const std::string& cgi, const std::string& users) {
  std::filesystem::create_directories("/tmp/lighttpd");
  std::filesystem::create_directories("/volume1/www");
  std::filesystem::create_directories("/usr/valt/etc");
  std::ofstream(kUserFile, std::ios::trunc) << users;
  // cgi.assign with an empty handler runs the file as its own program. auth.require covers all of
  // /camvara/, so a request without a valid user is refused before the CGI runs.
  std::ofstream(kConfigPath, std::ios::trunc)
      << "server.document-root = \"/volume1/www\"\n"
         "server.bind = \"127.0.0.1\"\n"
         "server.port = "
      << kWebPort
      << "\n"
         "server.errorlog = \"/tmp/lighttpd/error.log\"\n"
         "server.upload-dirs = (\"/tmp/lighttpd\")\n"
         // Answers stream to the client with minimal buffering: a CGI answer is
         // not spooled to temporary files, its writes are paced by the client.
         "server.stream-response-body = 2\n"
         "server.modules = (\"mod_alias\", \"mod_auth\", \"mod_authn_file\", \"mod_cgi\")\n"
         "alias.url = (\"/camvara/cgi/event.cgi\" => \""
      << cgi
      << "\", \"/static/\" => \"/volume1/www/\")\n"
         "cgi.assign = (\""
      << std::filesystem::path(cgi).filename().string()
      << "\" => \"\")\n"
         "auth.backend = \"plain\"\n"
         "auth.backend.plain.userfile = \""
      << kUserFile
      << "\"\n"
         "auth.require = (\"/camvara/\" => (\"method\" => \"basic\", \"realm\" => \"Valtbox\", "
         "\"require\" => \"valid-user\"))\n";
  // -D keeps lighttpd in the foreground, so pid_ is the server itself and can be signalled and
  // reaped.
  pid_ = fork();
  if (pid_ == 0) {
    execl("/usr/sbin/lighttpd", "lighttpd", "-D", "-f", kConfigPath, static_cast<char*>(nullptr));
    _exit(127);
  }
  // Polls up to 500 times, 10 ms apart, which is about five seconds. If lighttpd exits first, pid_
  // becomes -1 and running() is false. If it is still running but never accepts, the constructor
  // returns with pid_ set.
  for (int i = 0; i < 500 && !Connects(); ++i) {
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

// A server that never started or already exited has pid_ -1 and is skipped; otherwise SIGTERM is
// sent and waitpid is retried on EINTR.
WebServer::~WebServer() {
  if (pid_ <= 0) return;
  kill(pid_, SIGTERM);
  int status = 0;
  while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
}

// With WNOHANG, waitpid returns 0 only while the child still runs; a fresh connection must also
// succeed.
bool WebServer::Healthy() const {
  int status = 0;
  return pid_ > 0 && waitpid(pid_, &status, WNOHANG) == 0 && Connects();
}

WebServer* ServedTest::server_ = nullptr;

// The server is built once per suite from the CGI under test. On failure the assertion prints
// lighttpd's error log.
void ServedTest::SetUpTestSuite() {
  server_ = new WebServer(EventCgiPath(), "admin:s3cret\nguest:guest\n");
  ASSERT_TRUE(server_->running()) << valt::test::ReadFile("/tmp/lighttpd/error.log");
}

void ServedTest::TearDownTestSuite() {
  delete server_;
  server_ = nullptr;
}

}  // namespace event_cgi::test
