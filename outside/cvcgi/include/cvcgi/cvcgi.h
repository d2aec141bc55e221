// The camera application's CGI framework: the request's parameters and its
// authorisation (ParamMgr) and the page objects that answer it (PageMgr).
//
// Conventions: texts are passed as char* and texts handed out belong to the
// object that hands them out: they stay valid, and writable in place, for that
// object's whole life. Nothing here throws except on memory exhaustion.
#ifndef CVCGI_CVCGI_H_
#define CVCGI_CVCGI_H_

#include <memory>

// The parameters of one CGI request, read once when the object is built:
// QUERY_STRING, and for a POST the application/x-www-form-urlencoded body of
// CONTENT_LENGTH bytes on standard input. Names and values are percent-decoded
// with '+' as a blank; a malformed escape stays as it stands. When a name
// occurs more than once the first occurrence holds.
class ParamMgr {
 public:
  // `access` is the access level the page needs (every level needs a user the
  // web server authenticated), `section` and `module` name the application's
  // settings section and the page's module; the last four texts may be null.
  ParamMgr(int access, char* section, char* module, char* reserved1, char* reserved2,
           char* reserved3, char* reserved4);
  ~ParamMgr();
  ParamMgr(const ParamMgr&) = delete;
  ParamMgr& operator=(const ParamMgr&) = delete;

  // Nonzero only when the web server authenticated the user (REMOTE_USER set
  // and not empty). Writes nothing either way.
  int Authorized();

  // The value of the parameter `name`, or a writable copy of `default_value`
  // (null reads as the empty text) when the request lacks it or `name` is
  // null. Repeated calls for one name return the same text, as the caller may
  // have changed it.
  char* In(char* name, char* default_value);

 private:
  struct Request;
  std::unique_ptr<Request> request_;
};

// A page that answers one request.
class PageMgr {
 public:
  PageMgr();
  virtual ~PageMgr();
  // Writes the page's header lines, including the empty line that ends them.
  virtual void PrintHeader() = 0;
  // Writes the page's body.
  virtual void PrintBody() = 0;

  // Writes a whole CGI redirect answer to standard output and flushes it:
  //   "Status: 302 Found\r\nLocation: <address>\r\n\r\n"
  // `query`, when neither null nor empty, is appended to the address after a
  // '?' (or '&' when the address already has one). Control characters, blanks
  // and bytes from 0x7F up are percent-encoded so that the header stays one
  // line; a null address redirects to "/".
  void Redirect(char* address, char* query);
};

// The ordinary HTML page of the camera application.
class RegularPageMgr : public PageMgr {
 public:
  RegularPageMgr();
  ~RegularPageMgr() override;
  // "Content-type: text/html; charset=utf-8\n\n"
  void PrintHeader() override;
  // An empty HTML document.
  void PrintBody() override;
};

#endif  // CVCGI_CVCGI_H_
