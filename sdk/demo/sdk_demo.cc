// A walk through the SDK's core units on a (simulated) device: the live
// configuration under its lock, a line file, a section read into a hash, Unicode
// names and code pages, Base64, a launched program and the update log.
// Run it inside devsim: it writes the device's fixed paths.
#include <valt/sdk.h>

#include <cstdio>
#include <cstring>

namespace {

// Fixed device paths that the demo writes, which is why it must run inside devsim.
constexpr char kConf[] = "/etc/valtinfo.conf";
constexpr char kLog[] = "/var/log/valtupdate.log";

// Prints the step and its result; a negative result also shows the SDK's recorded error code in
// hex.
void Show(const char* what, int result) {
  std::printf("%-58s -> %d", what, result);
  if (result < 0) std::printf("  (valterr=0x%04X)", VLIBErrorGet());
  std::printf("\n");
}

// Echoes a file with two spaces of indent, and a file that cannot be opened prints only its
// heading; a line longer than the 511 bytes fgets takes at once is printed in pieces.
void ShowFile(const char* path) {
  std::printf("---- %s\n", path);
  if (FILE* f = std::fopen(path, "r")) {
    char line[512];
    while (std::fgets(line, sizeof line, f) != nullptr) std::printf("  %s", line);
    std::fclose(f);
  }
}

}  // namespace

int main() {
  std::printf("== Live configuration, changed under lock_valtinfo\n");
  // Both configuration writes happen between the lock and the unlock; the third call shows that a
  // value holding a line feed gets a negative result.
  Show("VLIBFileLock(lock_valtinfo exclusive, 5 s)", VLIBFileLock(0x806, 5));
  Show("VLIBFileSetKeyValue(hostname=\"Valtbox\")",
       VLIBFileSetKeyValue(kConf, "hostname", "Valtbox", "%s=\"%s\"\n"));
  Show("VLIBFileSetKeyValue(eth0_mtu=\"1500\")",
       VLIBFileSetKeyValue(kConf, "eth0_mtu", "1500", "%s=\"%s\"\n"));
  Show("VLIBFileSetKeyValue(key with a line feed) is refused",
       VLIBFileSetKeyValue(kConf, "hostname", "x\ninjected=1", "%s=\"%s\"\n"));
  Show("VLIBFileUnlock(lock_valtinfo)", VLIBFileUnlock(0x800));
  // Starts empty, so the line below prints "" when the read fails.
  char value[64] = "";
  Show("VLIBFileGetKeyValue(hostname)",
       VLIBFileGetKeyValue(kConf, "hostname", value, sizeof value, 0));
  std::printf("  hostname is \"%s\"\n", value);
  ShowFile(kConf);

  std::printf("\n== A line file and a section\n");
  const char* smb = "/etc/smb.conf";
  // Makes sure a "[global]" line exists before a line is added after it; this result is not shown.
  VLIBFileSetLine(smb, "[global]", "[global]", 0);
  Show("VLIBFileAddLine(after [global])",
       VLIBFileAddLine(smb, "[global]", "\tsecurity = user", 0x200));
  Show("VLIBFileAddLine(append)", VLIBFileAddLine(smb, nullptr, "[public]", 0x200));
  // The hash is allocated with 512 as its size, passed to the section reader by address, and freed
  // only after its value is printed.
  PVLIBSZHASH section = PslVLIBSzHashAlloc(512);
  Show("VLIBFileGetSection(global)", VLIBFileGetSection(smb, "global", &section));
  std::printf("  security = %s\n", SzVLIBSzHashGetValue(section, "security"));
  VLIBSzHashFree(section);
  ShowFile(smb);

  std::printf("\n== Names without regard to case, and code pages\n");
  char upper[64];
  Show("VLIBUnicodeUTF8StrUpper(\"straße\")",
       VLIBUnicodeUTF8StrUpper("straße", upper, sizeof upper));
  std::printf("  upper case is \"%s\"\n", upper);
  Show("VLIBUnicodeUTF8StrCaseCmp(\"Ärger\", \"äRGER\")",
       VLIBUnicodeUTF8StrCaseCmp("Ärger", "äRGER"));
  char cp[16];
  // n is the count of bytes written; the byte is printed only when n is positive, and 0 otherwise.
  const int n = VLIBUnicodeStrUTF8ToCP(1, "Ä", cp, sizeof cp);
  Show("VLIBUnicodeStrUTF8ToCP(code page 437, \"Ä\")", n);
  std::printf("  byte 0x%02X\n", n > 0 ? static_cast<unsigned char>(cp[0]) : 0);

  std::printf("\n== Base64 and a launched program\n");
  // "secret" is passed with its length, 6 bytes, and without its terminator.
  std::printf("  SzBase64EncodeOneLine(\"secret\") = %s\n", SzBase64EncodeOneLine("secret", 6));
  // The shell exits with status 3, so the shown result is what VLIBProcExec returns for a nonzero
  // exit.
  Show("VLIBProcExec(\"/bin/sh\", \"-c\", \"exit 3\")",
       VLIBProcExec("/bin/sh", "-c", "exit 3", nullptr, nullptr));

  std::printf("\n== The update log\n");
  // The line is appended as given, its percent sign included, followed by a line feed.
  Show("VLIBErrorLogSet(one line)", VLIBErrorLogSet(kLog, "2026/12/12 10:00:00\tdemo: 100% done"));
  ShowFile(kLog);
  return 0;
}
