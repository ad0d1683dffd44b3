/*
 * Turns fault text such as "drop=0.25@flash" into Fault values and back, and keeps the faults of
 * one run as a FaultPlan that the device and the adapter ask as frames pass. Each query finds the
 * first listed fault of its kind that acts now, given the button press that beginPress and
 * endPress bracket. It then either spends one of that fault's count, checks a probability against
 * the plan's seeded Mersenne Twister, or hands back its reply text. Every random draw comes from
 * that one generator, so the same seed and the same order of queries give the same faults on every
 * run.
 */
#include "sim/FaultPlan.h"

#include <array>
#include <charconv>
#include <cstdio>
#include <cstdlib>

#include "link/FtDriver.h"

namespace halvenmark::sim {

namespace {

// Which value a fault kind takes after '=': none, a whole count, a probability from 0 to 1, or a
// reply of exactly two or three characters.
enum class Value { None, Count, Probability, Reply2, Reply3 };

struct KindName {
    std::string_view name;
    FaultKind kind;
    Value value;
};

// The one table of names, kinds and value forms: parseFault looks entries up by name and
// describeFault by kind, so a kind needs its entry here for both directions to work.
constexpr std::array<KindName, 14> kKinds{{
    {"refuse-writes", FaultKind::RefuseWrites, Value::Count},
    {"corrupt-reads", FaultKind::CorruptReads, Value::Count},
    {"bad-checksum-reads", FaultKind::BadChecksumReads, Value::Count},
    {"bad-header-reads", FaultKind::BadHeaderReads, Value::Count},
    {"silent-after", FaultKind::SilentAfter, Value::Count},
    {"ex-reply", FaultKind::ExReply, Value::Reply2},
    {"wake-reply", FaultKind::WakeReply, Value::Reply3},
    {"purge-fails", FaultKind::PurgeFails, Value::None},
    {"split-replies", FaultKind::SplitReplies, Value::None},
    {"drop", FaultKind::Drop, Value::Probability},
    {"flip", FaultKind::Flip, Value::Probability},
    {"store-flip", FaultKind::StoreFlip, Value::Probability},
    {"ex-restarts", FaultKind::ExRestarts, Value::None},
    {"late-ack", FaultKind::LateAck, Value::Count},
}};

// Linear search for an exact, case-sensitive match of the whole name, so "Drop" or "drop " is
// unknown.
const KindName* kindByName(std::string_view name) {
    for (const KindName& k : kKinds) {
        if (k.name == name)
            return &k;
    }
    return nullptr;
}

const KindName& kindInfo(FaultKind kind) {
    for (const KindName& k : kKinds) {
        if (k.kind == kind)
            return k;
    }
    // Reached only for a kind with no table entry, which then reads as the first entry.
    return kKinds.front();
}

}  // namespace

// Takes the scope after the first '@' off the end first, then the value after the first '=', and
// only then looks up the name. For "drop=0.25@flash" this gives scope Flash, name "drop", value
// "0.25", kind Drop and probability 0.25.
std::optional<Fault> parseFault(std::string_view text, std::string& error) {
    Fault fault{};
    if (const auto at = text.find('@'); at != std::string_view::npos) {
        const std::string_view scope = text.substr(at + 1);
        if (scope == "find") {
            fault.scope = FaultScope::Find;
        } else if (scope == "flash") {
            fault.scope = FaultScope::Flash;
        } else {
            error = "a fault acts @find or @flash, not @" + std::string(scope);
            return std::nullopt;
        }
        text = text.substr(0, at);
    }
    std::string_view value;
    const bool hasValue = text.find('=') != std::string_view::npos;
    if (hasValue) {
        value = text.substr(text.find('=') + 1);
        text = text.substr(0, text.find('='));
    }
    const KindName* kind = kindByName(text);
    if (kind == nullptr) {
        error = "unknown fault kind '" + std::string(text) + "'";
        return std::nullopt;
    }
    fault.kind = kind->kind;
    // A value must be given exactly when the kind takes one: "purge-fails=1" is refused for its
    // value, a bare "drop" for the lack of one.
    if (hasValue != (kind->value != Value::None)) {
        error = "fault '" + std::string(text) + (hasValue ? "' takes no value" : "' needs a value");
        return std::nullopt;
    }
    switch (kind->value) {
        case Value::None:
            break;
        case Value::Count: {
            const auto result =
                std::from_chars(value.data(), value.data() + value.size(), fault.count);
            // from_chars fails on an empty value, and the end-pointer check rejects trailing text,
            // so "3x" and "" are refused along with negative counts.
            if (result.ec != std::errc() || result.ptr != value.data() + value.size() ||
                fault.count < 0) {
                error = "fault '" + std::string(text) + "' needs a count, not '" +
                        std::string(value) + "'";
                return std::nullopt;
            }
            break;
        }
        case Value::Probability: {
            char* end = nullptr;
            // strtod needs a terminated string, which a string_view need not be, hence the copy; a
            // terminator other than '\0' at `end` means trailing text, as in "0.5x".
            const std::string copy(value);
            fault.probability = std::strtod(copy.c_str(), &end);
            if (copy.empty() || *end != '\0' || fault.probability < 0 || fault.probability > 1) {
                error = "fault '" + std::string(text) + "' needs a probability from 0 to 1";
                return std::nullopt;
            }
            break;
        }
        case Value::Reply2:
        case Value::Reply3: {
            const std::size_t length = kind->value == Value::Reply2 ? 2 : 3;
            // Only the length is checked, so ex-reply takes exactly two characters and wake-reply
            // exactly three, whatever they are.
            if (value.size() != length) {
                error = "fault '" + std::string(text) + "' needs " + std::to_string(length) +
                        " characters";
                return std::nullopt;
            }
            fault.reply = std::string(value);
            break;
        }
    }
    return fault;
}

// Builds the same KIND[=VALUE][@ACTION] form that parseFault reads. %g prints a probability such
// as 0.25 as "0.25", and an Always fault gets no suffix.
std::string describeFault(const Fault& fault) {
    const KindName& info = kindInfo(fault.kind);
    std::string text(info.name);
    // Appended piece by piece: GCC 12 warns (-Wrestrict, wrongly) on "=" + std::string.
    switch (info.value) {
        case Value::None:
            break;
        case Value::Count:
            text += '=';
            text += std::to_string(fault.count);
            break;
        case Value::Probability: {
            char number[32];
            std::snprintf(number, sizeof number, "%g", fault.probability);
            text += '=';
            text += number;
            break;
        }
        case Value::Reply2:
        case Value::Reply3:
            text += '=';
            text += fault.reply;
            break;
    }
    if (fault.scope == FaultScope::Find)
        text += "@find";
    if (fault.scope == FaultScope::Flash)
        text += "@flash";
    return text;
}

FaultPlan::FaultPlan(std::uint32_t seed, std::vector<Fault> faults) : random_(seed) {
    for (Fault& fault : faults) {
        faults_.push_back({std::move(fault), 0});
        // Every entry starts with its whole count to run down; kinds without a count start at
        // zero.
        faults_.back().remaining = faults_.back().fault.count;
    }
}

// Each button's first press is recorded once: the first Find press sets firstFind_, and any later
// Find press clears it, so Find-scoped faults act during that first press only.
void FaultPlan::beginPress(FaultScope button) {
    pressing_ = button;
    if (button == FaultScope::Find) {
        firstFind_ = !findPressed_;
        findPressed_ = true;
    } else if (button == FaultScope::Flash) {
        firstFlash_ = !flashPressed_;
        flashPressed_ = true;
    }
}

void FaultPlan::endPress() {
    // With no press running, faults scoped to a button stop acting, while Always faults go on.
    pressing_ = FaultScope::Always;
}

bool FaultPlan::acting(const Fault& fault) const {
    switch (fault.scope) {
        case FaultScope::Always:
            return true;
        case FaultScope::Find:
            return pressing_ == FaultScope::Find && firstFind_;
        case FaultScope::Flash:
            return pressing_ == FaultScope::Flash && firstFlash_;
    }
    return false;
}

// Returns the first acting entry of the kind in the order given, so when two entries share a kind,
// only that first one is asked and counted.
FaultPlan::Active* FaultPlan::find(FaultKind kind) {
    for (Active& active : faults_) {
        if (active.fault.kind == kind && acting(active.fault)) {
            return &active;
        }
    }
    return nullptr;
}

// Acts while the found entry has count left: refuse-writes=2 refuses two writes and then none, and
// a count of 0 never acts.
bool FaultPlan::takeCount(FaultKind kind) {
    Active* active = find(kind);
    if (active == nullptr || active->remaining <= 0) {
        return false;
    }
    --active->remaining;
    return true;
}

bool FaultPlan::chance(double probability) {
    // mt19937 gives values from 0 to 2^32 - 1, so dividing by 2^32 gives a number in [0, 1), and a
    // probability of 1 always acts. A zero probability returns before drawing, which leaves the
    // random sequence as it was.
    return probability > 0 && static_cast<double>(random_()) / 4294967296.0 < probability;
}

bool FaultPlan::refuseWrite() {
    return takeCount(FaultKind::RefuseWrites);
}
bool FaultPlan::corruptRead() {
    return takeCount(FaultKind::CorruptReads);
}
bool FaultPlan::badChecksumRead() {
    return takeCount(FaultKind::BadChecksumReads);
}
bool FaultPlan::badHeaderRead() {
    return takeCount(FaultKind::BadHeaderReads);
}

// With silent-after=2, the first two frames are answered while the count runs down to zero. Every
// later frame, while the fault acts, is met with silence.
bool FaultPlan::silent() {
    Active* active = find(FaultKind::SilentAfter);
    if (active == nullptr) {
        return false;
    }
    if (active->remaining > 0) {
        --active->remaining;
        return false;
    }
    return true;
}

// Hands back the configured characters each time the fault acts; nothing is counted.
std::optional<std::string> FaultPlan::exReply() {
    const Active* active = find(FaultKind::ExReply);
    return active ? std::optional(active->fault.reply) : std::nullopt;
}

std::optional<std::string> FaultPlan::wakeReply() {
    const Active* active = find(FaultKind::WakeReply);
    return active ? std::optional(active->fault.reply) : std::nullopt;
}

bool FaultPlan::storeFlip() {
    const Active* active = find(FaultKind::StoreFlip);
    return active != nullptr && chance(active->fault.probability);
}

bool FaultPlan::exRestarts() {
    return find(FaultKind::ExRestarts) != nullptr;
}

// The count runs down over the accepted writes; the one that takes it to zero is late.
bool FaultPlan::lateAcknowledgement() {
    Active* active = find(FaultKind::LateAck);
    if (active == nullptr || active->remaining <= 0) {
        return false;
    }
    // With late-ack=3, the first and second accepted writes take the count to 2 and 1 and are on
    // time. The third takes it to 0 and is late, and later writes find the count spent.
    return --active->remaining == 0;
}

bool FaultPlan::purgeFails() {
    return find(FaultKind::PurgeFails) != nullptr;
}

bool FaultPlan::splitReplies() {
    return find(FaultKind::SplitReplies) != nullptr;
}

void FaultPlan::onReply(std::vector<std::uint8_t>& reply) {
    // A drop empties the reply and returns here, so a dropped reply is never also flipped.
    if (const Active* drop = find(FaultKind::Drop); drop && chance(drop->fault.probability)) {
        reply.clear();
        return;
    }
    if (const Active* flip = find(FaultKind::Flip); flip && chance(flip->fault.probability)) {
        // Two draws: the first picks the byte, the next picks which of its 8 bits to invert.
        const std::size_t position = random_() % reply.size();
        reply[position] ^= static_cast<std::uint8_t>(1u << (random_() % 8));
    }
}

}  // namespace halvenmark::sim
