#include "teledisk/lzhuf_tree.h"

#include <algorithm>
#include <bit>

namespace td0 {

template <unsigned kTopBits>
void BasicLzhufCodeTree<kTopBits>::Reset() {
  for (std::size_t s = 0; s < kSymbolCount; ++s) {
    frequency_[s] = 1;
    child_[s] = static_cast<std::int16_t>(LeafChild(static_cast<unsigned>(s)));
    parent_[LeafChild(static_cast<unsigned>(s))] = static_cast<std::int16_t>(s);
  }
  for (std::size_t j = kSymbolCount, i = 0; j < kNodeCount; ++j, i += 2) {
    frequency_[j] = static_cast<std::uint16_t>(frequency_[i] + frequency_[i + 1]);
    child_[j] = static_cast<std::int16_t>(i);
    parent_[i] = parent_[i + 1] = static_cast<std::int16_t>(j);
  }
  std::fill(frequency_.begin() + kNodeCount, frequency_.end(), std::uint16_t{0xFFFF});
  parent_[kRootNode] = 0;
  if constexpr (kTopBits > 0) {
    top_.where.fill(0);
    top_.node[0] = static_cast<std::uint16_t>(kSpareCount);
    top_.node[1] = static_cast<std::uint16_t>(kRootNode);
    top_.where[kRootNode] = 1;
    FillTop(1);
  }
}

template <unsigned kTopBits>
void BasicLzhufCodeTree<kTopBits>::Rebuild() {
  // The leaves move up to 313..626 in their order, counts halved rounding up
  // (the order stays one of counts).
  std::size_t leaf = kNodeCount;
  for (std::size_t i = kNodeCount; i-- > 0;) {
    if (child_[i] >= static_cast<std::int16_t>(kNodeCount)) {
      --leaf;
      frequency_[leaf] = static_cast<std::uint16_t>((frequency_[i] + 1) / 2);
      child_[leaf] = child_[i];
    }
  }
  // Each new node (the next two positions, from 0 up, as children) goes
  // above every node of its count or less: positions filled from 0 up take
  // the next leaf or the next new node, the leaf on equal counts. A new
  // node's children lie below it, and a position is written no earlier than
  // the leaf there is read.
  std::size_t inner = 0;
  for (std::size_t p = 0; p < kNodeCount; ++p) {
    const bool ready = 2 * inner + 1 < p;
    const std::uint16_t f = ready ? static_cast<std::uint16_t>(frequency_[2 * inner] + frequency_[2 * inner + 1]) : std::uint16_t{0};
    if (leaf < kNodeCount && (!ready || frequency_[leaf] <= f)) {
      frequency_[p] = frequency_[leaf];
      child_[p] = child_[leaf];
      ++leaf;
    } else {
      frequency_[p] = f;
      child_[p] = static_cast<std::int16_t>(2 * inner);
      ++inner;
    }
  }
  for (std::size_t i = 0; i < kNodeCount; ++i) {
    const auto k = child_[i];
    parent_[k] = static_cast<std::int16_t>(i);
    parent_[k + 1] = static_cast<std::int16_t>(i);
  }
  if constexpr (kTopBits > 0) FillTop(1);
}

template <unsigned kTopBits>
void BasicLzhufCodeTree<kTopBits>::FillTop(unsigned n) {
  if constexpr (kTopBits > 0) {
    // Level by level down from n, each node's children from it.
    unsigned first = n, last = n + 1;
    for (auto level = static_cast<unsigned>(std::bit_width(n)) - 1; level < kTopBits; ++level) {
      for (unsigned m = first; m < last; ++m) FillChildren(m);
      first <<= 1;
      last <<= 1;
    }
  }
}

// The members defined here, for both trees (a whole-class instantiation
// would reach the decoder-only members of the plain tree).
template void BasicLzhufCodeTree<0>::Reset();
template void BasicLzhufCodeTree<0>::Rebuild();
template void BasicLzhufCodeTree<kLzhufDecoderTopBits>::Reset();
template void BasicLzhufCodeTree<kLzhufDecoderTopBits>::Rebuild();
template void BasicLzhufCodeTree<kLzhufDecoderTopBits>::FillTop(unsigned);

}  // namespace td0
