/* Memory helpers and process launch.
 *
 * A growable buffer is a pair passed by address: the block pointer (null while
 * nothing is allocated) and its allocated size in bytes, which only grows.
 * VALTCheckAndRealloc and VLIBProcExec record their failures in the error
 * state (valt/error.h) and return -1; VLIBMemRealloc records nothing. */
#ifndef VALT_PROC_H_
#define VALT_PROC_H_

#include <stddef.h>
#include <valt/base.h>

VALT_BEGIN_DECLS

/* Resizes pBlock (malloc when null) to cbSize bytes. A reallocation that never
 * leaks: whenever the result is null, pBlock has been freed (after a failed
 * resize, and for a size of 0, which allocates nothing). */
VALT_API void* VLIBMemRealloc(void* pBlock, size_t cbSize) VALT_NOEXCEPT;

/* Makes the buffer *ppData of *pcbAlloc bytes hold at least cbNeed bytes: the
 * first block is allocated zeroed, a later growth keeps the content and leaves
 * the added bytes undefined. 0, or -1 with ERR_BAD_PARAMETER (null pcbAlloc or
 * ppData, a need or an allocated size that is not positive) or
 * ERR_OUT_OF_MEMORY. After a failed growth *ppData is null: the old block has
 * been freed and *pcbAlloc keeps its old value. */
VALT_API int VALTCheckAndRealloc(void** ppData, int* pcbAlloc, int cbNeed) VALT_NOEXCEPT;

/* Runs szPath with the arguments up to the first null of a1 to a4, in a new
 * session, in "/", with an empty environment, standard streams on "/dev/null"
 * and none of this process's lock files, and waits for it. Returns its exit
 * status (0 to 255; 255 also when it cannot be executed), or -1 with
 * ERR_EXEC_FAILED when it could not be started, was ended by a signal or its
 * status was lost (also when SIGCHLD is ignored). SA_NOCLDWAIT is taken off
 * SIGCHLD for the time of the call and put back. */
VALT_API int VLIBProcExec(const char* szPath, const char* a1, const char* a2, const char* a3,
                          const char* a4) VALT_NOEXCEPT;

VALT_END_DECLS

#endif /* VALT_PROC_H_ */
