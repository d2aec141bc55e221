// The camera application's CGI framework: the request's parameters and its
// authorisation (ParamMgr) and the page objects that answer it (PageMgr).
//
// Conventions: texts are passed as char* and texts handed out belong to the
// object that hands them out: they stay valid, and writable in place, for that
// object's whole life. Nothing here throws: when the memory runs out, a
// ParamMgr holds no parameters, In gives the empty text and Redirect writes
// nothing.
#ifndef CVCGI_CVCGI_H_
#define CVCGI_CVCGI_H_

#include <memory>

// What the library exports: these classes, nothing else.
#define CVCGI_API __attribute__((visibility("default")))

// The parameters of one CGI request, read once when the object is built:
// QUERY_STRING, and for a POST the application/x-www-form-urlencoded body of
// CONTENT_LENGTH bytes on standard input. Names and values are percent-decoded
// with '+' as a blank; a malformed escape stays as it stands. When a name
// occurs more than once the first occurrence holds.
class CVCGI_API ParamMgr {
 public:
  // `access` is the access level the page needs (every level needs a user the
  // web server authenticated), `section` and `module` name the application's
  // settings section and the page's module; the last four texts may be null.
  ParamMgr(int access, char* section, char* module, char* reserved1, char* reserved2,
           char* reserved3, char* reserved4) noexcept;
  ~ParamMgr();
  ParamMgr(const ParamMgr&) = delete;
  ParamMgr& operator=(const ParamMgr&) = delete;

  // Nonzero only when the web server authenticated the user (REMOTE_USER set
  // and not empty). Writes nothing either way.
  int Authorized() noexcept;

  // The value of the parameter `name`, or a writable copy of `default_value`
  // (null reads as the empty text) when the request lacks it or `name` is
  // null. Repeated calls for one name return the same text, as the caller may
  // have changed it. The empty text when the memory cannot hold the copy.
  char* In(char* name, char* default_value) noexcept;

 private:
  struct Request;
  std::unique_ptr<Request> request_;
};

// A page that answers one request.
class CVCGI_API PageMgr {
 public:
  PageMgr() noexcept;
  virtual ~PageMgr();
  // Writes the page's header lines, including the empty line that ends them.
  virtual void PrintHeader() noexcept = 0;
  // Writes the page's body.
  virtual void PrintBody() noexcept = 0;

  // Writes a whole CGI redirect answer to standard output and flushes it:
  //   "Status: 302 Found\r\nLocation: <address>\r\n\r\n"
  // `query`, when neither null nor empty, is appended to the address after a
  // '?' (or '&' when the address already has one). Control characters, blanks
  // and bytes from 0x7F up are percent-encoded so that the header stays one
  // line; a null address redirects to "/".
  void Redirect(char* address, char* query) noexcept;
};

// The ordinary HTML page of the camera application.
class CVCGI_API RegularPageMgr : public PageMgr {
 public:
  RegularPageMgr() noexcept;
  ~RegularPageMgr() override;
  // "Content-type: text/html; charset=utf-8\n\n"
  void PrintHeader() noexcept override;
  // An empty HTML document.
  void PrintBody() noexcept override;
};

#endif  // CVCGI_CVCGI_H_
