// The adaptive code tree of LZSS-Huffman, which the decoder and the encoder
// keep in step: both count every symbol through Update, in stream order.
//
// 627 positions in frequency order: 314 leaves, one per symbol (0..255 the
// literals, 256..313 the matches), and 313 inner nodes, the root at 626. The
// two children of a node sit side by side at an even position and the one
// after it; the code of a symbol is the path from the root to its leaf, 0 for
// the even child, 1 for the odd one.
//
// After every symbol the counts of its leaf and of the leaf's ancestors go up
// by one, and a node that overtakes its neighbour swaps places with the
// highest node of its old count. When the root has reached 32768 the tree is
// built anew first, the leaves' counts halved rounding up. The tree stays a
// Huffman tree of its counts, so no code is longer than 21 bits: a leaf d
// deep needs a root count of at least the (d + 2)-th Fibonacci number, and
// the 24th, 46368, is over 32768.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <type_traits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <bit>

namespace td0 {

// Hides `value` from the optimiser at this point, so that the code keeps
// the computation as written: a select by masks stays one rather than a
// branch that goes either way at random, an index added in stays apart.
template <typename T>
inline void KeepAsWritten(T& value) {
#if defined(__GNUC__)
  asm("" : "+r"(value));
#endif
}

// kTopBits > 0 (the decoder's tree) also keeps a table of the top kTopBits
// levels, so that a short code is read with one look-up rather than a step a
// bit (see TopPosition). An exchange refreshes the levels below its two
// positions where they lie within the top ones; only a shape changed there
// changes the table (two leaves trade symbols and leave every position
// where it was; see kRefreshEveryExchange).
template <unsigned kTopBits>
class BasicLzhufCodeTree {
 public:
  static constexpr std::size_t kSymbolCount = 314;
  static constexpr std::size_t kNodeCount = 2 * kSymbolCount - 1;
  static constexpr std::size_t kRootNode = kNodeCount - 1;
  static constexpr std::uint16_t kRebuildLimit = 32768;
  // Longer than any code: paths given to Update are at most this long.
  static constexpr std::size_t kPathLimit = 48;
  static_assert(kTopBits < 12);
  static constexpr unsigned kTopEntries = 1u << kTopBits;
  // Two choices that turn on the registers the build has: sixteen on a
  // 64-bit one, eight on a 32-bit one.
  static constexpr bool kManyRegisters = sizeof(void*) >= 8;
  // Whether an exchange of two leaves refreshes the table all the same.
  // With many registers it does: whether both were leaves goes either way
  // at random, and the branch that asked cost more than the refreshes it
  // spared. With few, the call costs more than the branch.
  static constexpr bool kRefreshEveryExchange = kManyRegisters;
  // Whether the count up the top levels takes the same number of steps
  // whatever the code's length (see CountTopLevels), sparing the
  // mispredicted end of a loop of random length. With few registers the
  // repeated count of the spare, among the loop's spills, made some runs
  // half again as slow.
  static constexpr bool kFixedClimb = kManyRegisters;

  // Every symbol counted once, the leaves paired in order: 0 and 1 under
  // 314, ..., 624 and 625 under the root.
  void Reset();

  // The first child of the node at `position` (even), or LeafChild(symbol)
  // when a leaf sits there: kNodeCount or more either way.
  unsigned Child(unsigned position) const { return static_cast<unsigned>(child_[position]); }
  // A leaf's entry steps by two, so that the parent entry after its own is a
  // spare, as an inner node's second child's is not: an exchange writes both
  // without asking which it moved.
  static constexpr unsigned LeafChild(unsigned symbol) { return static_cast<unsigned>(kNodeCount) + 2 * symbol; }
  static constexpr unsigned SymbolOf(unsigned child) { return (child - static_cast<unsigned>(kNodeCount)) / 2; }
  // The first-child table itself, for a decoder's walk that indexes it from a
  // base of its own choosing.
  const std::int16_t* Children() const { return child_.data(); }
  // The position of the node above `position`.
  unsigned Parent(unsigned position) const { return static_cast<unsigned>(parent_[position]); }
  // The position of `symbol`'s leaf.
  unsigned Leaf(unsigned symbol) const { return static_cast<unsigned>(parent_[LeafChild(symbol)]); }
  std::uint16_t Count(unsigned position) const { return frequency_[position]; }

  // For the next kTopBits bits of a stream: the position the code reaches
  // within them, the leaf when the code is that short.
  unsigned TopPosition(unsigned bits) const
    requires(kTopBits > 0)
  {
    return top_.node[kTopEntries | bits];
  }
  // The heap node of a position within the top levels (TopPosition's): its
  // depth is the node's highest bit, its ancestors' nodes halves of it.
  unsigned TopNode(unsigned position) const
    requires(kTopBits > 0)
  {
    return top_.where[position];
  }

  // Counts `symbol`, whose leaf was just reached from the root through the
  // `depth` positions at path[0..depth), the leaf's last (depth >= 1). For a
  // path longer than kPathLimit, which no tree of these counts has, the
  // leaf's parent links are followed instead.
  inline void Update(unsigned symbol, const std::uint16_t* path, unsigned depth);
  // The same for a code read through TopPosition: its first bits reach the
  // heap node `node` (TopNode), the rest passed the `deep` positions at
  // path[0..deep).
  inline void UpdateFromTop(unsigned symbol, unsigned node, const std::uint16_t* path, unsigned deep)
    requires(kTopBits > 0);

 private:
  // Counts from `position` up to the root, following the parent links.
  inline void UpdateFrom(unsigned position);
  // Counts the nodes above `position` up to the root.
  inline void CountAbove(unsigned position)
    requires(kTopBits > 0);
  // Counts the positions at the heap nodes n, n / 2, ..., the root, until
  // one overtakes its neighbour: then returns where that one went by the
  // exchange, to count on from. kCountedToRoot when none did.
  inline unsigned CountTopLevels(unsigned n)
    requires(kTopBits > 0);
  static constexpr unsigned kCountedToRoot = ~0u;
  // Exchanges the node at c, whose count just rose to k, with the highest
  // node still at k - 1; returns that node's position. Out of line: inlined
  // at its call sites it takes registers the expansion's loop needs.
  unsigned Exchange(unsigned c, unsigned k);
  void Rebuild();
  // Rewrites the top table below the heap node n from the tree.
  void FillTop(unsigned n);
  // After the nodes at `position` and another exchanged places: the levels
  // below it, when it lies within the top ones.
  inline void RefreshTop(unsigned position)
    requires(kTopBits > 0);
  // Both, out of the exchange's line (inlined, it measured the same): most
  // calls find neither position within the top levels and return at once.
  void RefreshTopPair(unsigned c, unsigned l)
    requires(kTopBits > 0);
  // Writes the two children of the heap node n (above the bottom level).
  inline void FillChildren(unsigned n)
    requires(kTopBits > 0);

  // The top levels as a heap: node 1 the root, 2n and 2n + 1 the children of
  // n, each holding the position there; below a leaf, the leaf again; node
  // 0, above the root, the spare count (kSpareCount). `where` is each
  // position's node, good only while node[where] holds it (a position that
  // left the top levels keeps a stale one), and a spare.
  struct TopTable {
    std::array<std::uint16_t, 2 * kTopEntries> node{};
    std::array<std::uint16_t, kNodeCount + 1> where{};
  };
  struct NoTopTable {};

  // Positions 0..626; 627 and the fifteen after it are sentinels above every
  // count, so that a search upwards may read sixteen counts at once; then
  // the spare that node 0 of the top table counts, and a sentinel above it.
  static constexpr std::size_t kSentinels = 16;
  static constexpr unsigned kSpareCount = static_cast<unsigned>(kNodeCount + kSentinels);
  std::array<std::uint16_t, kNodeCount + kSentinels + 2> frequency_{};
  // Positions 0..626: the parent's position; LeafChild(symbol): where its
  // leaf sits, the entry after it a spare, written and never read.
  std::array<std::int16_t, kNodeCount + 2 * kSymbolCount> parent_{};
  // First child's position, or LeafChild(symbol) for a leaf.
  std::array<std::int16_t, kNodeCount> child_{};
  [[no_unique_address]] std::conditional_t<(kTopBits > 0), TopTable, NoTopTable> top_;
};

// The encoder's, and the plain tree: no top table.
using LzhufCodeTree = BasicLzhufCodeTree<0>;
// The decoder's: 8 bits hold three quarters of the codes in real images, and
// an exchange reshapes them about once in three symbols, mostly one level
// above the bottom (9 bits hold more codes but cost more to keep than they save).
inline constexpr unsigned kLzhufDecoderTopBits = 8;
using LzhufDecoderTree = BasicLzhufCodeTree<kLzhufDecoderTopBits>;

template <unsigned kTopBits>
inline void BasicLzhufCodeTree<kTopBits>::Update(unsigned symbol, const std::uint16_t* path, unsigned depth) {
  if (frequency_[kRootNode] == kRebuildLimit || depth > kPathLimit) {
    if (frequency_[kRootNode] == kRebuildLimit) Rebuild();
    UpdateFrom(Leaf(symbol));
    return;
  }
  // Until a node overtakes its neighbour the parent links lead back along
  // the path, so its positions need not be looked up one by one.
  for (unsigned i = depth; i-- > 0;) {
    const unsigned c = path[i];
    const unsigned k = ++frequency_[c];
    if (k > frequency_[c + 1]) {
      UpdateFrom(Parent(Exchange(c, k)));
      return;
    }
  }
  ++frequency_[kRootNode];
}

template <unsigned kTopBits>
inline void BasicLzhufCodeTree<kTopBits>::UpdateFromTop(unsigned symbol, unsigned node, const std::uint16_t* path,
                                                        unsigned deep)
  requires(kTopBits > 0)
{
  if (frequency_[kRootNode] == kRebuildLimit || deep > kPathLimit) {
    if (frequency_[kRootNode] == kRebuildLimit) Rebuild();
    UpdateFrom(Leaf(symbol));
    return;
  }
  for (unsigned i = deep; i-- > 0;) {
    const unsigned c = path[i];
    const unsigned k = ++frequency_[c];
    if (k > frequency_[c + 1]) {
      CountAbove(Exchange(c, k));
      return;
    }
  }
  const unsigned moved = CountTopLevels(node);
  if (moved != kCountedToRoot) CountAbove(moved);
}

template <unsigned kTopBits>
inline unsigned BasicLzhufCodeTree<kTopBits>::CountTopLevels(unsigned n)
  requires(kTopBits > 0)
{
  // The positions from the heap: no load waits for another. The root's
  // neighbour is a sentinel: it never overtakes.
  if constexpr (kFixedClimb) {
    // Always kTopBits + 1 steps: past the root, node 0 holds the spare
    // count, which never overtakes either.
#if defined(__GNUC__)
#pragma GCC unroll 16
#endif
    for (unsigned i = 0; i <= kTopBits; ++i) {
      const unsigned c = top_.node[n >> i];
      const unsigned k = ++frequency_[c];
      if (k > frequency_[c + 1]) return Exchange(c, k);
    }
  } else {
    for (; n > 0; n >>= 1) {
      const unsigned c = top_.node[n];
      const unsigned k = ++frequency_[c];
      if (k > frequency_[c + 1]) return Exchange(c, k);
    }
  }
  return kCountedToRoot;
}

template <unsigned kTopBits>
inline void BasicLzhufCodeTree<kTopBits>::CountAbove(unsigned position)
  requires(kTopBits > 0)
{
  for (;;) {
    unsigned n = top_.where[position];
    if (top_.node[n] == position) {
      // Within the top levels: the ancestors' nodes are halves of its own.
      position = CountTopLevels(n >> 1);
      if (position == kCountedToRoot) return;
      continue;
    }
    // Below them: one step up by the parent link.
    const unsigned c = Parent(position);
    const unsigned k = ++frequency_[c];
    position = k > frequency_[c + 1] ? Exchange(c, k) : c;
  }
}

template <unsigned kTopBits>
inline void BasicLzhufCodeTree<kTopBits>::UpdateFrom(unsigned c) {
  do {
    const unsigned k = ++frequency_[c];
    if (k > frequency_[c + 1]) c = Exchange(c, k);
    c = Parent(c);
  } while (c != 0);
}

template <unsigned kTopBits>
#if defined(__GNUC__)
__attribute__((noinline))
#endif
unsigned BasicLzhufCodeTree<kTopBits>::Exchange(unsigned c, unsigned k) {
  // The highest node still at the old count; the sentinels stop the search.
  unsigned l = c + 2;
#if defined(__SSE2__)
  // Sixteen counts at a time: the partner is mostly a few places on, and one
  // comparison spares the branch that would end a search by ones. Past
  // eight, where a search of eight went round again, lie a fifth of the
  // searches on very compressible disks (long runs of rare symbols at one
  // count), and that second round was missed as often.
  const __m128i key = _mm_set1_epi16(static_cast<short>(k));
  const __m128i zero = _mm_setzero_si128();
  for (;; l += 16) {
    const auto* at = reinterpret_cast<const __m128i*>(frequency_.data() + l);
    // Lanes holding k or more, where k - count saturates to 0; packed to a
    // byte a lane.
    const __m128i low = _mm_cmpeq_epi16(_mm_subs_epu16(key, _mm_loadu_si128(at)), zero);
    const __m128i high = _mm_cmpeq_epi16(_mm_subs_epu16(key, _mm_loadu_si128(at + 1)), zero);
    const auto reached = static_cast<unsigned>(_mm_movemask_epi8(_mm_packs_epi16(low, high)));
    if (reached != 0) {
      l += static_cast<unsigned>(std::countr_zero(reached));
      break;
    }
  }
#else
  while (k > frequency_[l]) ++l;
#endif
  --l;
  // Every count from c + 1 to l is k - 1: above c's old one, below k.
  frequency_[c] = static_cast<std::uint16_t>(k - 1);
  frequency_[l] = static_cast<std::uint16_t>(k);

  // A leaf has one entry to update, an inner node two: a leaf's second write
  // goes to its spare entry, so that no branch asks which (they alternate
  // at random).
  const auto i = child_[c];
  const auto j = child_[l];
  parent_[i] = static_cast<std::int16_t>(l);
  parent_[i + 1] = static_cast<std::int16_t>(l);
  child_[l] = i;
  parent_[j] = static_cast<std::int16_t>(c);
  parent_[j + 1] = static_cast<std::int16_t>(c);
  child_[c] = j;
  if constexpr (kTopBits > 0) {
    if (kRefreshEveryExchange || std::min(i, j) < static_cast<std::int16_t>(kNodeCount)) RefreshTopPair(c, l);
  }
  return l;
}

template <unsigned kTopBits>
#if defined(__GNUC__)
__attribute__((noinline))
#endif
void BasicLzhufCodeTree<kTopBits>::RefreshTopPair(unsigned c, unsigned l)
  requires(kTopBits > 0)
{
  RefreshTop(c);
  RefreshTop(l);
}

template <unsigned kTopBits>
inline void BasicLzhufCodeTree<kTopBits>::RefreshTop(unsigned position)
  requires(kTopBits > 0)
{
  // A stale `where` names a node that now holds another position (node 0
  // holds the spare count, no position). One branch asks both, since most
  // calls return here, either way at random; `where` is below
  // 2 * kTopEntries, so node[n] may be read before asking.
  const unsigned n = top_.where[position];
  unsigned outside = (n >> kTopBits) | (top_.node[n] ^ position);
  KeepAsWritten(outside);
  if (outside != 0) return;
  // One or two levels above the bottom, the most common, in line.
  FillChildren(n);
  if (n >= kTopEntries / 2) return;
  if (n >= kTopEntries / 4) {
    FillChildren(2 * n);
    FillChildren(2 * n + 1);
    return;
  }
  FillTop(2 * n);
  FillTop(2 * n + 1);
}

template <unsigned kTopBits>
inline void BasicLzhufCodeTree<kTopBits>::FillChildren(unsigned n)
  requires(kTopBits > 0)
{
  // Below a leaf, the leaf again, its `where` left alone (the write goes to
  // the spare entry): no branch on which it is.
  const unsigned position = top_.node[n];
  const auto x = static_cast<unsigned>(child_[position]);
  // All ones below a leaf. Selected by masks, not by the compiler's choice
  // between a branch and a move: as a branch it missed one time in four.
  unsigned leaf = 0u - static_cast<unsigned>(x >= kNodeCount);
  KeepAsWritten(leaf);
  const unsigned first = x ^ ((x ^ position) & leaf);
  const unsigned step = ~leaf & 1u;
  const unsigned slot = x ^ ((x ^ static_cast<unsigned>(kNodeCount)) & leaf);
  top_.node[2 * n] = static_cast<std::uint16_t>(first);
  top_.node[2 * n + 1] = static_cast<std::uint16_t>(first + step);
  top_.where[slot] = static_cast<std::uint16_t>(2 * n);
  top_.where[slot + step] = static_cast<std::uint16_t>(2 * n + 1);
}

}  // namespace td0
