/*
 * Identifies the device behind the link when "Find Device" is pressed. CheckDevice runs a fixed
 * chain of steps, each of which writes its findings into the shared LinkState. When a step fails,
 * it calls leave, which reports the failure and may mark OperationFailed, and then returns false
 * so that CheckDevice stops at once. Adapter purges between the steps catch a lost adapter. The
 * chain ends with showDevice, which offers flashing, or with showDeviceWithoutFirmware, or with a
 * refusal.
 */
#include "catalogue/Identification.h"

#include <algorithm>
#include <array>
#include <utility>

#include "catalogue/DeviceCatalogue.h"
#include "catalogue/ImageStore.h"
#include "catalogue/StoreLayout.h"
#include "catalogue/VersionCodes.h"
#include "protocol/Frames.h"
#include "protocol/Messages.h"

namespace halvenmark {

namespace {

// These are positions in RxBuffer after unscrambleReply: the identity reply carries the device
// type code, the device's version and the CPU byte.
constexpr int kIdentityAddress = 0x0010;
constexpr int kIdentityReplyBytes = 12;
constexpr int kIdentityCodePosition = 3;
constexpr int kVersionPosition = 5;
constexpr int kCpuPosition = 7;

// For some device types the version is read from the last kMemoryEndBytes of program memory
// instead; that reply's last two positions hold the candidate version and its check byte.
constexpr int kMemoryEndBytes = 16;
constexpr int kMemoryEndReplyBytes = 18;
constexpr int kMemoryEndVersionPosition = 17;
constexpr int kMemoryEndCheckPosition = 18;
constexpr std::uint8_t kMemoryEndNoVersionCheck =
    0x0E;  // with 0 before it: keep the identity version

// A CPU byte of kNoFlashableCpu refuses the device. A CPU byte up to
// kLastCpuWithVersionInIdentityBlock means the image keeps its version at index 34; a higher one
// means it sits at 2 * ImageSize - 2.
constexpr std::uint8_t kNoFlashableCpu = 13;
constexpr std::uint8_t kLastCpuWithVersionInIdentityBlock = 14;
constexpr std::size_t kImageVersionIndexInIdentityBlock = 34;

// RF firmware versions of the loader that can take an upgrade.
constexpr std::array<std::pair<std::uint8_t, std::uint8_t>, 4> kAcceptedRfPairs{
    {{0x20, 0x09}, {0x20, 0x13}, {0x20, 0x18}, {0x1F, 0xCF}}};

}  // namespace

void Identification::CheckDevice() {
    LinkState& st = s_.state;
    // Cleared first so that a flag left by an earlier find cannot outlive this one.
    st.DeviceWithoutFirmware = false;
    if (!purged())
        return;
    s_.view.setStatusText(text::kCheckingDevice);
    if (!frames::controlExchange(st, s_.link, frames::kWake)) {
        leave(Exit::NoDevice);
        return;
    }
    if (!readIdentity())
        return;

    // These defaults stay when the type code has no catalogue row; FirmwareResId 0 then ends at
    // NotSupported, but only after the CPU and RF checks have run.
    st.PictureResId = catalogue::kGenericPictureId;
    st.FirmwareResId = 0;
    const DeviceTypeEntry* row = catalogue::lookup(st.DeviceTypeCode);
    if (row != nullptr) {
        st.DeviceTypeName = std::string(row->name);
        st.PictureResId = row->pictureId;
        st.FirmwareResId = row->imageId;
        st.ImageSize = row->imageSize;
        if (row->versionAtMemoryEnd && !readVersionAtMemoryEnd(row->imageSize))
            return;
    }

    if (!purged())
        return;
    if (st.IdReplyByte7 == kNoFlashableCpu) {
        leave(Exit::NoFlashableCpu);
        return;
    }
    if (!purged())
        return;
    // Some device types skip the RF check; for the others, any reply that does not match an
    // accepted pair refuses the device.
    if (!catalogue::skipsRfFirmwareCheck(st.DeviceTypeCode) && !checkRfFirmware())
        return;
    if (st.FirmwareResId == 0) {
        leave(Exit::NotSupported);
        return;
    }
    if (!prepareImage())
        return;
    showDevice();
}

// PurgeAdapter throws away pending bytes. A bad LinkStatus afterwards means the adapter is gone,
// and the UsbFailure exit closes the window.
bool Identification::purged() {
    s_.link.PurgeAdapter();
    if (s_.state.LinkStatus != ft::kOk) {
        leave(Exit::UsbFailure);
        return false;
    }
    return true;
}

void Identification::unscrambleReply(int lastPosition) {
    // The range is inclusive: lastPosition itself is unscrambled. .at throws if lastPosition lies
    // beyond RxBuffer.
    for (int position = frames::kFirstDataPosition; position <= lastPosition; ++position) {
        s_.state.RxBuffer.at(position) = UnscrambleByte(s_.state.RxBuffer.at(position));
    }
}

bool Identification::readIdentity() {
    LinkState& st = s_.state;
    frames::putReadMemory(st, kIdentityAddress);
    if (!frames::exchange(st, s_.link, kIdentityReplyBytes)) {
        leave(Exit::ReadError);
        return false;
    }
    // Whatever the loader sent beyond the twelve bytes read is thrown away here.
    if (!purged())
        return false;
    unscrambleReply(kIdentityReplyBytes);
    if (!frames::hasReadHeader(st)) {
        leave(Exit::ReadError);
        return false;
    }
    st.DeviceTypeCode = st.RxBuffer.at(kIdentityCodePosition);
    st.IdReplyByte5 = st.RxBuffer.at(kVersionPosition);
    st.IdReplyByte7 = st.RxBuffer.at(kCpuPosition);
    return true;
}

bool Identification::readVersionAtMemoryEnd(int imageSize) {
    LinkState& st = s_.state;
    // imageSize counts two-byte units. For example, an imageSize of 0x4000 reads from 0x8000 - 16
    // = 0x7FF0, the last 16 bytes of the image's range.
    frames::putReadMemory(st, 2 * imageSize - kMemoryEndBytes);
    if (!frames::exchange(st, s_.link, kMemoryEndReplyBytes)) {
        leave(Exit::ReadError);
        return false;
    }
    unscrambleReply(kMemoryEndReplyBytes);
    if (!frames::hasReadHeader(st)) {
        leave(Exit::ReadError);
        return false;
    }
    const std::uint8_t candidate = st.RxBuffer.at(kMemoryEndVersionPosition);
    const std::uint8_t check = st.RxBuffer.at(kMemoryEndCheckPosition);
    // The candidate replaces the identity version unless the pair is exactly 0 followed by
    // kMemoryEndNoVersionCheck.
    if (!(candidate == 0 && check == kMemoryEndNoVersionCheck)) {
        st.IdReplyByte5 = candidate;
    }
    return true;
}

bool Identification::checkRfFirmware() {
    LinkState& st = s_.state;
    if (!frames::controlExchange(st, s_.link, frames::kInfo)) {
        leave(Exit::ReadError);
        return false;
    }
    // The order of the two bytes matters: {0x09, 0x20} would not match {0x20, 0x09}.
    const std::pair<std::uint8_t, std::uint8_t> pair{st.RxBuffer.at(frames::kInfoFirstRfPosition),
                                                     st.RxBuffer.at(frames::kInfoSecondRfPosition)};
    if (std::find(kAcceptedRfPairs.begin(), kAcceptedRfPairs.end(), pair) ==
        kAcceptedRfPairs.end()) {
        leave(Exit::RfFirmware);
        return false;
    }
    return true;
}

// No version is read from an image that did not load. A device whose images have a place in the
// store but are not installed (placeholders, or ids the pack lacks) is shown for what it is, and
// told how to add its firmware; one whose images or picture the store has no place for is refused
// before anything of it is shown.
bool Identification::prepareImage() {
    // LoadFirmwareImage reports failure through OperationFailed, which is tested here as nonzero.
    LinkState& st = s_.state;
    LoadFirmwareImage(st, s_.store);
    // Without a lookup function no auxiliary image is required (aux 0).
    const int aux = auxImageOf_ != nullptr ? auxImageOf_(st.FirmwareResId) : 0;
    const bool imagesThere =
        st.OperationFailed == 0 && (aux == 0 || s_.store.find(ResourceType::Jpg, aux));
    const bool pictureThere = s_.store.find(ResourceType::Bitmap, st.PictureResId).has_value();
    if (imagesThere && pictureThere) {
        return true;
    }
    // storeSlot tells whether the store has a place for an id at all, which is different from
    // whether that place is filled.
    const bool placesThere = catalogue::storeSlot(ResourceType::Jpg, st.FirmwareResId) != nullptr &&
                             (aux == 0 || catalogue::storeSlot(ResourceType::Jpg, aux) != nullptr);
    // Both refusal paths return false, so CheckDevice never reaches showDevice without a loaded
    // image and picture.
    if (pictureThere && placesThere) {
        showDeviceWithoutFirmware();
    } else {
        leave(Exit::NotSupported);
    }
    return false;
}

void Identification::showDeviceWithoutFirmware() {
    LinkState& st = s_.state;
    s_.view.setPicture(st.PictureResId);
    s_.view.setDeviceName(st.DeviceTypeName);
    st.DeviceVersionText = std::string(catalogue::categoryWord(st.DeviceTypeCode)) +
                           versionText(st.IdReplyByte5) + std::string(text::kNoFirmwareInstalled);
    s_.view.setStatusText(st.DeviceVersionText);
    st.DeviceWithoutFirmware = true;
    // The device is shown first, so the box that explains how to add firmware sits over the
    // filled-in window.
    leave(Exit::FirmwareNotInstalled);
}

void Identification::showDevice() {
    LinkState& st = s_.state;
    s_.view.setPicture(st.PictureResId);
    s_.view.setDeviceName(st.DeviceTypeName);

    // This index comes from the loaded image, not from the device; ImageSize is in two-byte units,
    // so 2 * ImageSize - 2 addresses the image's last pair of bytes.
    const std::size_t versionIndex = st.IdReplyByte7 <= kLastCpuWithVersionInIdentityBlock
                                         ? kImageVersionIndexInIdentityBlock
                                         : static_cast<std::size_t>(2 * st.ImageSize - 2);
    // Image bytes are scrambled like the reply bytes, so the version byte is unscrambled before it
    // is compared.
    st.IdWorkValue = UnscrambleByte(st.ImageData.at(versionIndex));
    st.DeviceVersionText = versionText(st.IdReplyByte5);
    st.ImageVersionText = versionText(st.IdWorkValue);
    st.DeviceVersionText = std::string(catalogue::categoryWord(st.DeviceTypeCode)) +
                           st.DeviceVersionText + std::string(text::kUpgradingTo) +
                           st.ImageVersionText;
    s_.view.setStatusText(st.DeviceVersionText);
    // Nothing is refused: the user is only told plainly before pressing "Flash Device".
    s_.view.setNote(olderVersion(st.IdReplyByte5, st.IdWorkValue) ? text::kOlderFirmwareNote
                                                                  : std::string_view());

    // "Find Device" is swapped for "Flash Device" and "Abort", both enabled.
    s_.view.setButtonVisible(kFindDeviceButton, false);
    s_.view.setButtonVisible(kFlashDeviceButton, true);
    s_.view.setButtonVisible(kAbortFlashButton, true);
    s_.view.setButtonEnabled(kFlashDeviceButton, true);
    s_.view.setButtonEnabled(kAbortFlashButton, true);
}

void Identification::leave(Exit exit) {
    struct ExitText {
        std::string_view text;
        std::string_view title;
        bool setsFailure;
    };
    // setsFailure is false only for UsbFailure and NoFlashableCpu; every other exit leaves
    // OperationFailed at -1. The fallback after the switch covers values outside the enum.
    auto describe = [](Exit e) -> ExitText {
        switch (e) {
            case Exit::NoDevice:
                return {text::kNoDevice, text::kCheckDeviceTitle, true};
            case Exit::ReadError:
                return {text::kReadingError, text::kReadErrorTitle, true};
            case Exit::UsbFailure:
                return {text::kUsbFailure, text::kUsbErrorTitle, false};
            case Exit::NoFlashableCpu:
                return {text::kNoFlashableCpu, text::kCpuErrorTitle, false};
            case Exit::RfFirmware:
                return {text::kRfFirmwareNeeded, text::kRfFirmwareTitle, true};
            case Exit::NotSupported:
                return {text::kNotSupported, text::kNotSupportedTitle, true};
            case Exit::FirmwareNotInstalled:
                return {text::kFirmwareNotInstalled, text::kFirmwareNotInstalledTitle, true};
        }
        return {text::kReadingError, text::kReadErrorTitle, true};
    };
    const ExitText shown = describe(exit);
    if (exit == Exit::UsbFailure) {
        // The adapter is gone: close the window (which closes the adapter) before telling the
        // user; the program ends once the box is dismissed.
        s_.view.closeWindow();
    }
    if (exit == Exit::FirmwareNotInstalled) {
        // Which device it is, for a user who has several: the box names the one found.
        s_.view.showAdvisedMessage(shown.text,
                                   std::string(text::kDeviceFound) + s_.state.DeviceTypeName + ".",
                                   shown.title, MessageStyle::OkOnly);
    } else if (exit == Exit::UsbFailure) {
        s_.view.showAdvisedMessage(shown.text, text::kUsbFailureAdvice, shown.title,
                                   MessageStyle::OkOnly);
    } else {
        // Every exit other than the two advised ones is reported through the session's report.
        s_.report(shown.text, shown.title);
    }
    if (shown.setsFailure) {
        s_.state.OperationFailed = -1;
    }
}

}  // namespace halvenmark
