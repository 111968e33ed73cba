/*
 * Reads a word's accent rule from its dictionary field and works out where the pitch falls once
 * the word has joined a phrase. chain_rule splits the field into alternatives, parses the first
 * that fits, and its result goes to join_nucleus with the mora counts. Text that does not parse
 * becomes Kind::none, which leaves the phrase's nucleus as it was.
 */
#include "app/core/accent/chain_rules.hpp"

#include <charconv>

namespace tavimo::accent {
namespace {

// One alternative without its condition: "F2@1", "C3", "P1".
ChainRule parse_rule(std::string_view text) {
  ChainRule rule;
  if (text.size() < 2) return rule;
  switch (text[0]) {
    case 'F':
      rule.kind = ChainRule::Kind::F;
      break;
    case 'C':
      rule.kind = ChainRule::Kind::C;
      break;
    case 'P':
      rule.kind = ChainRule::Kind::P;
      break;
    default:
      return rule;
  }
  const char* at = text.data() + 1;
  const char* end = text.data() + text.size();
  // The type is required and the shifts are optional: "F2" leaves both at 0, "F6@1@0" fills all
  // three. A third shift or trailing text voids the whole rule.
  int* const values[] = {&rule.type, &rule.shift, &rule.second_shift};
  for (std::size_t i = 0; i < std::size(values); ++i) {
    if (i > 0) {
      if (at == end) break;
      if (*at != '@') return {};
      ++at;
    }
    const auto [next, error] = std::from_chars(at, end, *values[i]);
    if (error != std::errc()) return {};
    at = next;
  }
  if (at != end) return {};
  return rule;
}

// Calls `each(condition, rule)` for each alternative of `field`, the
// condition empty where there is none, until it returns true.
template <typename Each>
bool for_each_alternative(std::string_view field, Each each) {
  while (!field.empty()) {
    const std::size_t slash = field.find('/');
    const std::string_view alternative = field.substr(0, slash);
    field = slash == std::string_view::npos ? std::string_view() : field.substr(slash + 1);
    const std::size_t percent = alternative.find('%');
    const bool done = percent == std::string_view::npos
                          ? each(std::string_view(), alternative)
                          : each(alternative.substr(0, percent), alternative.substr(percent + 1));
    if (done) return true;
  }
  return false;
}

int within(int nucleus, const Joining& j) {
  // With 2 + 2 morae a nucleus of 4 stands, while 5 or anything below 1 gives 0.
  return nucleus > 0 && nucleus <= j.morae1 + j.morae2 ? nucleus : 0;
}

}  // namespace

ChainRule chain_rule(std::string_view field, std::string_view before) {
  ChainRule found;
  for_each_alternative(field, [&](std::string_view condition, std::string_view rule) {
    if (!condition.empty() && condition != before) return false;
    // The search ends here even if the rule does not parse; later alternatives are not tried.
    found = parse_rule(rule);
    return true;
  });
  return found;
}

bool has_rule_for(std::string_view field, std::string_view before) {
  return for_each_alternative(
      field, [&](std::string_view condition, std::string_view) { return condition == before; });
}

int join_nucleus(const ChainRule& rule, const Joining& j) {
  const int m1 = j.morae1;
  const int a1 = j.nucleus1;
  const int a2 = j.nucleus2;
  switch (rule.kind) {
    case ChainRule::Kind::none:
      return a1;
    case ChainRule::Kind::F:
      switch (rule.type) {
        case 2:
          return a1 != 0 ? a1 : within(m1 + rule.shift, j);
        case 3:
          return a1 != 0 ? within(m1 + rule.shift, j) : 0;
        case 4:
          return within(m1 + rule.shift, j);
        case 5:
          return 0;
        case 6:
          // For F6@1@0 after three morae, a flat phrase gets 4 and an accented one 3.
          return within(m1 + (a1 == 0 ? rule.shift : rule.second_shift), j);
        default:
          return a1;
      }
    case ChainRule::Kind::C:
      switch (rule.type) {
        case 1:
          // The word's nucleus counts from its own start, so the morae before it are added: 3 + 1
          // gives 4.
          return a2 != 0 ? within(m1 + a2, j) : 0;
        case 2:
          return within(m1 + 1, j);
        case 3:
          return within(m1, j);
        case 4:
          return 0;
        default:
          // Takes C5 and also any type number without a case of its own.
          return a1;
      }
    case ChainRule::Kind::P:
      if (rule.type == 1) return a2 != 0 ? within(m1 + a2, j) : 0;
      return within(m1 + 1, j);
  }
  return a1;
}

}  // namespace tavimo::accent
