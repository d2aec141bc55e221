/* The public headers are C: this file is compiled as strict C11, takes the
 * address of every public function through the headers, and finds each one by
 * its plain name in the shared library, as device programs link against it. */
#include <dlfcn.h>
#include <stdio.h>
#include <valt/sdk.h>

/* Stringises the name for dlsym and takes the function's address through the headers' declaration,
   so a name they do not declare fails to compile. The cast to one shared function-pointer type
   lets every signature fit in the table; no entry is ever called through it. */
#define ENTRY(name) \
  { #name, (void (*)(void))name }

/* One public function: the plain name looked up in the library, and its address as the headers
   declare it. */
struct Entry {
  const char* name;
  void (*address)(void);
};

/* Each name is checked twice: here the compiler needs its declaration, and in main the library
   must export it. */
static const struct Entry kFunctions[] = {
    ENTRY(VLIBErrorGet),
    ENTRY(VLIBErrorSetEx),
    ENTRY(VLIBErrorSet),
    ENTRY(VLIBErrorFileGet),
    ENTRY(VLIBErrorLineGet),
    ENTRY(VLIBErrorBacktraceSave),
    ENTRY(VLIBErrorBacktraceFree),
    ENTRY(VLIBErrorBacktracePrint),
    ENTRY(VLIBErrorBacktraceDump),
    ENTRY(VLIBErrorLogSet),
    ENTRY(VLIBErrorLogClear),
    ENTRY(VLIBFileLineKeyMatch),
    ENTRY(VLIBFileGetKeyValue),
    ENTRY(VLIBFileSetKeyValue),
    ENTRY(VLIBFileRemoveKey),
    ENTRY(VLIBFileLineMatch),
    ENTRY(VLIBFileGetLine),
    ENTRY(VLIBFileAddLine),
    ENTRY(VLIBFileSetLine),
    ENTRY(VLIBFileReplaceSubStr),
    ENTRY(VLIBFileUnlink),
    ENTRY(VLIBFileGetSection),
    ENTRY(VLIBFileMatchSection),
    ENTRY(FileIsSectionLine),
    ENTRY(FileMakeTmpName),
    ENTRY(VLIBFileLock),
    ENTRY(VLIBFileUnlock),
    ENTRY(VLIBFileLockCloseAll),
    ENTRY(VLIBFileLockCheckDir),
    ENTRY(VLIBStrTrimSpace),
    ENTRY(VLIBStrReplace),
    ENTRY(VLIBStrSep),
    ENTRY(VLIBStrTok),
    ENTRY(StrSepNonEmpty),
    ENTRY(VLIBStrDecodeColon),
    ENTRY(VLIBStrEncodeColon),
    ENTRY(VLIBStrSepPair),
    ENTRY(VLIBMemRealloc),
    ENTRY(VALTCheckAndRealloc),
    ENTRY(VLIBProcExec),
    ENTRY(SzBase64EncodeOneLine),
    ENTRY(Base64DecodeOneLine),
    ENTRY(Base64EncodeChar),
    ENTRY(PslVLIBSzListAlloc),
    ENTRY(VLIBSzListFree),
    ENTRY(SzVLIBSzListGet),
    ENTRY(VLIBSzListInsert),
    ENTRY(VLIBSzListPush),
    ENTRY(VLIBSzListPushFront),
    ENTRY(SzVLIBSzListRemove),
    ENTRY(SzVLIBSzListRemoveHead),
    ENTRY(SzVLIBSzListPop),
    ENTRY(VLIBSzListRemoveAll),
    ENTRY(VLIBSzListSet),
    ENTRY(VLIBSzListFind),
    ENTRY(VLIBSzListBSearch),
    ENTRY(VLIBSzListExpand),
    ENTRY(VALTListDBPack),
    ENTRY(VALTListDBUnpack),
    ENTRY(VALTListDBSet),
    ENTRY(VALTBDbOpen),
    ENTRY(VALTBDbClose),
    ENTRY(VALTBDbGet),
    ENTRY(VALTBDbSet),
    ENTRY(VALTBDbDelete),
    ENTRY(VALTBDbCursorSetType),
    ENTRY(VALTBDbCursorGet),
    ENTRY(VALTBDbFree),
    ENTRY(VALTBDbConfSyncTimeSet),
    ENTRY(VALTBDbConfSyncTimeGet),
    ENTRY(VALTBDbIsNeedToRebuild),
    ENTRY(VALTBDbDeprecatedSet),
    ENTRY(VALTBDbDeprecatedGet),
    ENTRY(VALTBDbDomainExpireTimeSet),
    ENTRY(VALTBDbDomainExpireTimeGet),
    ENTRY(VALTBDbDomainIsNeedToRebuild),
    ENTRY(PslVLIBSzHashAlloc),
    ENTRY(VLIBSzHashFree),
    ENTRY(SzVLIBSzHashGetValue),
    ENTRY(HashSetValue),
    ENTRY(SzVLIBSzHashRemove),
    ENTRY(VLIBSzHashEnumKey),
    ENTRY(HashClear),
    ENTRY(VLIBUnicodeUTF8StrCaseCmp),
    ENTRY(VLIBUnicodeUTF8StrUpper),
    ENTRY(VLIBUnicodeUTF16StrUpper),
    ENTRY(VLIBUnicodeUTF8StrCountChar),
    ENTRY(VLIBUnicodeOpenCollator),
    ENTRY(VLIBUnicodeGetLocale),
    ENTRY(VLIBUnicodeOpenConvertor),
    ENTRY(VLIBUnicodeStrUTF8ToCP),
    ENTRY(VALTINFOSetKeyValue),
    ENTRY(VALTConfGetCodePage),
    ENTRY(VALTEncodingSmbLMHash),
    ENTRY(VALTEncodingSmbMD4Hash),
    ENTRY(SmbIsSecurityAds),
    ENTRY(WinsQuery1),
    ENTRY(SmbTestJoin),
    ENTRY(VALTUserAlloc),
    ENTRY(VALTUserFree),
    ENTRY(VALTUserDBUnpack),
    ENTRY(VALTUserDBShadowUnpack),
    ENTRY(VALTUserDBClose),
    ENTRY(VALTUserDBCheckExists),
    ENTRY(VALTUserDBGet),
    ENTRY(VALTUserGetFreeUid),
    ENTRY(UserIsGuestSupport),
    ENTRY(VALTUserDBDump),
    ENTRY(VALTUserDBOpenFile),
    ENTRY(VALTUserDBOpen),
    ENTRY(VALTUserDBBuild),
    ENTRY(UserDBGetLineBuild),
    ENTRY(UserDBDomainBuild),
    ENTRY(VALTUserDBCheckAndRebuild),
    ENTRY(VALTUserDBRebuild),
    ENTRY(VALTUserIsValidName),
    ENTRY(VALTUserIsPasswdMD5Encrypt),
    ENTRY(UserRandSaltChar),
    ENTRY(SzSDKIWrapMD5Encrypt),
    ENTRY(VALTUserDBDelete),
    ENTRY(VALTUserDBPack),
    ENTRY(VALTUserDBSet),
    ENTRY(USERIRenameTmpFiles),
    ENTRY(USERIRemoveTmpFiles),
    ENTRY(VALTHWIsJunior),
    ENTRY(VALTNetSetMTUValue),
    ENTRY(VALTNetConfSetMTUValue),
    ENTRY(VALTNetGetEthInfo),
    ENTRY(VALTNetGetMTUSetting),
    ENTRY(VALTNetSetMTUEth),
    ENTRY(VALTMTDErasePartition),
    ENTRY(VALTMTDGetDeviceInfo),
    ENTRY(VALTMTDGetPartitionInfo),
    ENTRY(VALTMTDIsMSysFlash),
    ENTRY(VALTMTDLockPartition),
    ENTRY(VALTMTDUnlockPartition),
    ENTRY(VALTMTDModifyFISEntry),
    ENTRY(VALTMTDModifyPartitionSize),
};

int main(int argc, char** argv) {
  /* The only argument is the shared library's path; anything else exits with 2. */
  if (argc != 2) {
    fprintf(stderr, "usage: %s PATH-OF-libzuduzaruri.so\n", argv[0]);
    return 2;
  }
  /* RTLD_NOW resolves the library's own undefined symbols at load time, so one it cannot satisfy
     fails here with dlerror's message. RTLD_LOCAL keeps its symbols out of the global scope. */
  void* library = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
  if (library == NULL) {
    fprintf(stderr, "%s\n", dlerror());
    return 1;
  }
  int missing = 0;
  /* The entry count comes from the array's size, so entries added to the table are checked with no
     other change. */
  for (size_t i = 0; i < sizeof kFunctions / sizeof kFunctions[0]; ++i) {
    /* A NULL result means no symbol of exactly this name, as with a function exported only under a
       C++ mangled name. */
    if (dlsym(library, kFunctions[i].name) == NULL) {
      fprintf(stderr, "not exported: %s\n", kFunctions[i].name);
      /* Counting instead of stopping lists every missing export in one run. */
      ++missing;
    }
  }
  dlclose(library);
  printf("%zu functions checked, %d missing\n", sizeof kFunctions / sizeof kFunctions[0], missing);
  /* Exits with 0 when every name is found, and with 1 when the library does not load or any name
     is missing. */
  return missing == 0 ? 0 : 1;
}
