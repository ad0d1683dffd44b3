#include "app/ProgressText.h"

#include <cmath>

#include "protocol/Messages.h"

namespace halvenmark {

std::string ProgressText::at(int value, int max, Clock::time_point now) {
    // A new range, or a bar that starts again, is a new pass with a pace of its own.
    if (!pass_ || pass_->max != max || value < lastValue_) {
        pass_ = Pass{now, value, max};
    }
    lastValue_ = value;
    if (max <= 0) {
        return "";
    }
    const long long percent = 100LL * value / max;
    std::string shown = std::to_string(percent) + std::string(text::kPercent);
    const double elapsed = std::chrono::duration<double>(now - pass_->start).count();
    const int done = value - pass_->startValue;
    if (now - pass_->start < kPaceSettles || done <= 0 || value >= max) {
        return shown;
    }
    const auto left = std::llround(elapsed * (max - value) / done);
    const long long seconds = left % 60;
    return shown + std::string(text::kAboutTimeLeft) + std::to_string(left / 60) +
           (seconds < 10 ? ":0" : ":") + std::to_string(seconds) + std::string(text::kTimeLeft);
}

}  // namespace halvenmark
