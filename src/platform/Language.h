#pragma once
// The user-interface language of the few messages that exist in three languages:
// 0 Simplified Chinese, 1 Traditional Chinese, 2 English. Starts at 0 and is never saved.
#include <atomic>
#include <string>

namespace qm {

inline std::atomic<int> &LanguageIndexRef() {
  static std::atomic<int> index{0};
  return index;
}
inline int LanguageIndex() { return LanguageIndexRef().load(); }
inline void SetLanguageIndex(int index) { LanguageIndexRef().store(index); }

// The text for the current language, or an empty text for an index outside 0..2.
inline std::string PickByLanguage(const std::string &simplified, const std::string &traditional,
                                  const std::string &english, int index = LanguageIndex()) {
  switch (index) {
    case 0: return simplified;
    case 1: return traditional;
    case 2: return english;
    default: return {};
  }
}

}  // namespace qm
