/* A program of the device built from the installed tree alone (pkg-config
 * zuduzaruri): it calls the SDK through its public headers and prints what
 * it got. */
#include <stdio.h>
#include <valt/sdk.h>

int main(void) {
  char text[] = "  \"Valtbox\"  ";
  const int length = VLIBStrTrimSpace(text, NULL);
  PVLIBSZLIST list = PslVLIBSzListAlloc(512);
  if (list == NULL || VLIBSzListPush(&list, text) != 0) return 1;
  const char* encoded = SzBase64EncodeOneLine(SzVLIBSzListGet(list, 0), length);
  char upper[32];
  if (encoded == NULL || VLIBUnicodeUTF8StrUpper("stra\303\237e", upper, sizeof upper) < 0) {
    return 2;
  }
  printf("%s %d %s %s %u\n", SzVLIBSzListGet(list, 0), length, encoded, upper,
         (unsigned)sizeof(FISENTRY));
  VLIBSzListFree(list);
  return 0;
}
