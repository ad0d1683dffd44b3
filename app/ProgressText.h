#pragma once

#include <chrono>
#include <optional>
#include <string>

namespace halvenmark {

// What the progress bar says over its bar, whatever toolkit draws it: how far the flash is and,
// once its pace shows, about how long it still takes ("42% - about 1:05 left"). A flash
// runs in passes that each fill the bar anew; the pace is measured within the pass.
class ProgressText {
  public:
    using Clock = std::chrono::steady_clock;

    // How long a pass runs before its pace is trusted for a time left.
    static constexpr std::chrono::seconds kPaceSettles{2};

    // The bar's range or value changed at `now`: the text it shows then.
    std::string at(int value, int max, Clock::time_point now);

  private:
    struct Pass {
        Clock::time_point start;
        int startValue;
        int max;
    };
    std::optional<Pass> pass_;
    int lastValue_ = 0;
};

}  // namespace halvenmark
