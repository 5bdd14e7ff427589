/* Preloaded into the device-watch benchmark, which runs in a mount namespace of its own with a
 * tmpfs over /sys shaped like the kernel's hidraw class. libudev refuses a /sys that is not
 * sysfs, so statfs and fstatfs report sysfs's magic number for files on that tmpfs (named by its
 * device number in VELLUMOR_FAKE_SYSFS_DEV). Every open of a /dev/hidraw* node is counted;
 * vellumor_shim_hidraw_opens() returns the count. Nothing else is changed. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <stdarg.h>
#include <stdatomic.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/types.h>

#define SYSFS_MAGIC_NUMBER 0x62656572
#define TMPFS_MAGIC_NUMBER 0x01021994

static atomic_int hidrawOpens;

int vellumor_shim_hidraw_opens(void) { return atomic_load(&hidrawOpens); }

static int OnFakeSysfs(dev_t device) {
  static long long fake = -2;
  if (fake == -2) {
    const char* text = getenv("VELLUMOR_FAKE_SYSFS_DEV");
    fake = text != NULL ? atoll(text) : -1;
  }
  return fake >= 0 && (long long)device == fake;
}

static void CountOpen(const char* path) {
  if (path != NULL && strncmp(path, "/dev/hidraw", 11) == 0) atomic_fetch_add(&hidrawOpens, 1);
}

#define REAL(name) ((__typeof__(&name))dlsym(RTLD_NEXT, #name))

int statfs(const char* path, struct statfs* buffer) {
  const int result = REAL(statfs)(path, buffer);
  struct stat info;
  if (result == 0 && buffer->f_type == TMPFS_MAGIC_NUMBER && stat(path, &info) == 0 &&
      OnFakeSysfs(info.st_dev)) {
    buffer->f_type = SYSFS_MAGIC_NUMBER;
  }
  return result;
}

int statfs64(const char* path, struct statfs64* buffer) {
  const int result = REAL(statfs64)(path, buffer);
  struct stat info;
  if (result == 0 && buffer->f_type == TMPFS_MAGIC_NUMBER && stat(path, &info) == 0 &&
      OnFakeSysfs(info.st_dev)) {
    buffer->f_type = SYSFS_MAGIC_NUMBER;
  }
  return result;
}

int fstatfs(int fd, struct statfs* buffer) {
  const int result = REAL(fstatfs)(fd, buffer);
  struct stat info;
  if (result == 0 && buffer->f_type == TMPFS_MAGIC_NUMBER && fstat(fd, &info) == 0 &&
      OnFakeSysfs(info.st_dev)) {
    buffer->f_type = SYSFS_MAGIC_NUMBER;
  }
  return result;
}

int fstatfs64(int fd, struct statfs64* buffer) {
  const int result = REAL(fstatfs64)(fd, buffer);
  struct stat info;
  if (result == 0 && buffer->f_type == TMPFS_MAGIC_NUMBER && fstat(fd, &info) == 0 &&
      OnFakeSysfs(info.st_dev)) {
    buffer->f_type = SYSFS_MAGIC_NUMBER;
  }
  return result;
}

#define OPEN_WRAPPER(name)                                  \
  int name(const char* path, int flags, ...) {              \
    mode_t mode = 0;                                        \
    if (flags & (O_CREAT | O_TMPFILE)) {                    \
      va_list args;                                         \
      va_start(args, flags);                                \
      mode = (mode_t)va_arg(args, int);                     \
      va_end(args);                                         \
    }                                                       \
    CountOpen(path);                                        \
    return REAL(name)(path, flags, mode);                   \
  }
OPEN_WRAPPER(open)
OPEN_WRAPPER(open64)

#define OPENAT_WRAPPER(name)                                \
  int name(int dir, const char* path, int flags, ...) {     \
    mode_t mode = 0;                                        \
    if (flags & (O_CREAT | O_TMPFILE)) {                    \
      va_list args;                                         \
      va_start(args, flags);                                \
      mode = (mode_t)va_arg(args, int);                     \
      va_end(args);                                         \
    }                                                       \
    CountOpen(path);                                        \
    return REAL(name)(dir, path, flags, mode);              \
  }
OPENAT_WRAPPER(openat)
OPENAT_WRAPPER(openat64)

/* The fortified entry points that callers built with _FORTIFY_SOURCE may use instead. */
int __open_2(const char* path, int flags);
int __open64_2(const char* path, int flags);
int __open_2(const char* path, int flags) {
  CountOpen(path);
  return REAL(__open_2)(path, flags);
}
int __open64_2(const char* path, int flags) {
  CountOpen(path);
  return REAL(__open64_2)(path, flags);
}
