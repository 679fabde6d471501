// What lets _regfit_engine.so load on glibc 2.18 although it is built on a
// newer one.  The link (python/CMakeLists.txt, -Wl,--wrap=NAME) sends the
// engine's and the static C++ runtime's calls of the functions below here,
// and each calls the oldest version glibc has of it, or does without:
//   pthread_*          glibc 2.34 gave them new versions when it moved them
//                      from libpthread into libc; the 2.2.5 ones are the same
//   pthread_cond_clockwait (2.30)  waits until the same moment on the
//                      realtime clock, as glibc before 2.30 did; a change of
//                      the realtime clock during the wait moves its end (the
//                      engine's waits are short polls)
//   fstat64 (2.33)     __fxstat64, what the header inlined before
//   arc4random (2.36), getentropy (2.25)  the getrandom system call
//   __libc_single_threaded (2.32)  always 0: the C++ runtime then takes its
//                      atomic path every time, which is right in any process
//   exp, log, pow (2.29)  the 2.2.5 versions: since 2.29 the same functions
//                      behind the old error handling (errno), the same values
// tests/test_wheel.py checks that the object asks for no newer version.
#include <errno.h>
#include <pthread.h>
#include <stddef.h>
#include <stdint.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#define COMPAT extern "C" __attribute__((visibility("hidden")))
#define OLD(name, version) __asm__(".symver " #name "_old, " #name "@" version)

extern "C" {
int pthread_create_old(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);
int pthread_join_old(pthread_t, void**);
int pthread_detach_old(pthread_t);
int pthread_once_old(pthread_once_t*, void (*)(void));
int pthread_key_create_old(pthread_key_t*, void (*)(void*));
int __pthread_key_create_old(pthread_key_t*, void (*)(void*));
int pthread_key_delete_old(pthread_key_t);
void* pthread_getspecific_old(pthread_key_t);
int pthread_setspecific_old(pthread_key_t, const void*);
int pthread_cond_timedwait_old(pthread_cond_t*, pthread_mutex_t*, const struct timespec*);
int __fxstat64_old(int, int, struct stat64*);
double exp_old(double);
double log_old(double);
double pow_old(double, double);
}
OLD(pthread_create, "GLIBC_2.2.5");
OLD(pthread_join, "GLIBC_2.2.5");
OLD(pthread_detach, "GLIBC_2.2.5");
OLD(pthread_once, "GLIBC_2.2.5");
OLD(pthread_key_create, "GLIBC_2.2.5");
OLD(__pthread_key_create, "GLIBC_2.2.5");
OLD(pthread_key_delete, "GLIBC_2.2.5");
OLD(pthread_getspecific, "GLIBC_2.2.5");
OLD(pthread_setspecific, "GLIBC_2.2.5");
OLD(pthread_cond_timedwait, "GLIBC_2.3.2");
OLD(__fxstat64, "GLIBC_2.2.5");
OLD(exp, "GLIBC_2.2.5");
OLD(log, "GLIBC_2.2.5");
OLD(pow, "GLIBC_2.2.5");

COMPAT int __wrap_pthread_create(pthread_t* t, const pthread_attr_t* a, void* (*f)(void*),
                                 void* arg) {
  return pthread_create_old(t, a, f, arg);
}
COMPAT int __wrap_pthread_join(pthread_t t, void** r) { return pthread_join_old(t, r); }
COMPAT int __wrap_pthread_detach(pthread_t t) { return pthread_detach_old(t); }
COMPAT int __wrap_pthread_once(pthread_once_t* o, void (*f)(void)) { return pthread_once_old(o, f); }
COMPAT int __wrap_pthread_key_create(pthread_key_t* k, void (*d)(void*)) {
  return pthread_key_create_old(k, d);
}
COMPAT int __wrap___pthread_key_create(pthread_key_t* k, void (*d)(void*)) {
  return __pthread_key_create_old(k, d);
}
COMPAT int __wrap_pthread_key_delete(pthread_key_t k) { return pthread_key_delete_old(k); }
COMPAT void* __wrap_pthread_getspecific(pthread_key_t k) { return pthread_getspecific_old(k); }
COMPAT int __wrap_pthread_setspecific(pthread_key_t k, const void* v) {
  return pthread_setspecific_old(k, v);
}

COMPAT int __wrap_pthread_cond_clockwait(pthread_cond_t* cond, pthread_mutex_t* mutex,
                                         clockid_t clock, const struct timespec* abstime) {
  struct timespec deadline = *abstime;
  if (clock == CLOCK_MONOTONIC) {
    struct timespec now_mono, now_real;
    clock_gettime(CLOCK_MONOTONIC, &now_mono);
    clock_gettime(CLOCK_REALTIME, &now_real);
    long long ns = (static_cast<long long>(abstime->tv_sec) - now_mono.tv_sec) * 1000000000LL +
                   (abstime->tv_nsec - now_mono.tv_nsec) + now_real.tv_nsec;
    if (ns < 0) ns = 0;
    deadline.tv_sec = now_real.tv_sec + ns / 1000000000LL;
    deadline.tv_nsec = ns % 1000000000LL;
  }
  return pthread_cond_timedwait_old(cond, mutex, &deadline);
}

COMPAT int __wrap_fstat64(int fd, struct stat64* st) { return __fxstat64_old(1, fd, st); }

COMPAT double __wrap_exp(double x) { return exp_old(x); }
COMPAT double __wrap_log(double x) { return log_old(x); }
COMPAT double __wrap_pow(double x, double y) { return pow_old(x, y); }

COMPAT int __wrap_getentropy(void* buffer, size_t length) {
  if (length > 256) {
    errno = EIO;
    return -1;
  }
  unsigned char* p = static_cast<unsigned char*>(buffer);
  while (length > 0) {
    const long got = syscall(SYS_getrandom, p, length, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    p += got;
    length -= static_cast<size_t>(got);
  }
  return 0;
}

COMPAT uint32_t __wrap_arc4random(void) {
  uint32_t v = 0;
  __wrap_getentropy(&v, sizeof v);
  return v;
}

extern "C" {
__attribute__((visibility("hidden"))) char __wrap___libc_single_threaded = 0;
}
