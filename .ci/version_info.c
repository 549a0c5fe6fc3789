/* A Windows program for the Windows check (.ci/windows): reads the version
   resource of the file it is given as Windows reads it for the file's
   properties, through version.dll, and writes its fixed file and product
   versions, then each string the check compares, a line each:
     FILEVERSION 1.1.0.0
     PRODUCTVERSION 1.1.0.0
     FileVersion 1.1.0
     ...
   Status 0 when all were there; 1, after a line saying what is missing,
   when one is not; 2 when it is not given one file. */
#include <stdio.h>
#include <stdlib.h>
#include <windows.h>

int main(int argc, char** argv) {
  static const char* const names[] = {"FileVersion", "ProductVersion",
                                      "ProductName", "FileDescription"};
  DWORD ignored = 0;
  DWORD size = 0;
  char* info = NULL;
  VS_FIXEDFILEINFO* fixed = NULL;
  WORD* translation = NULL;
  UINT length = 0;
  size_t i = 0;
  if (argc != 2) return 2;
  size = GetFileVersionInfoSizeA(argv[1], &ignored);
  info = size == 0 ? NULL : malloc(size);
  if (info == NULL || !GetFileVersionInfoA(argv[1], 0, size, info)) {
    puts("no version resource");
    return 1;
  }
  if (!VerQueryValueA(info, "\\", (void**)&fixed, &length) ||
      length < sizeof *fixed) {
    puts("no fixed version");
    return 1;
  }
  printf("FILEVERSION %u.%u.%u.%u\n", HIWORD(fixed->dwFileVersionMS),
         LOWORD(fixed->dwFileVersionMS), HIWORD(fixed->dwFileVersionLS),
         LOWORD(fixed->dwFileVersionLS));
  printf("PRODUCTVERSION %u.%u.%u.%u\n", HIWORD(fixed->dwProductVersionMS),
         LOWORD(fixed->dwProductVersionMS), HIWORD(fixed->dwProductVersionLS),
         LOWORD(fixed->dwProductVersionLS));
  /* The strings stand under the first language and code page named. */
  if (!VerQueryValueA(info, "\\VarFileInfo\\Translation", (void**)&translation,
                      &length) ||
      length < 2 * sizeof(WORD)) {
    puts("no translation");
    return 1;
  }
  for (i = 0; i < sizeof names / sizeof names[0]; ++i) {
    char path[96];
    char* value = NULL;
    snprintf(path, sizeof path, "\\StringFileInfo\\%04X%04X\\%s",
             translation[0], translation[1], names[i]);
    if (!VerQueryValueA(info, path, (void**)&value, &length) || length == 0) {
      printf("no %s\n", names[i]);
      return 1;
    }
    printf("%s %s\n", names[i], value);
  }
  free(info);
  return 0;
}
