#include "teledisk/block_encoder.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <deque>
#include <functional>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "stream/byte_order.h"

namespace td0 {

namespace {

constexpr std::size_t kLongestRun = 255;
constexpr std::uint32_t kLiteralRunHead = 2;  // 00 n
constexpr std::uint32_t kPatternRunSize = 4;  // 01 n pattern[2]
// Above this many places to weigh against each other, a sector is planned
// byte by byte instead (PlanRunsByBytes), whose work is linear.
constexpr std::size_t kMostPlaces = 256;

void PutBlockHead(std::vector<std::uint8_t>& out, std::size_t block_length, BlockEncoding encoding) {
  std::uint8_t head[3];
  PutLe16(head, static_cast<std::uint16_t>(block_length));
  head[2] = static_cast<std::uint8_t>(encoding);
  out.insert(out.end(), head, head + 3);
}

// The bytes `length` literal bytes take as literal runs of at most 255.
constexpr std::uint32_t LiteralCost(std::size_t length) {
  return static_cast<std::uint32_t>(length + kLiteralRunHead * ((length + kLongestRun - 1) / kLongestRun));
}

// The first of the literal runs `length` bytes are split into: the shortest
// first, as a plan by every byte splits them (the fewest bytes, then the
// shortest first run).
constexpr std::uint32_t FirstLiteralRun(std::size_t length) {
  return static_cast<std::uint32_t>(length - (length - 1) / kLongestRun * kLongestRun);
}

void PutLiterals(std::span<const std::uint8_t> bytes, std::vector<std::uint8_t>& out) {
  while (!bytes.empty()) {
    const std::size_t length = FirstLiteralRun(bytes.size());
    out.push_back(0);
    out.push_back(static_cast<std::uint8_t>(length));
    out.insert(out.end(), bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(length));
    bytes = bytes.subspan(length);
  }
}

void PutPatternRun(const std::uint8_t* pair, std::size_t pairs, std::vector<std::uint8_t>& out) {
  const std::uint8_t run[4] = {1, static_cast<std::uint8_t>(pairs), pair[0], pair[1]};
  out.insert(out.end(), run, run + 4);
}

bool IsOnePair(std::span<const std::uint8_t> data) {
  return data.size() >= 2 && data.size() % 2 == 0 && std::memcmp(data.data(), data.data() + 2, data.size() - 2) == 0;
}

// Bit x set where p[x] == p[x + 2], for x in 0..15; reads p[0..18).
unsigned RepeatMask(const std::uint8_t* p) {
#if defined(__SSE2__)
  const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 2));
  return static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(a, b)));
#else
  // Eight bytes a step: the high bit of each byte of `zero` is set where the
  // two words agree, and a multiplication gathers those bits into one byte.
  constexpr std::uint64_t kLow7 = 0x7F7F7F7F7F7F7F7Full;
  unsigned m = 0;
  for (unsigned half = 0; half < 2; ++half) {
    std::uint64_t a = 0, b = 0;
    std::memcpy(&a, p + 8 * half, 8);
    std::memcpy(&b, p + 8 * half + 2, 8);
    if constexpr (std::endian::native == std::endian::big) {
      a = __builtin_bswap64(a);
      b = __builtin_bswap64(b);
    }
    const std::uint64_t x = a ^ b;
    const std::uint64_t zero = ~(((x & kLow7) + kLow7) | x | kLow7);
    m |= static_cast<unsigned>(((zero >> 7) * 0x0102040810204080ull) >> 56) << (8 * half);
  }
  return m;
#endif
}

// Whether four places in a row have data[x] == data[x + 2]: a pattern run
// of three pairs, the shortest that saves bytes. Sixteen places a step, the
// last three of each step carried into the next.
bool HasLongRepeat(std::span<const std::uint8_t> data) {
  if (data.size() < 6) return false;
  const std::size_t places = data.size() - 2;
  unsigned carried = 0;
  std::size_t i = 0;
  for (; i + 16 <= places; i += 16) {
    const unsigned v = (RepeatMask(data.data() + i) << 3) | carried;
    if ((v & (v >> 1) & (v >> 2) & (v >> 3)) != 0) return true;
    carried = v >> 16;
  }
  unsigned run = 0;
  for (unsigned b = 0; b < 3; ++b) run = (carried >> b) & 1 ? run + 1 : 0;
  for (; i < places; ++i) {
    run = data[i] == data[i + 2] ? run + 1 : 0;
    if (run >= 4) return true;
  }
  return false;
}

// The maximal stretches of places x with data[x] == data[x + 2], two or more
// long, as begin and end pairs appended to `stretches`: a pattern run of k
// pairs can start only at an x inside one, k up to (end + 2 - x) / 2. One
// pass, sixteen places a step; the common step, without two such places side
// by side, is a load, a compare and a branch. Returns the longest.
std::size_t FindRepeats(std::span<const std::uint8_t> data, std::vector<std::uint32_t>& stretches) {
  if (data.size() < 4) return 0;
  const std::size_t places = data.size() - 2;
  std::size_t longest = 0, begin = 0;
  bool open = false;
  const auto close = [&](std::size_t end) {
    open = false;
    if (end - begin < 2) return;
    stretches.push_back(static_cast<std::uint32_t>(begin));
    stretches.push_back(static_cast<std::uint32_t>(end));
    longest = std::max(longest, end - begin);
  };
  // The places of `mask` (bits 0..width) from `base` on.
  const auto walk = [&](unsigned mask, unsigned width, std::size_t base) {
    for (unsigned t = 0; t < width;) {
      if (open) {
        t += static_cast<unsigned>(std::countr_one(mask >> t));
        if (t < width) close(base + t);
      } else {
        const unsigned rest = mask >> t;
        if (rest == 0) return;
        t += static_cast<unsigned>(std::countr_zero(rest));
        open = true;
        begin = base + t;
      }
    }
  };
  std::size_t i = 0;
  for (; i + 16 <= places; i += 16) {
    const unsigned mask = RepeatMask(data.data() + i);
    if (open && mask == 0xFFFF) continue;
    // Lone places are no stretch: only those beside another are walked, the
    // first when a stretch goes on into it, the last as it may go on.
    const unsigned paired = mask & ((mask >> 1) | (mask << 1) | (open ? 1u : 0u) | 0x8000u);
    if (!open && paired == 0) continue;
    walk(paired, 16, i);
  }
  unsigned mask = 0;
  const auto width = static_cast<unsigned>(places - i);
  for (unsigned x = 0; x < width; ++x) mask |= unsigned{data[i + x] == data[i + x + 2]} << x;
  walk(mask, width, i);
  if (open) close(places);
  return longest;
}

// Fills cost[i] (the fewest run bytes for data[i..n)) and choice[i] (the
// run to start there: 0 a pattern run of as many pairs as repeat, up to 255;
// L > 0 a literal run of L bytes), from the end backwards. A literal run
// from i costs 2 + L + cost[i + L]: the least of j + cost[j] over the next
// 255 positions, kept in a window of candidates in increasing order.
void PlanRunsByBytes(std::span<const std::uint8_t> data, std::span<std::uint32_t> cost,
                     std::span<std::uint32_t> choice, std::span<std::uint32_t> pairs) {
  const std::size_t n = data.size();
  cost[n] = 0;
  std::deque<std::size_t> window;  // positions j > i, j + cost[j] increasing
  for (std::size_t i = n; i-- > 0;) {
    const std::size_t j = i + 1;
    while (!window.empty() && window.back() + cost[window.back()] >= j + cost[j]) window.pop_back();
    window.push_back(j);
    if (window.front() > i + kLongestRun) window.pop_front();
    const std::size_t best = window.front();
    cost[i] = static_cast<std::uint32_t>(kLiteralRunHead + best - i + cost[best]);
    choice[i] = static_cast<std::uint32_t>(best - i);

    // Pairs repeating from i on, the pair at i itself included.
    pairs[i] = 0;
    if (i + 1 < n) {
      pairs[i] = 1;
      if (i + 3 < n && data[i] == data[i + 2] && data[i + 1] == data[i + 3]) pairs[i] = pairs[i + 2] + 1;
      const std::size_t k = std::min<std::size_t>(pairs[i], kLongestRun);
      const std::uint32_t pattern = kPatternRunSize + cost[i + 2 * k];
      if (pattern < cost[i]) {
        cost[i] = pattern;
        choice[i] = 0;
      }
    }
  }
}

// Writes the runs PlanRunsByBytes chose.
void PutPlannedRuns(std::span<const std::uint8_t> data, std::span<const std::uint32_t> choice,
                    std::span<const std::uint32_t> pairs, std::vector<std::uint8_t>& out) {
  for (std::size_t i = 0; i < data.size();) {
    if (choice[i] == 0) {
      const std::size_t k = std::min<std::size_t>(pairs[i], kLongestRun);
      PutPatternRun(data.data() + i, k, out);
      i += 2 * k;
    } else {
      PutLiterals(data.subspan(i, choice[i]), out);
      i += choice[i];
    }
  }
}

// The runs of a sector with few stretches of repeats, as a shortest path
// over the places where a run may begin: 0, each stretch's first two places
// (either parity of pairs), and where a pattern run that begins at such a
// place ends (as many pairs as repeat, up to 255; at a stretch's end one
// pair fewer too, which leaves room for a stretch that overlaps it). Between
// two places the bytes are literal, in runs of at most 255. A longer
// literal stretch or a shorter pattern run never saves a byte, so no split
// of the sector into runs is smaller. Returns false, writing nothing, when
// there are more than kMostPlaces places.
class SparsePlan {
 public:
  // Plans the runs of `data` over its `stretches` (FindRepeats); false when
  // there are more than kMostPlaces places to weigh.
  bool Plan(std::span<const std::uint8_t> data, std::span<const std::uint32_t> stretches) {
    data_ = data;
    const auto n = static_cast<std::uint32_t>(data.size());
    if (1 + stretches.size() > kMostPlaces) return false;
    // Places in increasing order, each once: the stretches' first two places
    // merged with the ends of runs from places before, which lie past them
    // and are kept in `pending_` from the largest down.
    pending_size_ = 0;
    AddPending(0, kNoRun);
    // A stretch longer than one run of 255 pairs may also end its runs at its
    // end (or up to three bytes short, for a stretch that overlaps it), the
    // bytes left over going to the literal run before: those starts too.
    for (std::size_t s = 0; s < stretches.size(); s += 2) {
      const std::uint32_t begin = stretches[s], end = stretches[s + 1] + 2;
      constexpr auto kRunBytes = static_cast<std::uint32_t>(2 * kLongestRun);
      for (std::uint32_t anchor = end; anchor + 3 >= end && anchor >= begin + kRunBytes; --anchor) {
        for (std::uint32_t at = anchor - kRunBytes;; at -= kRunBytes) {
          if (at >= begin + 2) {
            if (pending_size_ == pending_.size() / 2) return false;
            AddPending(at, kNoRun);
          }
          if (at < begin + kRunBytes) break;
        }
      }
    }
    count_ = 0;
    std::size_t next_start = 0;  // the next of the stretches' first places, 2 a stretch
    std::size_t stretch = 0;     // the first stretch that may hold the place at hand
    std::uint32_t last = UINT32_MAX;
    for (;;) {
      std::uint32_t at = UINT32_MAX, run = kNoRun;
      if (next_start < stretches.size()) at = stretches[next_start & ~std::size_t{1}] + (next_start & 1);
      const bool from_pending = pending_size_ != 0 && pending_[pending_size_ - 1] >> 32 <= at;
      if (from_pending) {
        const std::uint64_t entry = pending_[--pending_size_];
        at = static_cast<std::uint32_t>(entry >> 32);
        run = static_cast<std::uint32_t>(entry);
      } else if (next_start < stretches.size()) {
        ++next_start;
      } else {
        break;
      }
      // The run that ends here ends at this place's index.
      if (run != kNoRun) end_of_run_[run] = static_cast<std::uint32_t>(at == last ? count_ - 1 : count_);
      if (at == last) continue;
      while (stretch < stretches.size() && stretches[stretch + 1] <= at) stretch += 2;
      const std::uint32_t repeat =
          stretch < stretches.size() && stretches[stretch] <= at ? (stretches[stretch + 1] + 2 - at) / 2 : 0;
      // A stretch's second place with one pair from it is no start, and no
      // run ends there: a literal run never ends better there than at the
      // next place.
      if (repeat < 2 && run == kNoRun && at != 0) continue;
      last = at;
      if (count_ + 1 == kMostPlaces) return false;
      places_[count_] = at;
      pairs_at_[count_++] = repeat >= 2 ? repeat : 0;
      if (repeat < 2) continue;
      const std::uint32_t k = std::min<std::uint32_t>(repeat, kLongestRun);
      const auto runs = static_cast<std::uint32_t>(2 * (count_ - 1));
      AddPending(at + 2 * k, runs);
      end_of_run_[runs + 1] = UINT32_MAX;
      if (k == repeat && k > 2) AddPending(at + 2 * (k - 1), runs + 1);
    }
    if (places_[count_ - 1] != n) {
      places_[count_] = n;
      pairs_at_[count_++] = 0;
    }

    cost_[count_ - 1] = 0;
    min_reach_[count_ - 1] = n;
    // Places up to 255 bytes on, one literal run away, by increasing
    // place + cost (of equal ones the nearest): the front is the best.
    std::size_t front = 0, back = 0;
    // Places from `far` on are more than 255 bytes on.
    std::size_t far = count_;
    for (std::size_t j = count_ - 1; j-- > 0;) {
      const std::uint32_t at = places_[j];
      const auto reach = [&](std::size_t t) { return places_[t] + cost_[t]; };
      while (back != front && reach(window_[back - 1]) >= reach(j + 1)) --back;
      window_[back++] = static_cast<std::uint32_t>(j + 1);
      while (front != back && places_[window_[front]] - at > kLongestRun) ++front;
      while (places_[far - 1] - at > kLongestRun) --far;
      // Literal to a later place (or the end) and on from there; of equal
      // plans the shortest first literal run, and a pattern run only when shorter.
      std::uint32_t best = UINT32_MAX, first = 0, pairs = 0;
      std::size_t next = count_ - 1;
      if (front != back) {
        next = window_[front];
        first = places_[next] - at;
        best = first + kLiteralRunHead + cost_[next];
      }
      // A literal stretch of more than 255 bytes costs at least 4 bytes more
      // than its bytes: past the best, the far places need no look.
      if (far < count_ && std::uint64_t{min_reach_[far]} + 2 * kLiteralRunHead <= std::uint64_t{best} + at) {
        for (std::size_t t = far; t < count_; ++t) {
          const std::uint32_t length = places_[t] - at;
          const std::uint32_t c = LiteralCost(length) + cost_[t];
          const std::uint32_t f = FirstLiteralRun(length);
          if (c < best || (c == best && f < first)) best = c, next = t, first = f;
        }
      }
      const std::uint32_t repeat = pairs_at_[j];
      if (repeat >= 2) {
        const std::uint32_t k = std::min<std::uint32_t>(repeat, kLongestRun);
        for (std::uint32_t option = 0; option < 2; ++option) {
          const std::uint32_t t = end_of_run_[2 * j + option];
          if (t == UINT32_MAX) break;
          const std::uint32_t c = kPatternRunSize + cost_[t];
          if (c < best) best = c, next = t, pairs = k - option;
        }
      }
      cost_[j] = best;
      min_reach_[j] = std::min(at + best, min_reach_[j + 1]);
      next_[j] = static_cast<std::uint32_t>(next);
      pairs_[j] = pairs;
    }
    return true;
  }

  // The run bytes of the plan, the BlockLength field and encoding aside.
  std::uint32_t Cost() const { return cost_[0]; }

  void Put(std::vector<std::uint8_t>& out) const {
    for (std::size_t j = 0; j + 1 < count_; j = next_[j]) {
      const std::uint32_t at = places_[j];
      if (pairs_[j] != 0) {
        PutPatternRun(data_.data() + at, pairs_[j], out);
      } else {
        PutLiterals(data_.subspan(at, places_[next_[j]] - at), out);
      }
    }
  }

 private:
  static constexpr std::uint32_t kNoRun = UINT32_MAX;

  // Keeps pending_ in decreasing order of place; it holds few at a time.
  // `run` names the pattern run that ends there (2 * its place's index, + 1
  // for the run one pair short), or kNoRun.
  void AddPending(std::uint32_t place, std::uint32_t run) {
    const std::uint64_t entry = std::uint64_t{place} << 32 | run;
    std::size_t i = pending_size_++;
    for (; i > 0 && pending_[i - 1] < entry; --i) pending_[i] = pending_[i - 1];
    pending_[i] = entry;
  }

  std::span<const std::uint8_t> data_;
  // Each place taken adds at most two run ends; the starts at stretches'
  // ends take at most half.
  std::array<std::uint64_t, 4 * kMostPlaces> pending_;
  std::size_t pending_size_ = 0;
  std::array<std::uint32_t, kMostPlaces> places_, pairs_at_, cost_, next_, pairs_, window_, min_reach_;
  // The indexes of the places where a place's pattern runs end (see AddPending).
  std::array<std::uint32_t, 2 * kMostPlaces> end_of_run_;
  std::size_t count_ = 0;
};

}  // namespace

std::size_t DataBlockSizeAtLeast(std::span<const std::uint8_t> data, bool raw_only) {
  const std::size_t n = data.size();
  if (raw_only) return MaxDataBlockSize(n);
  if (IsOnePair(data) && n / 2 <= 0xFFFF) return 7;
  // A run block holds one run at least, of four bytes or more.
  if (HasLongRepeat(data)) return 3 + kPatternRunSize;
  return MaxDataBlockSize(n);
}

BlockEncoding EncodeDataBlock(std::span<const std::uint8_t> data, bool raw_only, std::vector<std::uint8_t>& out,
                              std::vector<std::uint32_t>& scratch) {
  const std::size_t n = data.size();
  if (!raw_only && IsOnePair(data) && n / 2 <= 0xFFFF) {
    PutBlockHead(out, 5, BlockEncoding::kPattern);
    std::uint8_t body[4];
    PutLe16(body, static_cast<std::uint16_t>(n / 2));
    body[2] = data[0];
    body[3] = data[1];
    out.insert(out.end(), body, body + 4);
    return BlockEncoding::kPattern;
  }
  scratch.clear();
  // Runs save bytes only where a pattern run of three pairs or more fits: a
  // sector without one is raw, found in one cheap pass; the plan itself
  // weighs only the few places where runs may begin.
  if (!raw_only && HasLongRepeat(data)) {
    FindRepeats(data, scratch);
    SparsePlan plan;
    if (plan.Plan(data, scratch)) {
      // Runs only where they save bytes: a tie keeps the simpler raw block.
      if (plan.Cost() < n) {
        PutBlockHead(out, 1 + plan.Cost(), BlockEncoding::kRuns);
        plan.Put(out);
        return BlockEncoding::kRuns;
      }
    } else {
      scratch.resize(3 * n + 1);
      const std::span<std::uint32_t> all(scratch);
      const auto cost = all.first(n + 1), choice = all.subspan(n + 1, n), pairs = all.subspan(2 * n + 1, n);
      PlanRunsByBytes(data, cost, choice, pairs);
      if (cost[0] < n) {
        PutBlockHead(out, 1 + cost[0], BlockEncoding::kRuns);
        PutPlannedRuns(data, choice, pairs, out);
        return BlockEncoding::kRuns;
      }
    }
  }
  PutBlockHead(out, n + 1, BlockEncoding::kRaw);
  out.insert(out.end(), data.begin(), data.end());
  return BlockEncoding::kRaw;
}

}  // namespace td0
