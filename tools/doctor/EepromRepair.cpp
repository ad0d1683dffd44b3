// The EEPROM repair over libftdi1: the adapter is opened as the updater opens it, its EEPROM read
// word by word, and only the words that must change are written, then every word is read back.
#include "tools/doctor/EepromRepair.h"

#include <libftdi1/ftdi.h>
#include <libusb.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "link/AdapterSettings.h"
#include "link/FtdiEeprom.h"

namespace halvenmark::doctor {

namespace fs = std::filesystem;
using ftdi::EepromChip;
using Image = std::vector<std::uint8_t>;

namespace {

// The exit codes runEepromCommand returns: done or nothing to do, not done, and the adapter must
// be named with --adapter.
constexpr int kExitDone = 0;
constexpr int kExitNotDone = 1;
constexpr int kExitChoose = 2;
// Size of each buffer that the manufacturer, description and serial strings of a chip are read
// into.
constexpr std::size_t kStringBytes = 128;
// Bytes 2 to 5 of an image: the USB vendor and product ids the chip reports.
constexpr std::size_t kIdsAt = 2;
// So the ids span bytes 2, 3, 4 and 5, compared as one range between a backup and the chip.
constexpr std::size_t kIdsBytes = 4;

// An FTDI chip on USB, and which adapter of the updater it is, when it is one.
struct Candidate {
    // Borrowed from the session's device list: valid only while that FtdiSession lives.
    libusb_device* device;
    std::string description;
    std::string serial;
    // Index into adapter::kModels when the description matches one exactly; empty for any other
    // chip.
    std::optional<std::size_t> model;
    // Stay zero when the device descriptor could not be read, and are then compared with a
    // backup's ids as zero.
    std::uint16_t vendorId = 0;
    std::uint16_t productId = 0;
};

// The largest EEPROM image there is: an FT-X chip's.
constexpr std::size_t kLargestImage = 256;

// Uppercase hex with a 0x prefix, zero-padded to `digits`: hex(26, 2) gives "0x1A", hex(26, 4)
// gives "0x001A".
std::string hex(int value, int digits) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%0*X", digits, static_cast<unsigned>(value));
    return text;
}

// An adapter is named by description and serial; any other chip also by its ids, with the 0x
// prefix cut off, as in 001A:002B.
std::string named(const Candidate& adapter) {
    if (!adapter.model) {
        return "the FTDI chip " + hex(adapter.vendorId, 4).substr(2) + ":" +
               hex(adapter.productId, 4).substr(2) + " \"" + adapter.description + "\" (serial " +
               adapter.serial + ")";
    }
    return "the " + adapter.description + " (serial " + adapter.serial + ")";
}

// One libftdi context with the list of FTDI devices, freed together.
class FtdiSession {
  public:
    // The devices are listed at construction; if ftdi_new fails, the context stays null and the
    // count stays negative, which listed() reports.
    FtdiSession() : context_(ftdi_new()) {
        if (context_ != nullptr)
            count_ = ftdi_usb_find_all(context_, &list_, 0, 0);  // FTDI's own product ids
    }
    // Releases in reverse order of acquisition: the opened device first, then the list the devices
    // are borrowed from, then the context.
    ~FtdiSession() {
        if (opened_)
            ftdi_usb_close(context_);
        if (list_ != nullptr)
            ftdi_list_free(&list_);
        if (context_ != nullptr)
            ftdi_free(context_);
    }
    FtdiSession(const FtdiSession&) = delete;
    FtdiSession& operator=(const FtdiSession&) = delete;

    // False when the context could not be made or the device search returned a negative count.
    bool listed() const { return context_ != nullptr && count_ >= 0; }
    // FTDI devices whose strings could not be read: perhaps adapters this user may not open.
    int unopened() const { return unopened_; }
    std::string error() const { return context_ != nullptr ? ftdi_get_error_string(context_) : ""; }
    ftdi_context* context() { return context_; }

    // Every FTDI chip whose strings could be read, the adapters first, in the updater's order of
    // preference, as the doctor's report lists them.
    std::vector<Candidate> chips() {
        std::vector<Candidate> found;
        for (ftdi_device_list* item = list_; item != nullptr; item = item->next) {
            char manufacturer[kStringBytes] = "", description[kStringBytes] = "",
                 serial[kStringBytes] = "";
            // A nonzero return means the strings did not read; the chip is counted as unopened and
            // left out of the result.
            if (ftdi_usb_get_strings(context_, item->dev, manufacturer, sizeof manufacturer,
                                     description, sizeof description, serial, sizeof serial) != 0) {
                ++unopened_;  // one that does not open: the doctor's report says why
                continue;
            }
            // Each string is taken from its buffer up to the first NUL; the model stays empty
            // until a description matches.
            Candidate chip{item->dev, description, serial, std::nullopt};
            libusb_device_descriptor ids{};
            if (libusb_get_device_descriptor(item->dev, &ids) == 0) {
                chip.vendorId = ids.idVendor;
                chip.productId = ids.idProduct;
            }
            // Exact match on the description; if several models share it, the last index is kept.
            for (std::size_t model = 0; model < adapter::kModels.size(); ++model) {
                if (adapter::kModels[model].description == description)
                    chip.model = model;
            }
            found.push_back(chip);
        }
        // Non-adapters sort under the key kModels.size(), after every model; stable_sort keeps the
        // listed order among equal keys, so two chips of model 1 stay in the order they were
        // found.
        std::stable_sort(found.begin(), found.end(), [](const Candidate& a, const Candidate& b) {
            return a.model.value_or(adapter::kModels.size()) <
                   b.model.value_or(adapter::kModels.size());
        });
        return found;
    }

    bool open(const Candidate& adapter) {
        opened_ = ftdi_usb_open_dev(context_, adapter.device) == 0;
        return opened_;
    }

  private:
    ftdi_context* context_;
    ftdi_device_list* list_ = nullptr;
    // Negative until a search succeeds, since ftdi_usb_find_all returns the number found or a
    // negative error.
    int count_ = -1;
    int unopened_ = 0;
    bool opened_ = false;
};

// Reads the whole image, sized by chip kind, one 16-bit word per request; any failed read discards
// everything read so far.
std::optional<Image> readImage(ftdi_context* context, EepromChip chip) {
    Image image(ftdi::eepromBytes(chip));
    for (std::size_t address = 0; address < image.size() / 2; ++address) {
        unsigned short word = 0;
        if (ftdi_read_eeprom_location(context, static_cast<int>(address), &word) != 0)
            return std::nullopt;
        // Words are stored little-endian: 0x1234 at address 3 puts 0x34 in byte 6 and 0x12 in byte
        // 7.
        image[2 * address] = static_cast<std::uint8_t>(word & 0xFF);
        image[2 * address + 1] = static_cast<std::uint8_t>(word >> 8);
    }
    return image;
}

// Writes the words in which `wanted` differs from `present`. The FT232R commits its EEPROM two
// words at a time, even then odd: both words of a pair are written. Returns the address of the
// word the chip refused, or -1.
int writeWords(ftdi_context* context, const Image& present, const Image& wanted, EepromChip chip) {
    // For the Ft232r, word 3 becomes the pair 2 and 3 and word 6 the pair 6 and 7; the find keeps
    // each address once, in first-seen order.
    std::vector<int> words = ftdi::differingWords(present, wanted);
    if (chip == EepromChip::Ft232r) {
        std::vector<int> pairs;
        for (const int word : words) {
            for (const int member : {word & ~1, word | 1}) {
                if (std::find(pairs.begin(), pairs.end(), member) == pairs.end())
                    pairs.push_back(member);
            }
        }
        words = pairs;
    }
    // Reserved addresses are dropped after pairing, so a pair member that is reserved is still
    // never sent.
    std::erase_if(words, [chip](int address) { return ftdi::isReservedWord(chip, address); });
    for (const int address : words) {
        const auto value =
            static_cast<std::uint16_t>(wanted[2 * static_cast<std::size_t>(address)] |
                                       wanted[2 * static_cast<std::size_t>(address) + 1] << 8);
        // A vendor control request carries the value in wValue and the address in wIndex, with no
        // data stage, under the context's write timeout; libusb returns a negative code on
        // failure.
        if (libusb_control_transfer(context->usb_dev, FTDI_DEVICE_OUT_REQTYPE,
                                    SIO_WRITE_EEPROM_REQUEST, value,
                                    static_cast<std::uint16_t>(address), nullptr, 0,
                                    static_cast<unsigned>(context->usb_write_timeout)) < 0) {
            // Stops at the first refusal, so the words after it stay as they were.
            return address;
        }
    }
    return -1;
}

// eeprom-SERIAL-YYYYMMDD-HHMMSS.bin, never over an earlier backup.
std::optional<fs::path> writeBackup(const Image& image, const Candidate& adapter,
                                    const Environment& environment, std::string& why) {
    // An empty state folder leaves nowhere to put the backup, and the caller then stops before
    // anything is written.
    const fs::path folder = userFolders(environment, false).state;
    if (folder.empty()) {
        why = "no folder for it (set HOME or XDG_STATE_HOME)";
        return std::nullopt;
    }
    std::string serial = adapter.serial;
    // Any byte that is not a letter or digit becomes '_', so "A/B 1" gives "A_B_1" in the file
    // name.
    std::replace_if(
        serial.begin(), serial.end(), [](unsigned char c) { return !std::isalnum(c); }, '_');
    char time[32];
    const std::time_t now = std::time(nullptr);
    std::strftime(time, sizeof time, "%Y%m%d-%H%M%S", std::localtime(&now));
    std::error_code error;
    // A failure here is kept in `error` and judged after the write, together with the read-back.
    fs::create_directories(folder, error);
    fs::path file = folder / ("eeprom-" + serial + "-" + time + ".bin");
    // Never overwrites: while the name is taken, -2, then -3 and so on is appended before .bin.
    for (int n = 2; fs::exists(file); ++n)
        file = folder / ("eeprom-" + serial + "-" + time + "-" + std::to_string(n) + ".bin");
    {
        // The inner scope closes the stream, so the file is flushed before it is read back.
        std::ofstream out(file, std::ios::binary);
        out.write(reinterpret_cast<const char*>(image.data()),
                  static_cast<std::streamsize>(image.size()));
    }
    // Reading the file back and comparing it byte for byte is what proves the backup; the write's
    // own status is not checked.
    std::ifstream in(file, std::ios::binary);
    const Image written((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (error || written != image) {
        why = "it could not be written to " + folder.string();
        return std::nullopt;
    }
    return file;
}

// `yes` skips the question; otherwise only y or yes, in any case, counts as consent, so an empty
// line or end of input declines.
bool confirmed(bool yes, const std::string& question, std::istream& in, std::ostream& out) {
    if (yes)
        return true;
    out << question << " [y/N] " << std::flush;
    std::string answer;
    std::getline(in, answer);
    // When input is not a terminal, the answer is echoed so the transcript shows what was
    // answered.
    if (::isatty(STDIN_FILENO) == 0) {
        out << answer << '\n';  // as a terminal would have echoed it
    }
    std::transform(answer.begin(), answer.end(), answer.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return answer == "y" || answer == "yes";
}

std::optional<Candidate> choose(std::vector<Candidate> adapters, int unopened,
                                const std::optional<std::string>& wanted, std::ostream& out,
                                int& exitCode) {
    // --adapter keeps the chips whose model short name or serial equals the given text.
    if (wanted) {
        std::erase_if(adapters, [&](const Candidate& a) {
            return !(a.model && adapter::kModels[*a.model].shortName == *wanted) &&
                   a.serial != *wanted;
        });
    }
    // A single candidate is taken without asking, even when other devices failed to open.
    if (adapters.size() == 1)
        return adapters.front();
    // With no candidate, no --adapter and some devices unopened, the count of those devices is
    // reported instead of saying no adapter is plugged in.
    if (adapters.empty() && unopened > 0 && !wanted) {
        out << "no adapter of the updater could be opened (" << unopened
            << " FTDI device(s) did not open: halvenmark-doctor says why): nothing written\n";
        exitCode = kExitNotDone;
        return std::nullopt;
    }
    if (adapters.empty()) {
        out << "no adapter of the updater "
            << (wanted ? "matches --adapter " + *wanted : "is plugged in")
            << ": nothing written (halvenmark-doctor says what it finds)\n";
        exitCode = kExitNotDone;
        return std::nullopt;
    }
    // When several remain, each is listed with the serial that picks it, and the caller gets exit
    // code 2.
    out << "several adapters are plugged in; name one with --adapter KIND or --adapter SERIAL:\n";
    for (const Candidate& a : adapters)
        out << "  --adapter " << a.serial << "   ("
            << (a.model ? std::string(adapter::kModels[*a.model].shortName) + ", " : "")
            << a.description << ")\n";
    exitCode = kExitChoose;
    return std::nullopt;
}

// The write itself, the read-back of every word, and what the user is told of either.
int writeAndVerify(ftdi_context* context, const Candidate& adapter, const Image& present,
                   const Image& wanted, EepromChip chip, const fs::path& backup,
                   const std::string& done, std::ostream& out) {
    // The read-back runs even after a refused word, and any difference from `wanted` counts as
    // failure.
    const int refusedAt = writeWords(context, present, wanted, chip);
    const std::optional<Image> after = readImage(context, chip);
    // The message names the first cause found: a refused word, a failed read, or the first
    // differing word; each points the user to the backup.
    if (refusedAt >= 0 || !after || *after != wanted) {
        out << "the write failed";
        if (refusedAt >= 0)
            out << ": the EEPROM refused word " << hex(refusedAt, 2);
        else if (!after)
            out << ": the EEPROM did not read back";
        else
            out << ": word " << hex(ftdi::differingWords(*after, wanted).front(), 2)
                << " reads back otherwise than written";
        out << "\nthe EEPROM of " << named(adapter) << " may now hold part of the change.\n"
            << "the backup of the whole EEPROM as it was: " << backup.string() << "\n"
            << "restore it with: halvenmark-doctor --restore-eeprom " << backup.string() << "\n";
        return kExitNotDone;
    }
    out << "written and read back, every word as intended: " << done << "\n"
        << "unplug the adapter and plug it in again: the chip reads its EEPROM when it powers up\n";
    return kExitDone;
}

}  // namespace

// The chips a backup may go back into: the one it was read from, by its USB ids and serial,
// whatever product string it shows now (a chip cut off during a write may come back with its
// defaults); with --force any FTDI chip of the backup's ids, the user told what changes.
std::vector<Candidate> restoreTargets(std::vector<Candidate> chips, const Image& backup, bool force,
                                      const std::optional<std::string>& wanted) {
    // A chip stays when its ids equal the backup's and either its serial equals the backup's, or
    // --force comes with --adapter, or --force is given and the chip is an adapter of the updater.
    const std::string serial = ftdi::serialOf(backup);
    std::erase_if(chips, [&](const Candidate& chip) {
        const bool sameIds = chip.vendorId == ftdi::vendorIdOf(backup) &&
                             chip.productId == ftdi::productIdOf(backup);
        return !sameIds || (!force && chip.serial != serial) ||
               (force && !wanted && chip.serial != serial && !chip.model);
    });
    return chips;
}

// Reads a backup, never more than the largest EEPROM there is.
std::optional<Image> readBackup(const std::string& file, std::ostream& out) {
    std::ifstream in(file, std::ios::binary);
    // One byte more than the largest image: a 257-byte file reads 257 bytes and is rejected as too
    // large, and no larger file is read in full.
    Image backup(kLargestImage + 1);
    in.read(reinterpret_cast<char*>(backup.data()), static_cast<std::streamsize>(backup.size()));
    // Shrinks to the bytes actually read; a short file sets failbit together with eofbit.
    backup.resize(static_cast<std::size_t>(in.gcount()));
    // Any failure other than reaching end of file means the read itself failed.
    if (!in && !in.eof()) {
        out << "cannot read the backup " << file << ": nothing written\n";
        return std::nullopt;
    }
    if (backup.empty() || backup.size() > kLargestImage) {
        out << file << " is no EEPROM backup: "
            << (backup.empty() ? "it is empty or cannot be read" : "it is larger than any EEPROM")
            << "; nothing written\n";
        return std::nullopt;
    }
    return backup;
}

int runEepromCommand(const EepromCommand& command, const Environment& environment, std::istream& in,
                     std::ostream& out) {
    // The backup is read and checked before USB is touched, so a bad file writes nothing.
    std::optional<Image> restoring;
    if (command.kind == EepromCommand::Kind::Restore) {
        restoring = readBackup(command.backup, out);
        if (!restoring) {
            return kExitNotDone;
        }
    }
    // The session owns the device list and any opened device until return; every Candidate borrows
    // from it.
    FtdiSession session;
    if (!session.listed()) {
        out << "the USB devices could not be listed: " << session.error() << "\n";
        return kExitNotDone;
    }
    int exitCode = kExitDone;
    // A restore filters by the backup's ids and serial; a repair keeps only chips recognised as
    // adapters.
    std::vector<Candidate> chips = session.chips();
    if (restoring) {
        chips = restoreTargets(std::move(chips), *restoring, command.force, command.adapter);
        if (chips.empty()) {
            out << "no FTDI chip with the backup's USB ids and serial \""
                << ftdi::serialOf(*restoring) << "\" is plugged in"
                << (command.force ? "" : " (--force writes it into another chip of its ids)")
                << ": nothing written\n";
            return kExitNotDone;
        }
    } else {
        std::erase_if(chips, [](const Candidate& chip) { return !chip.model; });
    }
    const std::optional<Candidate> adapter =
        choose(std::move(chips), session.unopened(), command.adapter, out, exitCode);
    if (!adapter) {
        return exitCode;
    }
    if (!session.open(*adapter)) {
        out << "cannot open " << named(*adapter) << ": " << session.error()
            << " (halvenmark-doctor says why): nothing written\n";
        return kExitNotDone;
    }
    ftdi_context* context = session.context();
    // The open sets the chip type in the context; only these two EEPROM layouts are handled.
    if (context->type != TYPE_R && context->type != TYPE_230X) {
        out << named(*adapter) << " is built on another FTDI chip than an FT232R or FT-X: "
            << "the doctor repairs only those; nothing written\n";
        return kExitNotDone;
    }
    const EepromChip chip = context->type == TYPE_R ? EepromChip::Ft232r : EepromChip::FtX;
    const char* chipName = chip == EepromChip::Ft232r ? "FT232R" : "FT-X";
    // This image is the base of the change, the content of the backup file, and what writeWords
    // compares against to choose words.
    const std::optional<Image> present = readImage(context, chip);
    if (!present) {
        out << "the EEPROM of " << named(*adapter) << " did not read: " << session.error()
            << ": nothing written\n";
        return kExitNotDone;
    }
    // A restore mends what a failed write left, whose checksum may not hold; a repair keeps every
    // other byte as it is, which it can only trust when the checksum holds.
    if (!restoring && !ftdi::checksumHolds(*present, chip)) {
        out << "the EEPROM of " << named(*adapter) << " fails its checksum: the doctor writes "
            << "nothing to an EEPROM it cannot read with confidence; nothing written\n";
        return kExitNotDone;
    }

    Image wanted;
    std::string question, done;
    if (restoring) {
        // A backup is refused unless it has the chip's image size and a valid checksum, and the
        // same ids in bytes 2 to 5 as the chip holds now.
        if (restoring->size() != present->size() || !ftdi::checksumHolds(*restoring, chip) ||
            !std::equal(restoring->begin() + kIdsAt, restoring->begin() + kIdsAt + kIdsBytes,
                        present->begin() + kIdsAt)) {
            out << command.backup << " is no EEPROM backup of this adapter's " << chipName
                << " chip (its size, its checksum or its USB ids differ): nothing written\n";
            return kExitNotDone;
        }
        // restoredImage combines the backup with the present image for this chip kind; its result
        // is what gets written and verified.
        wanted = ftdi::restoredImage(*restoring, *present, chip);
        out << "about to write the backup " << command.backup << " into the EEPROM of "
            << named(*adapter) << ", an " << chipName << " chip\n";
        // A different serial means another chip's identity is being copied, so every word that
        // will change is listed before the question.
        if (ftdi::serialOf(*restoring) != adapter->serial) {
            out << "the backup is of another chip (serial \"" << ftdi::serialOf(*restoring)
                << "\"): this chip's serial changes from \"" << adapter->serial << "\" to \""
                << ftdi::serialOf(*restoring) << "\", and with it its other strings and settings "
                << "(words";
            for (const int word : ftdi::differingWords(*present, wanted))
                out << ' ' << hex(word, 2);
            out << ")\n";
        }
        question = "Write " + command.backup + " back into the EEPROM of " + named(*adapter) + "?";
        done = "the EEPROM holds the backup again";
    } else {
        const std::uint8_t function = *ftdi::cbus2Function(*present, chip);
        if (function == ftdi::cbus2IoMode(chip)) {
            out << "CBUS pin 2 of " << named(*adapter) << " is in I/O mode already: nothing "
                << "to repair, nothing written\n";
            return kExitDone;
        }
        // Only the pin's function and the checksum change, so the words listed below are the whole
        // write.
        wanted = ftdi::withCbus2Io(*present, chip);
        out << named(*adapter) << ", an " << chipName << " chip: its EEPROM gives CBUS pin 2 the "
            << "function " << hex(function, 2) << "; the updater needs I/O mode, "
            << hex(ftdi::cbus2IoMode(chip), 2) << ".\n"
            << "the repair changes that pin's function and the checksum, nothing else (words";
        for (const int word : ftdi::differingWords(*present, wanted))
            out << ' ' << hex(word, 2);
        out << ")\n";
        question = "Write the EEPROM of " + named(*adapter) + "?";
        done = "CBUS pin 2 is in I/O mode";
    }
    // An image equal to the present one writes nothing and makes no backup.
    if (wanted == *present) {
        out << "the EEPROM of " << named(*adapter)
            << " holds the backup already: nothing written\n";
        return kExitDone;
    }
    std::string why;
    // The backup is taken before the question, so it exists even when the user declines.
    const std::optional<fs::path> backup = writeBackup(*present, *adapter, environment, why);
    if (!backup) {
        out << "no backup of the EEPROM could be made: " << why << ": nothing written\n";
        return kExitNotDone;
    }
    out << "backup of the whole EEPROM as it is: " << backup->string() << "\n";
    if (!confirmed(command.yes, question, in, out)) {
        out << "nothing written; the backup stays at " << backup->string() << "\n";
        return kExitNotDone;
    }
    return writeAndVerify(context, *adapter, *present, wanted, chip, *backup, done, out);
}

}  // namespace halvenmark::doctor
