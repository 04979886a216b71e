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

// Calls f(unit, mask) for each 64-frame unit that [begin, end) touches, with the bits of the
// frames it covers set in mask, frame 64 * unit in the lowest bit.
template <typename F>
void forEachUnit(SampleTime begin, SampleTime end, F f) {
  while (begin < end) {
    const SampleTime unit = begin / 64;
    const SampleTime stop = std::min(end, (unit + 1) * 64);
    const int count = static_cast<int>(stop - begin);
    const uint64_t ones = count == 64 ? ~uint64_t{0} : (uint64_t{1} << count) - 1;
    f(unit, ones << (begin % 64));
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

// The frames of a unit are the bits of one word.
static_assert(Frames<InterleavedFrame<short, 2>>::UNIT == 64, "one unit is 64 frames");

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
  if (n == length())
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
        frames = length() > 0 ? std::realloc(frames_, static_cast<size_t>(n) * sizeof(Frame))
                              : std::malloc(static_cast<size_t>(n) * sizeof(Frame));
    }
    if (!frames) {
      delete[] filled;
      LOG(ERROR) << "Unable to allocate " << n << " frames, " << byteCount(n, sizeof(Frame))
                 << " bytes ";
      return false;
    }
    for (SampleTime w = 0; w < words(length()); ++w)
      filled[w].store(filled_[w].load(std::memory_order_relaxed), std::memory_order_relaxed);
    if (length() == 0)
      std::free(frames_);
    delete[] filled_;
    filled_ = filled;
    frames_ = static_cast<Frame*>(frames);
    preferHugePages(frames_, static_cast<size_t>(n) * sizeof(Frame));
    allocated_ = n;
  }

  if (n < length()) {
    clearFilled(n, length());
    length_.store(n, std::memory_order_release);
    // The unit that now ends at the length may hold data in all of its frames left.
    const SampleTime last = n / UNIT;
    const auto part = partial_.find(last);
    if (n % UNIT != 0 && part != partial_.end() && part->second == framesOf(last)) {
      mark(last);
      partial_.erase(part);
    }
    return true;
  }

  // The last unit, when it was shorter, now also has frames that hold no data.
  const SampleTime last = length() / UNIT;
  if (length() % UNIT != 0 && isFilled(length() - 1)) {
    partial_[last] = framesOf(last);
    unmark(last);
  }
  length_.store(n, std::memory_order_release);
  return true;
}

template <typename Frame>
uint64_t Frames<Frame>::framesOf(SampleTime unit) const {
  const SampleTime count = std::min(length() - unit * UNIT, UNIT);
  return count >= 64 ? ~uint64_t{0} : (uint64_t{1} << count) - 1;
}

template <typename Frame>
void Frames<Frame>::markFilled(SampleTime begin, SampleTime end) {
  // The units that become marked, gathered word by word: one atomic change per word.
  SampleTime at = -1;
  uint64_t marks = 0;
  auto flush = [&] {
    if (marks != 0)
      filled_[at].fetch_or(marks, std::memory_order_release);
    marks = 0;
  };
  auto gather = [&](SampleTime unit) {
    if (unit / 64 != at) {
      flush();
      at = unit / 64;
    }
    marks |= uint64_t{1} << (unit % 64);
  };
  forEachUnit(std::max<SampleTime>(begin, 0), std::min(end, length()),
              [&](SampleTime unit, uint64_t mask) {
                const uint64_t all = framesOf(unit);
                if (mask == all) {
                  gather(unit);
                  if (!partial_.empty())
                    partial_.erase(unit);
                  return;
                }
                if (isFilled(unit * UNIT))
                  return;
                uint64_t& have = partial_[unit];
                have |= mask;
                if (have == all) {
                  gather(unit);
                  partial_.erase(unit);
                }
              });
  flush();
}

template <typename Frame>
bool Frames<Frame>::isFilled(SampleTime begin, SampleTime end) const {
  if (begin >= end)
    return true;
  const SampleTime last = (end - 1) / UNIT;
  for (SampleTime unit = begin / UNIT; unit <= last;) {
    // Whole words where they line up, single units elsewhere.
    if (unit % 64 == 0 && last - unit >= 63) {
      if (word(unit / 64) != ~uint64_t{0})
        return false;
      unit += 64;
    } else {
      if (!((word(unit / 64) >> (unit % 64)) & 1))
        return false;
      ++unit;
    }
  }
  return true;
}

template <typename Frame>
void Frames<Frame>::clearFilled() {
  for (SampleTime w = 0; w < words(length()); ++w)
    filled_[w].store(0, std::memory_order_relaxed);
  partial_.clear();
}

template <typename Frame>
void Frames<Frame>::clearFilled(SampleTime begin, SampleTime end) {
  const auto clearInPart = [this](SampleTime from, SampleTime to) {
    forEachUnit(from, to, [this](SampleTime unit, uint64_t mask) {
      const auto part = partial_.find(unit);
      const uint64_t had = isFilled(unit * UNIT)    ? framesOf(unit)
                           : part != partial_.end() ? part->second
                                                    : 0;
      const uint64_t kept = had & ~mask;
      unmark(unit);
      if (kept != 0)
        partial_[unit] = kept;
      else if (part != partial_.end())
        partial_.erase(part);
    });
  };
  // Only the units at either end may keep frames. Those between lose all of theirs, a whole
  // word of marks at a time: a long track shortened by millions of frames, as when a short one
  // follows it, is cleared at once.
  if (begin % UNIT != 0) {
    const SampleTime stop = std::min(end, (begin / UNIT + 1) * UNIT);
    clearInPart(begin, stop);
    begin = stop;
  }
  if (begin < end && end % UNIT != 0) {
    const SampleTime start = std::max(begin, end / UNIT * UNIT);
    clearInPart(start, end);
    end = start;
  }
  if (begin >= end)
    return;
  const SampleTime first = begin / UNIT;
  const SampleTime last = end / UNIT;
  partial_.erase(partial_.lower_bound(first), partial_.lower_bound(last));
  for (SampleTime unit = first; unit < last;) {
    if (unit % 64 == 0 && last - unit >= 64) {
      filled_[unit / 64].store(0, std::memory_order_relaxed);
      unit += 64;
    } else {
      unmark(unit++);
    }
  }
}

template class Frames<InterleavedFrame<short, 2>>;

}  // namespace audio
}  // namespace orv
