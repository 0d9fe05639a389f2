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
constexpr std::size_t kMaxDataSize = 65534;  // BlockLength is 16 bits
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
    std::uint64_t a = LoadWord64(p + 8 * half), b = LoadWord64(p + 8 * half + 2);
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

// The places x < n - 2 with data[x] == data[x + 2] as bits, 64 a word (bits
// past the last place clear), sixteen places a step; n >= 18. Returns whether
// four places in a row are set: a pattern run of three pairs, the shortest
// that saves bytes.
bool RepeatWords(std::span<const std::uint8_t> data, std::uint64_t* words) {
  const std::size_t places = data.size() - 2, full = places / 64;
  const std::uint8_t* p = data.data();
  std::uint64_t four = 0, before = 0;
  const auto put = [&](std::size_t w, std::uint64_t m) {
    words[w] = m;
    four |= m & (m << 1 | before >> 63) & (m << 2 | before >> 62) & (m << 3 | before >> 61);
    before = m;
  };
  for (std::size_t w = 0; w < full; ++w) {
    const std::uint8_t* q = p + 64 * w;
    put(w, std::uint64_t{RepeatMask(q)} | std::uint64_t{RepeatMask(q + 16)} << 16 |
               std::uint64_t{RepeatMask(q + 32)} << 32 | std::uint64_t{RepeatMask(q + 48)} << 48);
  }
  if (64 * full < places) {
    std::uint64_t bits = 0;
    for (std::size_t at = 64 * full; at < places; at += 16) {
      // The last step ends at the last place, over places of the step before.
      const unsigned m = at + 16 <= places ? RepeatMask(p + at)
                                           : RepeatMask(p + places - 16) >> (16 - (places - at));
      bits |= std::uint64_t{m} << (at % 64);
    }
    put(full, bits);
  }
  return four != 0;
}

// The maximal stretches of set places two or more long, as begin and end
// (one past the last place) pairs written to `stretches`; returns the words
// written. A pattern run of k pairs can start only at an x inside one, k up
// to (end + 2 - x) / 2. Lone places are cleared first, so a word without
// stretches costs a few operations.
std::size_t FindStretches(const std::uint64_t* words, std::size_t places, std::uint32_t* stretches) {
  const std::size_t count = (places + 63) / 64;
  std::size_t size = 0;
  std::uint32_t begin = 0;
  bool open = false;
  std::uint64_t before = 0;
  for (std::size_t w = 0; w < count; ++w) {
    const std::uint64_t m = words[w], next = w + 1 < count ? words[w + 1] : 0;
    const std::uint64_t paired = m & ((m << 1 | before >> 63) | (m >> 1 | next << 63));
    before = m;
    const auto base = static_cast<std::uint32_t>(64 * w);
    for (unsigned t = 0; t < 64;) {
      const std::uint64_t rest = (open ? ~paired : paired) >> t;
      if (rest == 0) break;
      t += static_cast<unsigned>(std::countr_zero(rest));
      if (open) {
        stretches[size++] = begin;
        stretches[size++] = base + t;
      } else {
        begin = base + t;
      }
      open = !open;
    }
  }
  if (open) {
    stretches[size++] = begin;
    stretches[size++] = static_cast<std::uint32_t>(places);
  }
  return size;
}

// Which stretches a smallest plan needs; keeps those in `stretches` (begin
// and end pairs, `size` words) and returns the words kept.
//
// A pattern run costs 4 bytes for 2k bytes, L literal bytes L + 2 H(L) with
// H(L) = ceil(L / 255). Of the smallest plans take one with the fewest
// pattern runs, and in it a group: runs side by side, between literal
// stretches of A and C bytes (0 at a sector end). Its runs lie in one
// cluster, stretches less than three places apart (runs of stretches
// further apart cannot touch). The group as literal bytes would cost
// S + 2 (H(A + B + C) - H(A) - H(C)) more, S = B - 4r for its B bytes and r
// runs; in this plan that is a loss. So:
// - every run has two pairs or more (one pair, S = -2, adds at most one
//   head as literal bytes): it lies in a stretch of two places or more;
// - a group with S <= 2 is next to a sector end or within a literal span
//   A + B + C of over 255 bytes (else a header is saved).
// S >= 4 needs a stretch of six places (four pairs) or two of four: other
// clusters are weak, needed only at a sector end or in a span over 255
// bytes. No literal stretch of a smallest plan holds the 8 bytes of a window
// of six places (a run of four pairs there saves two bytes or more), so
// such a span between windows that start at x and y (-1 and n - 7 past the
// ends) is at most y - x + 6 bytes long. In a sector of 256 bytes or fewer
// it would be the whole sector, one weak group between two literal
// stretches: more than raw.
std::size_t KeepStretches(std::size_t n, std::uint32_t* stretches, std::size_t size) {
  const std::size_t count = size / 2;
  const auto length = [&](std::size_t s) { return stretches[2 * s + 1] - stretches[2 * s]; };
  const auto places = static_cast<std::uint32_t>(n - 2);
  std::ptrdiff_t window_before = -1;  // where the last window of six places starts
  std::size_t next_six = 0;           // the first stretch of six places from here on
  std::size_t kept = 0;
  for (std::size_t c = 0; c < count;) {
    std::size_t d = c;
    unsigned fours = 0;
    bool six = false;
    do {
      six |= length(d) >= 6;
      fours += length(d) >= 4;
      ++d;
    } while (d < count && stretches[2 * d] - stretches[2 * d - 1] <= 2);
    bool keep = six || fours >= 2 || stretches[2 * c] == 0 || stretches[2 * d - 1] == places;
    if (!keep && n > 256) {
      if (next_six < d) {
        next_six = d;
        while (next_six < count && length(next_six) < 6) ++next_six;
      }
      const std::ptrdiff_t window_after = next_six < count ? static_cast<std::ptrdiff_t>(stretches[2 * next_six])
                                                           : static_cast<std::ptrdiff_t>(n) - 7;
      keep = window_after - window_before + 6 > 255;
    }
    for (std::size_t s = c; s < d; ++s) {
      if (length(s) >= 6) window_before = static_cast<std::ptrdiff_t>(stretches[2 * s + 1]) - 6;
      if (!keep) continue;
      stretches[2 * kept] = stretches[2 * s];
      stretches[2 * kept + 1] = stretches[2 * s + 1];
      ++kept;
    }
    c = d;
  }
  return 2 * kept;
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
  // Plans the runs of `data` over its `stretches` (FindStretches); false when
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

// The runs of a sector over its stretches, stretch by stretch, in a model
// that lets a literal run be of any length (L bytes cost L + 2): a lower
// bound of every plan's size, and the size itself of a plan without literal
// stretches over 255 bytes. With every stretch at most 510 bytes long (one
// run covers it), a smallest plan of the model starts its runs at a
// stretch's first or second place (a run that starts later after a literal
// of two bytes or more takes one more pair; after one literal byte, the same
// run one byte earlier costs no more) and ends them at the stretch's end or
// one pair short (ending two pairs short or more, it takes one more pair of
// the literal after). The runs of a stretch start after the last run of the
// stretch before has ended, so the plan is a shortest path over six places
// a stretch: its two starts and the four places where its runs end.
class StretchPlan {
 public:
  enum class Result : std::uint8_t { kRaw, kRuns, kUnsure };

  // Plans `data` over `count` stretches; `from` holds two words a stretch,
  // `runs` two a run (at most two a stretch and one more). kRaw: no plan is
  // smaller than raw; kRuns: Cost() is the smallest; kUnsure: the model
  // leaves out what the plan needs (a stretch over 510 bytes, or a literal
  // stretch over 255 bytes in a plan smaller than raw).
  Result Plan(std::span<const std::uint8_t> data, const std::uint32_t* stretches, std::size_t count,
              std::uint32_t* from, std::uint32_t* runs) {
    data_ = data;
    runs_ = runs;
    const auto n = static_cast<std::int32_t>(data.size());
    // The cost of the bytes before each place where the stretch before ends
    // a run (e - 1 + t for t = 0..3), the sector's start posing as the end
    // of a stretch before the first (e = -2, its place 0 at t = 3).
    std::int32_t ends[4] = {kNone, kNone, kNone, 0};
    std::int32_t e = -2;
    // The least cost - place over the places where runs ended so far: a
    // literal stretch from there to place p costs p + 2 + least.
    std::int32_t least = kNone;
    std::uint32_t least_end = 0;
    const auto reach = [&](std::size_t j, unsigned t) {
      const std::int32_t at = e - 1 + static_cast<std::int32_t>(t);
      if (ends[t] - at < least) {
        least = ends[t] - at;
        least_end = static_cast<std::uint32_t>(4 * j + t);
      }
    };
    for (std::size_t j = 0; j < count; ++j) {
      const auto b = static_cast<std::int32_t>(stretches[2 * j]);
      const std::int32_t bytes = static_cast<std::int32_t>(stretches[2 * j + 1]) + 2 - b;
      if (bytes > static_cast<std::int32_t>(2 * kLongestRun)) return Result::kUnsure;
      // Ends are named 4 * (stretch + 1) + t; the stretch before is j - 1.
      reach(j, 0), reach(j, 1), reach(j, 2);
      const bool touches = b == e + 1;  // the stretch before's last end is b + 1
      if (!touches) reach(j, 3);
      std::int32_t first = b + 2 + least;
      std::uint32_t first_from = kLiteral | least_end;
      const unsigned at_b = touches ? 2 : 3;
      if (b == e - 1 + static_cast<std::int32_t>(at_b) && ends[at_b] <= first) {
        first = ends[at_b];
        first_from = static_cast<std::uint32_t>(4 * j + at_b);
      }
      if (touches) reach(j, 3);
      std::int32_t second = b + 3 + least;
      std::uint32_t second_from = kLiteral | least_end;
      if (touches && ends[3] <= second) {
        second = ends[3];
        second_from = static_cast<std::uint32_t>(4 * j + 3);
      }
      from[2 * j] = first_from;
      from[2 * j + 1] = second_from;
      // From the first place the runs end at e + 2 - odd (and a pair short
      // of that), from the second at e + 1 + odd.
      const std::int32_t odd = bytes & 1;
      ends[0] = ends[1] = ends[2] = ends[3] = kNone;
      ends[3 - odd] = first + kPatternRunSize;
      if (bytes >= 6) ends[1 - odd] = first + kPatternRunSize;
      if (bytes >= 5) ends[2 + odd] = second + kPatternRunSize;
      if (bytes >= 7) ends[odd] = second + kPatternRunSize;
      e = static_cast<std::int32_t>(stretches[2 * j + 1]);
    }
    reach(count, 0), reach(count, 1), reach(count, 2), reach(count, 3);
    cost_ = n + 2 + least;
    std::uint32_t last = kLiteral | least_end;
    if (e + 2 == n && ends[3] <= cost_) {
      cost_ = ends[3];
      last = static_cast<std::uint32_t>(4 * count + 3);
    }
    if (cost_ >= n) return Result::kRaw;

    // The runs from the end back: place and 0 for a literal run to the next
    // run's place, place and pairs for a pattern run.
    count_ = 0;
    std::int32_t to = n;
    for (std::uint32_t end = last;;) {
      if ((end & kLiteral) != 0) {
        end &= ~kLiteral;
        const std::int32_t at = Place(stretches, end);
        if (to - at > static_cast<std::int32_t>(kLongestRun)) return Result::kUnsure;
        runs_[count_++] = static_cast<std::uint32_t>(at);
        runs_[count_++] = 0;
        to = at;
      }
      if (end < 4) break;  // the sector's start
      const std::size_t j = end / 4 - 1;
      const std::uint32_t b = stretches[2 * j], odd = (stretches[2 * j + 1] + 2 - b) & 1;
      const std::uint32_t second = ((end & 3) ^ odd ^ 1) & 1;  // the run starts at b + second
      const std::uint32_t at = b + second;
      runs_[count_++] = at;
      runs_[count_++] = static_cast<std::uint32_t>(to - static_cast<std::int32_t>(at)) / 2;
      to = static_cast<std::int32_t>(at);
      end = from[2 * j + second];
    }
    return Result::kRuns;
  }

  // The run bytes of the plan, the BlockLength field and encoding aside.
  std::uint32_t Cost() const { return static_cast<std::uint32_t>(cost_); }

  // Writes the runs at `out`, Cost() bytes.
  void Put(std::uint8_t* out) const {
    const std::uint8_t* bytes = data_.data();
    // The runs were found from the end back; a literal run ends where the
    // run after it starts.
    for (std::size_t i = count_; i > 0;) {
      i -= 2;
      const std::uint32_t at = runs_[i], pairs = runs_[i + 1];
      if (pairs != 0) {
        out[0] = 1;
        out[1] = static_cast<std::uint8_t>(pairs);
        out[2] = bytes[at];
        out[3] = bytes[at + 1];
        out += kPatternRunSize;
      } else {
        const std::uint32_t length = (i > 0 ? runs_[i - 2] : static_cast<std::uint32_t>(data_.size())) - at;
        out[0] = 0;
        out[1] = static_cast<std::uint8_t>(length);
        std::memcpy(out + kLiteralRunHead, bytes + at, length);
        out += kLiteralRunHead + length;
      }
    }
  }

 private:
  static constexpr std::int32_t kNone = INT32_MAX / 4;
  static constexpr std::uint32_t kLiteral = 1u << 31;

  // The place of end `end` (see Plan).
  static std::int32_t Place(const std::uint32_t* stretches, std::uint32_t end) {
    if (end < 4) return 0;
    return static_cast<std::int32_t>(stretches[2 * (end / 4 - 1) + 1]) - 1 + static_cast<std::int32_t>(end & 3);
  }

  std::span<const std::uint8_t> data_;
  std::uint32_t* runs_ = nullptr;
  std::size_t count_ = 0;
  std::int32_t cost_ = 0;
};

// The runs of PlanRunsByBytes, when smaller than raw; false, writing nothing, otherwise.
bool PutRunsByBytes(std::span<const std::uint8_t> data, std::vector<std::uint8_t>& out,
                    std::vector<std::uint32_t>& scratch) {
  const std::size_t n = data.size();
  scratch.resize(3 * n + 1);
  const std::span<std::uint32_t> all(scratch);
  const auto cost = all.first(n + 1), choice = all.subspan(n + 1, n), pairs = all.subspan(2 * n + 1, n);
  PlanRunsByBytes(data, cost, choice, pairs);
  if (cost[0] >= n) return false;
  PutBlockHead(out, 1 + cost[0], BlockEncoding::kRuns);
  PutPlannedRuns(data, choice, pairs, out);
  return true;
}

// The runs of a SparsePlan over `stretches` (or, over too many places, by
// every byte), when smaller than raw; false, writing nothing, otherwise.
bool PutSparseRuns(std::span<const std::uint8_t> data, std::span<const std::uint32_t> stretches,
                   std::vector<std::uint8_t>& out, std::vector<std::uint32_t>& scratch) {
  SparsePlan plan;
  if (!plan.Plan(data, stretches)) return PutRunsByBytes(data, out, scratch);
  // Runs only where they save bytes: a tie keeps the simpler raw block.
  if (plan.Cost() >= data.size()) return false;
  PutBlockHead(out, 1 + plan.Cost(), BlockEncoding::kRuns);
  plan.Put(out);
  return true;
}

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
  // Runs save bytes only where a pattern run of three pairs or more fits: a
  // sector without one is raw, found in one cheap pass; the plan itself
  // weighs only the stretches a smallest plan may need.
  if (!raw_only && n >= 18 && n <= kMaxDataSize) {
    std::array<std::uint64_t, (kMaxDataSize + 63) / 64> words;
    if (RepeatWords(data, words.data())) {
      // A stretch takes two places and one more before the next.
      const std::size_t most = (n - 1) / 3 + 1;
      if (scratch.size() < 8 * most + 2) scratch.resize(8 * most + 2);
      std::uint32_t* const stretches = scratch.data();
      const std::size_t size = KeepStretches(n, stretches, FindStretches(words.data(), n - 2, stretches));
      if (size != 0) {
        StretchPlan plan;
        switch (plan.Plan(data, stretches, size / 2, stretches + size, stretches + 2 * size)) {
          case StretchPlan::Result::kRaw:
            break;
          case StretchPlan::Result::kRuns: {
            PutBlockHead(out, 1 + plan.Cost(), BlockEncoding::kRuns);
            const std::size_t at = out.size();
            out.resize(at + plan.Cost());
            plan.Put(out.data() + at);
            return BlockEncoding::kRuns;
          }
          case StretchPlan::Result::kUnsure:
            if (PutSparseRuns(data, std::span<const std::uint32_t>(stretches, size), out, scratch)) {
              return BlockEncoding::kRuns;
            }
            break;
        }
      }
    }
  } else if (!raw_only && HasLongRepeat(data)) {
    if (PutRunsByBytes(data, out, scratch)) return BlockEncoding::kRuns;
  }
  PutBlockHead(out, n + 1, BlockEncoding::kRaw);
  out.insert(out.end(), data.begin(), data.end());
  return BlockEncoding::kRaw;
}

}  // namespace td0
