// Paired rounds: every contender runs once in each round, one after the other in the same
// process, in an order turned by one each round. A ratio is taken within each round, so
// that a machine that slows down for a while slows the two sides of a ratio alike, and the
// rounds' ratios are summarised by their median and range.
#pragma once

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace pemu::bench {

inline double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const std::size_t n = v.size();
  return n % 2 == 1 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// "median (min–max)" of a set of figures.
inline std::string Spread(const std::vector<double>& v, const char* format) {
  char a[64], b[64], c[64];
  std::snprintf(a, sizeof a, format, Median(v));
  std::snprintf(b, sizeof b, format, *std::min_element(v.begin(), v.end()));
  std::snprintf(c, sizeof c, format, *std::max_element(v.begin(), v.end()));
  return std::string(a) + " (" + b + "–" + c + ")";
}

// Runs `rounds` rounds of `contenders` contenders; `run(k)` runs contender k once (a block
// of queries, or one parse) and returns its seconds. Returns seconds[k][round].
template <typename Run>
std::vector<std::vector<double>> PairedRounds(int contenders, int rounds, Run&& run) {
  std::vector<std::vector<double>> seconds(static_cast<std::size_t>(contenders));
  for (auto& s : seconds) s.resize(static_cast<std::size_t>(rounds));
  for (int r = 0; r < rounds; ++r) {
    for (int i = 0; i < contenders; ++i) {
      const int k = (r + i) % contenders;
      seconds[static_cast<std::size_t>(k)][static_cast<std::size_t>(r)] = run(k);
    }
  }
  return seconds;
}

// The per-round ratios top[r] / bottom[r].
inline std::vector<double> RoundRatios(const std::vector<double>& top,
                                       const std::vector<double>& bottom) {
  std::vector<double> out(top.size());
  for (std::size_t r = 0; r < top.size(); ++r) out[r] = top[r] / bottom[r];
  return out;
}

}  // namespace pemu::bench
