// StartTrace: with VELLUMOR_START_TRACE set, each call writes "start-trace STAGE MINOR-FAULTS
// NANOSECONDS" (the process's minor page faults so far and the monotonic clock) to standard
// error, so that the start-up can be timed stage by stage from outside (bench/app/README.md).
// Otherwise it costs one getenv, at the first call.
#pragma once

#include <sys/resource.h>
#include <time.h>

#include <cstdio>
#include <cstdlib>

namespace vellumor {

inline void StartTrace(const char* stage) {
  static const bool on = std::getenv("VELLUMOR_START_TRACE") != nullptr;
  if (!on) return;
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  std::fprintf(stderr, "start-trace %s %ld %lld\n", stage, usage.ru_minflt,
               static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec);
}

}  // namespace vellumor
