/*
 * Reads and writes the simulated bench's command-line options, and the files that carry a device's
 * memory from one run to the next. parseRigOption takes one option, with its value, into a
 * RigOptions and leaves options it does not know to its caller; describeRig writes the options
 * back as one line. loadDeviceMemory, run after the options are parsed, fills rig.device.memory
 * and furtherMemories from the memory files. saveDeviceMemory writes each attached device's memory
 * back to those files. printMemory reports which offsets were written and a SHA-256 of the whole
 * memory.
 */
#include "sim/RigOptionsText.h"

#include <charconv>
#include <cstdio>
#include <fstream>

#include "catalogue/Sha256.h"
#include "sim/AdapterNames.h"
#include "sim/FaultPlan.h"

namespace halvenmark::sim {

namespace {

// Every separator starts a new part, so "a,,b" gives "a", "", "b", and an empty text gives one
// empty part. The last part runs to the end because substr stops at the text's end.
std::vector<std::string> split(const std::string& text, char separator) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = text.find(separator, start);
        parts.push_back(text.substr(start, end - start));
        if (end == std::string::npos) {
            return parts;
        }
        start = end + 1;
    }
}

// Decimal or 0x hexadecimal, up to `max`.
std::optional<std::uint64_t> number(const std::string& text, std::uint64_t max) {
    std::uint64_t value = 0;
    // A "0x" prefix needs at least one digit after it to count as hexadecimal; "0x" alone is read
    // as decimal and refused for its trailing 'x'. "0x1F" gives 31, "256" with max 0xFF is
    // refused, and a sign or trailing text fails the end check.
    const bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
    const char* first = text.data() + (hex ? 2 : 0);
    const char* last = text.data() + text.size();
    const auto result = std::from_chars(first, last, value, hex ? 16 : 10);
    if (text.empty() || result.ec != std::errc() || result.ptr != last || value > max) {
        return std::nullopt;
    }
    return value;
}

// At least two upper-case hex digits: 12 prints as "0x0C", a form that number() reads back.
std::string hexByte(unsigned value) {
    char text[8];
    std::snprintf(text, sizeof text, "0x%02X", value);
    return text;
}

std::optional<std::uint8_t> byteValue(const std::string& option, const std::string& text,
                                      std::string& error) {
    const auto value = number(text, 0xFF);
    if (!value) {
        error = option + " takes a byte (decimal or 0x hexadecimal), not '" + text + "'";
        return std::nullopt;
    }
    return static_cast<std::uint8_t>(*value);
}

bool bytePair(const std::string& option, const std::string& text, std::uint8_t& a, std::uint8_t& b,
              std::string& error) {
    const auto parts = split(text, ',');
    if (parts.size() != 2) {
        error = option + " takes two bytes A,B";
        return false;
    }
    const auto first = byteValue(option, parts[0], error);
    // The second byte is parsed only when the first was good, so `error` names the first bad byte.
    // A text that does not split into two parts, as "1" or "1,2,3", is refused before any parsing.
    const auto second = first ? byteValue(option, parts[1], error) : std::nullopt;
    if (!second)
        return false;
    a = *first;
    b = *second;
    return true;
}

bool adapterList(const std::string& value, RigOptions& rig, std::string& error) {
    // The list is emptied first, so a later --adapter replaces an earlier one, and "none" leaves
    // no adapters at all.
    rig.adapters.clear();
    if (value == "none") {
        return true;
    }
    for (const std::string& name : split(value, ',')) {
        const std::string description = adapterDescription(name);
        // An empty description is taken to mean the name is not known; the names are the short
        // ones listed in the message, not the descriptions.
        if (description.empty()) {
            error = "unknown adapter '" + name + "' (programmer, telemetry, serial-link or none)";
            return false;
        }
        rig.adapters.push_back(description);
    }
    return true;
}

}  // namespace

RigOption parseRigOption(const std::vector<std::string>& args, std::size_t& i, RigOptions& rig,
                         std::string& error) {
    // `i` indexes the option; when the option takes a value, `i` is advanced to that value, so the
    // caller moves on past both. NotOurs leaves `i` where it was, for the caller's own options.
    const std::string& arg = args[i];
    if (arg == "--no-device") {
        rig.deviceAttached = false;
        return RigOption::Taken;
    }
    const bool takesValue = arg == "--adapter" || arg == "--device" || arg == "--version" ||
                            arg == "--cpu" || arg == "--rf" || arg == "--memory-end" ||
                            arg == "--seed" || arg == "--program-us" || arg == "--fault" ||
                            arg == "--device-memory";
    if (!takesValue) {
        return RigOption::NotOurs;
    }
    // An option that takes a value cannot be the last argument.
    if (i + 1 >= args.size()) {
        error = arg + " needs a value";
        return RigOption::Refused;
    }
    const std::string& value = args[++i];
    bool taken = true;
    DeviceConfig& device = rig.device;
    if (arg == "--adapter") {
        taken = adapterList(value, rig, error);
    } else if (arg == "--device" || arg == "--version" || arg == "--cpu") {
        const auto parsed = byteValue(arg, value, error);
        taken = parsed.has_value();
        // The chained conditional picks which field to assign, so one parse serves all three
        // options.
        if (taken) {
            (arg == "--device"    ? device.identityCode
             : arg == "--version" ? device.version
                                  : device.cpu) = *parsed;
        }
    } else if (arg == "--device-memory") {
        // Only the name is stored here; the file is read by loadDeviceMemory.
        rig.deviceMemoryFile = value;
    } else if (arg == "--rf") {
        taken = bytePair(arg, value, device.rfFirst, device.rfSecond, error);
    } else if (arg == "--memory-end") {
        taken = bytePair(arg, value, device.memoryEndVersion, device.memoryEndCheck, error);
    } else if (arg == "--seed" || arg == "--program-us") {
        // Both values are limited to 32 bits, which fits the seed. "--program-us 1500" gives a
        // programming time of 1.5 ms per accepted write frame.
        const auto parsed = number(value, 0xFFFFFFFF);
        taken = parsed.has_value();
        if (!taken) {
            error = arg + " takes a whole number";
        } else if (arg == "--seed") {
            device.seed = static_cast<std::uint32_t>(*parsed);
        } else {
            device.programmingTime = std::chrono::microseconds(*parsed);
        }
    } else {
        // Each --fault adds one more fault, so faults keep the order they were given in, which is
        // the order the plan searches.
        const auto fault = parseFault(value, error);
        taken = fault.has_value();
        if (taken) {
            rig.faults.push_back(*fault);
        }
    }
    return taken ? RigOption::Taken : RigOption::Refused;
}

std::string describeRig(const RigOptions& rig) {
    // Builds a line that parseRigOption can read back to set the same adapters, device, seed and
    // faults; the programming time and the memory file are not written.
    std::string text = "--adapter ";
    if (rig.adapters.empty()) {
        text += "none";
    }
    for (std::size_t i = 0; i < rig.adapters.size(); ++i) {
        if (i > 0) {
            text += ',';  // appended apart: GCC 12 warns (-Wrestrict, wrongly) on "," + string
        }
        text += adapterName(rig.adapters[i]);
    }
    const DeviceConfig& device = rig.device;
    // The CPU is written in decimal and the other bytes in hex; number() accepts both forms.
    text += " --device " + hexByte(device.identityCode) + " --version " + hexByte(device.version) +
            " --cpu " + std::to_string(device.cpu) + " --rf " + hexByte(device.rfFirst) + "," +
            hexByte(device.rfSecond) + " --memory-end " + hexByte(device.memoryEndVersion) + "," +
            hexByte(device.memoryEndCheck) + " --seed " + std::to_string(device.seed);
    if (!rig.deviceAttached) {
        text += " --no-device";
    }
    for (const Fault& fault : rig.faults) {
        text += " --fault " + describeFault(fault);
    }
    return text;
}

// Splits at spaces, tabs and line ends with no quoting, so "  --seed\t7 " gives "--seed" and "7",
// and a blank line gives no words.
std::vector<std::string> splitWords(const std::string& line) {
    std::vector<std::string> words;
    std::size_t start = 0;
    while (start < line.size()) {
        const std::size_t first = line.find_first_not_of(" \t\r\n", start);
        if (first == std::string::npos) {
            break;
        }
        const std::size_t end = line.find_first_of(" \t\r\n", first);
        words.push_back(line.substr(first, end - first));
        start = end == std::string::npos ? line.size() : end;
    }
    return words;
}

std::string deviceMemoryFileOf(const RigOptions& rig, std::size_t place) {
    // Place 0 uses the file itself and place n the file with "." and n+1 appended: with FILE and
    // three adapters, the files are FILE, FILE.2 and FILE.3. With no file, the name stays empty.
    if (rig.deviceMemoryFile.empty() || place == 0) {
        return rig.deviceMemoryFile;
    }
    return rig.deviceMemoryFile + '.' + std::to_string(place + 1);
}

namespace {

// The memory a device of `identityCode` left in `file`; nothing when no run has left one yet.
bool readMemoryFile(const std::string& file, std::uint8_t identityCode,
                    std::optional<std::vector<std::uint8_t>>& memory, std::string& error) {
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        return true;  // a device that no run has left yet: its memory is the seed's
    }
    const std::size_t bytes = DeviceLoader::memoryBytesFor(identityCode);
    // One byte more than the device holds is asked for, so a file that is too long is refused as
    // well as one that is short. An identity of 0x11 holds 16384 bytes, so a 16385-byte file
    // fails.
    std::vector<std::uint8_t> read(bytes + 1);
    in.read(reinterpret_cast<char*>(read.data()), static_cast<std::streamsize>(read.size()));
    read.resize(static_cast<std::size_t>(in.gcount()));
    if (read.size() != bytes) {
        error = file + " is no memory of this device: a device " + hexByte(identityCode) +
                " holds " + std::to_string(bytes) + " bytes";
        return false;
    }
    // Only an exact-size file replaces the memory; on a failure, `memory` keeps what it had.
    memory = std::move(read);
    return true;
}

}  // namespace

bool loadDeviceMemory(RigOptions& rig, std::string& error) {
    if (rig.deviceMemoryFile.empty()) {
        return true;
    }
    if (!readMemoryFile(rig.deviceMemoryFile, rig.device.identityCode, rig.device.memory, error)) {
        return false;
    }
    // One slot per adapter after the first, each empty until its file is read. Every further
    // device is sized by the first device's identity code.
    rig.furtherMemories.assign(rig.adapters.size() > 1 ? rig.adapters.size() - 1 : 0, std::nullopt);
    for (std::size_t place = 1; place < rig.adapters.size(); ++place) {
        if (!readMemoryFile(deviceMemoryFileOf(rig, place), rig.device.identityCode,
                            rig.furtherMemories[place - 1], error)) {
            return false;
        }
    }
    return true;
}

bool saveDeviceMemoryAt(const RigOptions& rig, const AttachedDevices& devices, std::size_t place,
                        std::string& error) {
    if (rig.deviceMemoryFile.empty()) {
        return true;
    }
    const std::string file = deviceMemoryFileOf(rig, place);
    const std::vector<std::uint8_t>& memory = devices.device(place).memory();
    // Truncates any earlier content; a failed open or write shows up as a failed flush.
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(memory.data()),
              static_cast<std::streamsize>(memory.size()));
    if (!out.flush()) {
        error = "cannot write " + file;
        return false;
    }
    return true;
}

bool saveDeviceMemory(const RigOptions& rig, const AttachedDevices& devices, std::string& error) {
    // Stops at the first file that cannot be written; the files of earlier places are already
    // written.
    for (std::size_t place = 0; place < devices.size(); ++place) {
        if (!saveDeviceMemoryAt(rig, devices, place, error)) {
            return false;
        }
    }
    return true;
}

void printMemory(const DeviceLoader& device, std::ostream& out) {
    // Each run is an inclusive range of offsets printed with four hex digits, e.g. "written:
    // 0x0000-0x003F".
    for (const auto& [first, last] : device.writtenRuns()) {
        char line[48];
        std::snprintf(line, sizeof line, "written: 0x%04X-0x%04X\n", first, last);
        out << line;
    }
    // The digest covers the whole memory, written or not, so two runs agree only when every byte
    // does.
    out << "memory-sha256: " << sha256Hex(device.memory()) << '\n';
}

}  // namespace halvenmark::sim
