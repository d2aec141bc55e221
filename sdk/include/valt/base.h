/* Common definitions of the SDK's public headers.
 *
 * Every public function has C linkage and is exported from libzuduzaruri.so;
 * nothing else is. No exception ever leaves one: compiled as C++, each is
 * declared noexcept, and a failure inside is reported through the error state
 * like any other (an allocation failure as ERR_OUT_OF_MEMORY). */
#ifndef VALT_BASE_H_
#define VALT_BASE_H_

#ifdef __cplusplus
#define VALT_BEGIN_DECLS extern "C" {
#define VALT_END_DECLS }
#define VALT_NOEXCEPT noexcept
#else
#define VALT_BEGIN_DECLS
#define VALT_END_DECLS
#define VALT_NOEXCEPT
#endif

#define VALT_API __attribute__((visibility("default")))

#endif /* VALT_BASE_H_ */
