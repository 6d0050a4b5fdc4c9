/*
 * Evaluates plain arithmetic over decimal numbers with + - * / and brackets, giving either a
 * finite value or the first error found. A Parser holds the text, a read position and one error
 * slot. Once that slot is set, every descent method returns 0 and each loop checks it, so the
 * first error stops the parse and later errors cannot replace it. run then requires that the whole
 * text was used and that the result is finite.
 */
#include "platform/os/number_text.h"
#include "platform/suite/core/expr.h"

#include <cmath>
#include <string>

namespace suite {

namespace {

// Recursive descent over the grammar
//   expr  := term (('+' | '-') term)*
//   term  := unary (('*' | '/') unary)*
//   unary := ('+' | '-') unary | '(' expr ')' | number
// with a nesting limit, so deep brackets or long sign runs end in an error.
class Parser {
 public:
  explicit Parser(std::wstring_view s) : s_(s) {}

  ExprResult run() {
    ExprResult r;
    skip();
    if (pos_ >= s_.size()) return fail("empty expression");
    double v = expr(0);
    if (!error_.empty()) return fail(error_);
    skip();
    // Text left after a complete expression fails. For example, "2 3" parses 2, stops at the '3'
    // at index 2, and reports "unexpected '3' at 3".
    if (pos_ < s_.size()) return fail("unexpected '" + narrowChar(s_[pos_]) + "' at " + std::to_string(pos_ + 1));
    // Division by zero is caught in term, so a non-finite value here can only come from overflow,
    // such as a product of very long numbers.
    if (!std::isfinite(v)) return fail("result out of range");
    r.value = v;
    return r;
  }

 private:
  static constexpr int kMaxDepth = 256;

  static std::string narrowChar(wchar_t c) {
    // A character outside ASCII is shown by its code in decimal: '×' (0xD7) becomes "U+215".
    if (c < 0x80) return std::string(1, static_cast<char>(c));
    return "U+" + std::to_string(static_cast<unsigned>(c));
  }

  ExprResult fail(std::string why) {
    ExprResult r;
    r.error = std::move(why);
    return r;
  }

  void skip() {
    while (pos_ < s_.size() && (s_[pos_] == L' ' || s_[pos_] == L'\t' || s_[pos_] == L'\r' ||
                                s_[pos_] == L'\n' || s_[pos_] == 0x3000))
      ++pos_;
  }

  // Keeps only the first error and returns false, so "return setError(...), 0" yields 0 through
  // the comma operator.
  bool setError(const std::string& e) {
    if (error_.empty()) error_ = e;
    return false;
  }

  double expr(int depth) {
    // Only signs and brackets raise the depth. The check here and the one in unary bound the
    // recursion either way.
    if (depth > kMaxDepth) return setError("nested too deep"), 0;
    double v = term(depth);
    for (;;) {
      if (!error_.empty()) return 0;
      skip();
      if (pos_ < s_.size() && (s_[pos_] == L'+' || s_[pos_] == L'-')) {
        wchar_t op = s_[pos_++];
        double r = term(depth);
        v = op == L'+' ? v + r : v - r;
      } else {
        return v;
      }
    }
  }

  double term(int depth) {
    double v = unary(depth);
    for (;;) {
      if (!error_.empty()) return 0;
      skip();
      if (pos_ < s_.size() && (s_[pos_] == L'*' || s_[pos_] == L'/')) {
        wchar_t op = s_[pos_++];
        double r = unary(depth);
        if (!error_.empty()) return 0;
        if (op == L'*') {
          v *= r;
        } else {
          // An exact zero divisor is reported as an error rather than left to produce infinity.
          if (r == 0) return setError("division by zero"), 0;
          v /= r;
        }
      } else {
        return v;
      }
    }
  }

  double unary(int depth) {
    // Each sign and each bracket adds one level. A run of 257 minus signs reaches depth 257 and
    // fails with "nested too deep" instead of exhausting the stack.
    if (depth > kMaxDepth) return setError("nested too deep"), 0;
    skip();
    if (pos_ >= s_.size()) return setError("expression ends too early"), 0;
    wchar_t c = s_[pos_];
    if (c == L'+' || c == L'-') {
      ++pos_;
      double v = unary(depth + 1);
      return c == L'-' ? -v : v;
    }
    if (c == L'(') {
      ++pos_;
      double v = expr(depth + 1);
      if (!error_.empty()) return 0;
      skip();
      if (pos_ >= s_.size() || s_[pos_] != L')') return setError("missing ')'"), 0;
      ++pos_;
      return v;
    }
    return number();
  }

  // Reads digits with an optional point and fraction, with no sign or exponent. "5." and ".5" are
  // accepted, while a lone "." is rejected and pos_ goes back so the offending character is
  // reported.
  double number() {
    size_t start = pos_;
    std::string text;
    while (pos_ < s_.size() && s_[pos_] >= L'0' && s_[pos_] <= L'9') text.push_back(static_cast<char>(s_[pos_++]));
    if (pos_ < s_.size() && s_[pos_] == L'.') {
      text.push_back('.');
      ++pos_;
      while (pos_ < s_.size() && s_[pos_] >= L'0' && s_[pos_] <= L'9') text.push_back(static_cast<char>(s_[pos_++]));
    }
    if (text.empty() || text == ".") {
      pos_ = start;
      if (pos_ >= s_.size()) return setError("expression ends too early"), 0;
      return setError("unexpected '" + narrowChar(s_[pos_]) + "' at " + std::to_string(pos_ + 1)), 0;
    }
    return os::numberFromText(std::string_view(text)).value_or(0.0);  // digits and a point: always a number
  }

  std::wstring_view s_;
  size_t pos_ = 0;
  std::string error_;
};

}  // namespace

ExprResult evaluate(std::wstring_view expression) { return Parser(expression).run(); }

}  // namespace suite
