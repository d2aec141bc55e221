// lighttpd serving event.cgi as the device does: mod_cgi at
// "/camvara/cgi/event.cgi", mod_auth with the plain user file
// "/usr/valt/etc/.htpasswd", on a loopback port of the simulated device.
#ifndef VALT_EVENT_CGI_TESTS_WEB_SERVER_H_
#define VALT_EVENT_CGI_TESTS_WEB_SERVER_H_

#include <gtest/gtest.h>
#include <sys/types.h>

#include <string>

namespace event_cgi::test {

inline constexpr int kWebPort = 8080;
inline constexpr char kEventCgiUrl[] = "http://127.0.0.1:8080/camvara/cgi/event.cgi";
// Files the server sends as they are, from "/volume1/www".
inline constexpr char kStaticUrl[] = "http://127.0.0.1:8080/static/";

// One answer of the server as curl saw it: the status code, the header lines
// as received, the body.
struct HttpAnswer {
  std::string code;
  std::string headers;
  std::string body;
};

// One request of the event.cgi address through curl; `user` is
// "name:password" or empty for none.
HttpAnswer Fetch(const std::string& query, const std::string& user = "admin:s3cret");

// Whether the answer holds the header line (without its CRLF).
bool HasHeader(const HttpAnswer& answer, const std::string& line);

class WebServer {
 public:
  // Writes the configuration and the user file ("user:password" lines) and
  // starts lighttpd; returns once it accepts connections. `cgi` is the
  // program behind the event.cgi address.
  WebServer(const std::string& cgi, const std::string& users);
  ~WebServer();
  WebServer(const WebServer&) = delete;
  WebServer& operator=(const WebServer&) = delete;

  bool running() const { return pid_ > 0; }
  // True while the server still answers a plain request.
  bool Healthy() const;

 private:
  pid_t pid_ = -1;
};

// A test suite whose tests all talk to one server of event.cgi, with the
// users "admin" (password "s3cret") and "guest" (password "guest").
class ServedTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite();
  static void TearDownTestSuite();
  static WebServer* server_;
};

}  // namespace event_cgi::test

#endif  // VALT_EVENT_CGI_TESTS_WEB_SERVER_H_
