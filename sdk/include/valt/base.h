/* Common definitions of the SDK's public headers.
 *
 * Every public function has C linkage and is exported from libzuduzaruri.so;
 * nothing else is. */
#ifndef VALT_BASE_H_
#define VALT_BASE_H_

#ifdef __cplusplus
#define VALT_BEGIN_DECLS extern "C" {
#define VALT_END_DECLS }
#else
#define VALT_BEGIN_DECLS
#define VALT_END_DECLS
#endif

#define VALT_API __attribute__((visibility("default")))

#endif /* VALT_BASE_H_ */
