// Numbers and their texts kept for one pass of the take-off: a floor's runs
// come in a few lengths and their lines in a few results, and formatting or
// reading a number costs many times a lookup. What is kept is what the
// formatter or reader gave at the first use.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <unordered_map>

#include "module/takeoff/writer_fields.h"
#include "module/toolkit/strings.h"

// The texts PrecStrTo writes, by value (told apart bit for bit: 0 and -0
// each get their own).
class PrecTexts {
 public:
  explicit PrecTexts(int digits) : digits_(digits) {}
  PrecTexts(const PrecTexts&) = delete;
  PrecTexts& operator=(const PrecTexts&) = delete;

  // PrecStrTo(x, digits) (valid until the next call).
  const std::wstring& of(double x) {
    uint64_t bits;
    std::memcpy(&bits, &x, sizeof bits);
    auto it = byBits_.find(bits);
    if (it != byBits_.end()) return it->second;
    // A pass of ever new values keeps the latest ones only.
    if (byBits_.size() >= kMaxValues) byBits_.clear();
    std::wstring& text = byBits_[bits];
    PrecStrTo(x, digits_, text);
    return text;
  }

 private:
  static constexpr size_t kMaxValues = 4096;
  int digits_;
  std::unordered_map<uint64_t, std::wstring> byBits_;
};

// The numbers of texts as a reader takes them (writerio::NumberOf unless
// given another), kept by text for one pass: the results of a component's
// lines and the elevations of a floor's runs repeat.
class TextNumbers {
 public:
  using Reader = double (*)(std::wstring_view);
  explicit TextNumbers(Reader read = writerio::NumberOf) : read_(read) {}
  TextNumbers(const TextNumbers&) = delete;
  TextNumbers& operator=(const TextNumbers&) = delete;

  double of(std::wstring_view text) {
    auto it = byText_.find(text);
    if (it != byText_.end()) return it->second;
    if (byText_.size() >= kMaxTexts) byText_.clear();
    const double x = read_(text);
    byText_.emplace(text, x);
    return x;
  }

 private:
  static constexpr size_t kMaxTexts = 4096;
  Reader read_;
  std::unordered_map<std::wstring, double, WideTextHash, std::equal_to<>> byText_;
};
