// Pieces of the download answer.
#ifndef VALT_EVENT_CGI_DOWNLOAD_H_
#define VALT_EVENT_CGI_DOWNLOAD_H_

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

namespace event_cgi {

// The file name offered to the browser: the path's part after its last '/'
// (the whole path without one, empty when it ends with '/'), with every
// byte that could break the quoted header value replaced by '_'.
std::string DownloadName(std::string_view path);

// Copies up to length bytes from source to destination in fixed chunks;
// stops early at the source's end, on a read error or when the destination
// refuses bytes. Does nothing when either stream is null. Returns the bytes
// written.
int64_t CopyFileStream(FILE* source, FILE* destination, int64_t length);

}  // namespace event_cgi

#endif  // VALT_EVENT_CGI_DOWNLOAD_H_
