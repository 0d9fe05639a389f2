#include "teledisk/lzhuf_tree.h"

#include <algorithm>

namespace td0 {

void LzhufCodeTree::Reset() {
  for (std::size_t s = 0; s < kSymbolCount; ++s) {
    frequency_[s] = 1;
    child_[s] = static_cast<std::int16_t>(kNodeCount + s);
    parent_[kNodeCount + s] = static_cast<std::int16_t>(s);
  }
  for (std::size_t j = kSymbolCount, i = 0; j < kNodeCount; ++j, i += 2) {
    frequency_[j] = static_cast<std::uint16_t>(frequency_[i] + frequency_[i + 1]);
    child_[j] = static_cast<std::int16_t>(i);
    parent_[i] = parent_[i + 1] = static_cast<std::int16_t>(j);
  }
  std::fill(frequency_.begin() + kNodeCount, frequency_.end(), std::uint16_t{0xFFFF});
  parent_[kRootNode] = 0;
}

void LzhufCodeTree::Rebuild() {
  // The leaves move down to 0..313 in their order, counts halved rounding up.
  std::size_t j = 0;
  for (std::size_t i = 0; i < kNodeCount; ++i) {
    if (child_[i] >= static_cast<std::int16_t>(kNodeCount)) {
      frequency_[j] = static_cast<std::uint16_t>((frequency_[i] + 1) / 2);
      child_[j] = child_[i];
      ++j;
    }
  }
  // Each new node goes above the last node of its count or less.
  for (std::size_t i = 0, node = kSymbolCount; node < kNodeCount; i += 2, ++node) {
    const auto f = static_cast<std::uint16_t>(frequency_[i] + frequency_[i + 1]);
    std::size_t k = node;
    while (f < frequency_[k - 1]) --k;
    std::copy_backward(frequency_.begin() + k, frequency_.begin() + node, frequency_.begin() + node + 1);
    std::copy_backward(child_.begin() + k, child_.begin() + node, child_.begin() + node + 1);
    frequency_[k] = f;
    child_[k] = static_cast<std::int16_t>(i);
  }
  for (std::size_t i = 0; i < kNodeCount; ++i) {
    const auto k = child_[i];
    parent_[k] = static_cast<std::int16_t>(i);
    if (k < static_cast<std::int16_t>(kNodeCount)) parent_[k + 1] = static_cast<std::int16_t>(i);
  }
}

}  // namespace td0
