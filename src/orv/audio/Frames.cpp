#include "orv/audio/Frames.h"

#include <glog/logging.h>
#include <juce_core/juce_core.h>
#include <sys/mman.h>

#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <iomanip>
#include <new>
#include <sstream>
#include <string>

namespace orv {
namespace audio {

namespace {

// Assumed when the system does not say how much memory it has.
constexpr int64_t FALLBACK_MEMORY_MEGABYTES = 4096;

// n * size written out in full, for any n: the product of a 64-bit count and a small power of
// two is exact in long double, where it may not fit in any integer type.
std::string byteCount(SampleTime n, size_t size) {
  std::ostringstream out;
  out << std::fixed << std::setprecision(0)
      << static_cast<long double>(n) * static_cast<long double>(size);
  return out.str();
}

// Calls f(word, mask) for each 64-frame word that [begin, end) touches, with the bits of the
// frames it covers set in mask.
template <typename F>
void forEachWord(SampleTime begin, SampleTime end, F f) {
  while (begin < end) {
    const SampleTime word = begin / 64;
    const SampleTime stop = std::min(end, (word + 1) * 64);
    const int count = static_cast<int>(stop - begin);
    const uint64_t ones = count == 64 ? ~uint64_t{0} : (uint64_t{1} << count) - 1;
    f(word, ones << (begin % 64));
    begin = stop;
  }
}

// Asks the kernel to back [storage, storage + bytes) with huge pages where it can. A track is
// tens of megabytes written once from start to end, and on 4 KiB pages the first writes to
// them cost more than decoding the track: one page fault every thousand frames.
void preferHugePages(void* storage, size_t bytes) {
#ifdef MADV_HUGEPAGE
  constexpr uintptr_t HUGE_PAGE = uintptr_t{2} << 20;
  const auto begin = reinterpret_cast<uintptr_t>(storage);
  const uintptr_t first = (begin + HUGE_PAGE - 1) & ~(HUGE_PAGE - 1);
  const uintptr_t last = (begin + bytes) & ~(HUGE_PAGE - 1);
  // Only a hint: where the kernel can't, the storage stays on ordinary pages.
  if (first < last)
    madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
#else
  (void)storage;
  (void)bytes;
#endif
}

// The memory the system could give now without swapping, in bytes, from /proc/meminfo; -1
// when it does not say.
int64_t availableMemoryBytes() {
  std::FILE* info = std::fopen("/proc/meminfo", "r");
  if (!info)
    return -1;
  int64_t kilobytes = -1;
  char line[256];
  while (std::fgets(line, sizeof(line), info))
    if (std::sscanf(line, "MemAvailable: %" SCNd64 " kB", &kilobytes) == 1)
      break;
  std::fclose(info);
  return kilobytes < 0 ? -1 : kilobytes * 1024;
}

// Whether `bytes` more fit in the memory available now: a track that doesn't would push the
// rest of the system into swap or out of memory as it is read in.
bool fitsInAvailableMemory(long double bytes) {
  const int64_t available = availableMemoryBytes();
  return available < 0 || bytes <= static_cast<long double>(available);
}

}  // namespace

short shortFromFloat(float x) {
  if (std::isnan(x))
    x = 0.0f;
  const float y = std::floor((x + 1.0f) * 65535.0f * 0.5f - 32768.0f);
  // Clamped while still a float: converting an out-of-range float to an integer is undefined.
  return static_cast<short>(std::clamp(y, -32768.0f, 32767.0f));
}

template <typename Frame>
Frames<Frame>::~Frames() {
  std::free(frames_);
  delete[] filled_;
}

template <typename Frame>
SampleTime Frames<Frame>::maximumLength() {
  int64_t megabytes = juce::SystemStats::getMemorySizeInMegabytes();
  if (megabytes <= 0)
    megabytes = FALLBACK_MEMORY_MEGABYTES;
  return megabytes * 1024 * 1024 / 2 / static_cast<int64_t>(sizeof(Frame));
}

template <typename Frame>
bool Frames<Frame>::setLength(SampleTime n) {
  if (n == length_)
    return true;

  if (n > allocated_ || n < 0) {
    std::atomic<uint64_t>* filled = nullptr;
    void* frames = nullptr;
    if (n > 0 && n <= maximumLength() &&
        fitsInAvailableMemory(static_cast<long double>(n - allocated_) * sizeof(Frame))) {
      // The marks first: when the frames cannot follow, the old storage is still untouched.
      filled = new (std::nothrow) std::atomic<uint64_t>[static_cast<size_t>(words(n))]();
      // With no frame to keep, the old storage is not moved into the new one: realloc would
      // copy all of it (an earlier track's frames, tens of megabytes).
      if (filled)
        frames = length_ > 0 ? std::realloc(frames_, static_cast<size_t>(n) * sizeof(Frame))
                             : std::malloc(static_cast<size_t>(n) * sizeof(Frame));
    }
    if (!frames) {
      delete[] filled;
      LOG(ERROR) << "Unable to allocate " << n << " frames, " << byteCount(n, sizeof(Frame))
                 << " bytes ";
      return false;
    }
    for (SampleTime w = 0; w < words(length_); ++w)
      filled[w].store(filled_[w].load(std::memory_order_relaxed), std::memory_order_relaxed);
    if (length_ == 0)
      std::free(frames_);
    delete[] filled_;
    filled_ = filled;
    frames_ = static_cast<Frame*>(frames);
    preferHugePages(frames_, static_cast<size_t>(n) * sizeof(Frame));
    allocated_ = n;
    length_ = n;
    return true;
  }

  if (n < length_)
    clearFilled(n, length_);
  length_ = n;
  return true;
}

template <typename Frame>
void Frames<Frame>::markFilled(SampleTime begin, SampleTime end) {
  forEachWord(std::max<SampleTime>(begin, 0), std::min(end, length_),
              [this](SampleTime word, uint64_t mask) {
                filled_[word].fetch_or(mask, std::memory_order_release);
              });
}

template <typename Frame>
void Frames<Frame>::clearFilled() {
  clearFilled(0, length_);
}

template <typename Frame>
void Frames<Frame>::clearFilled(SampleTime begin, SampleTime end) {
  forEachWord(begin, end, [this](SampleTime word, uint64_t mask) {
    filled_[word].fetch_and(~mask, std::memory_order_relaxed);
  });
}

template class Frames<InterleavedFrame<short, 2>>;

}  // namespace audio
}  // namespace orv
