#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace kp::tools {

// A small deterministic generator (splitmix64): the same seed always gives the same archive.
class SampleRandom {
  public:
    explicit SampleRandom(std::uint64_t seed) : state_(seed) {}
    std::uint64_t Next();
    // A number from 0 to bound - 1; bound must be positive.
    std::size_t Below(std::size_t bound) { return static_cast<std::size_t>(Next() % bound); }
    bool OneIn(std::size_t n) { return Below(n) == 0; }

  private:
    std::uint64_t state_;
};

// Plausible Italian values for the rows of a sample archive.
class SampleData {
  public:
    explicit SampleData(std::uint64_t seed) : random_(seed) {}

    std::string PersonName();
    // A user name as the product stores it in MODBY: initial and surname, lower case.
    std::string UserName();
    std::string Title(long number);
    // Italian sentences, about meanLength bytes long on average and never less than one sentence.
    std::string Text(std::size_t meanLength);
    // A date and time between 2012 and 2023, as ISO text.
    std::string DateTime();
    int Year();
    std::int64_t Pages() { return 1 + static_cast<std::int64_t>(random_.Below(300)); }
    double Amount() { return static_cast<double>(random_.Below(5'000'000)) / 100.0; }
    bool OneIn(std::size_t n) { return random_.OneIn(n); }

  private:
    template <std::size_t N>
    std::string_view Pick(const std::array<std::string_view, N>& items) {
        return items[random_.Below(N)];
    }

    SampleRandom random_;
};

}  // namespace kp::tools
