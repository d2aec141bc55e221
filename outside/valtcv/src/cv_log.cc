/*
 * Appends one log row stamped with the current time. Null texts are stored as empty strings, and
 * the result is 0 on success and -1 on failure or an escaped exception.
 */
#include <ctime>

#include "base/c_boundary.h"
#include "records.h"

int CVLog(CV_LOG_TYPE type, const char* text1, const char* text2, const char* text3,
          const char* text4) noexcept {
  return valt::GuardedLogged(-1, [&] {
    auto text = [](const char* t) { return std::string_view(t == nullptr ? "" : t); };
    valtcv::Query query(
        "INSERT INTO log (time, type, text1, text2, text3, text4) "
        "VALUES (?1, ?2, ?3, ?4, ?5, ?6)");
    query.Bind(1, static_cast<long long>(std::time(nullptr))).Bind(2, static_cast<long long>(type));
    query.Bind(3, text(text1)).Bind(4, text(text2)).Bind(5, text(text3)).Bind(6, text(text4));
    return query.Run() ? 0 : -1;
  });
}
