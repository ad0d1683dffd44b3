#pragma once

#include <string_view>

// Every text the updater shows, in one place. Spaces inside them are part of the text.
namespace halvenmark::text {

// Window.
constexpr std::string_view kCaptionPrefix = "Halvenmark\u00AE Firmware Updater v";
constexpr std::string_view kDefaultStatus = "Put device in programming mode and click button below";
constexpr std::string_view kFindDevice = "Find Device";
constexpr std::string_view kFlashDevice = "Flash Device";
constexpr std::string_view kAbortFlash = "Abort Flash";
constexpr std::string_view kOk = "Ok!";
constexpr std::string_view kAlreadyRunning = " already running! ";
constexpr std::string_view kAdapterNotFound = "Serial Link, HMU, or Telemetry Station not found!";
constexpr std::string_view kHardwareNotPresent = "Hardware Not Present";

// At start-up, an adapter that is there but does not open (or FTDI's library that cannot open
// any): what stops it and what fixes it, in the connection doctor's words, and where to ask it.
constexpr std::string_view kAdapterNotOpenedTitle = "Adapter Not Opened";
constexpr std::string_view kAdapterNotOpened = " is plugged in, but the updater cannot open it: ";
constexpr std::string_view kNoAdapterOpens = "The updater cannot open any adapter: ";
constexpr std::string_view kWhatFixesIt = "What fixes it:";
constexpr std::string_view kWhatShowsIt = "What shows it:";
constexpr std::string_view kAskTheDoctorLinux =
    "The connection doctor tells more: run halvenmark-doctor in a terminal with the adapter "
    "plugged in.";
constexpr std::string_view kAskTheDoctorWindows =
    "The connection doctor tells more: start Halvenmark Connection Doctor from the Start menu "
    "with the adapter plugged in.";

// What a screen reader says of the window's controls besides their text.
constexpr std::string_view kStatusDescription = "Status";
constexpr std::string_view kDeviceNameDescription = "Device name";
constexpr std::string_view kNoteDescription = "Advice";
constexpr std::string_view kFlashProgressName = "Flash progress";
constexpr std::string_view kGenericPictureName = "Generic device picture";
constexpr std::string_view kDevicePicturePrefix = "Picture of the ";

// Identification.
constexpr std::string_view kCheckingDevice = "Checking Device...";
constexpr std::string_view kNoDevice = "No device detected!";
constexpr std::string_view kCheckDeviceTitle = "Check Device";
constexpr std::string_view kReadingError = "Error reading device!";
constexpr std::string_view kReadErrorTitle = "Read Error";
constexpr std::string_view kUsbFailure = "USB Connection Failure!";
constexpr std::string_view kUsbErrorTitle = "USB Error";
constexpr std::string_view kNoFlashableCpu = "This device does not have a flashable CPU!";
constexpr std::string_view kCpuErrorTitle = "CPU Error!";
constexpr std::string_view kRfFirmwareNeeded = "This device requires v3.x RF firmware upgrade!";
constexpr std::string_view kRfFirmwareTitle = "RF Firmware Failure!";
constexpr std::string_view kNotSupported = "Device not currently supported for upgrading!";
constexpr std::string_view kNotSupportedTitle = "Device not supported!";
constexpr std::string_view kUpgradingTo = "  -  Upgrading to: v";
// A device the updater knows whose firmware the user has not installed (yet).
constexpr std::string_view kNoFirmwareInstalled = "  -  No firmware installed for it";
constexpr std::string_view kFirmwareNotInstalledTitle = "Firmware Not Installed";
constexpr std::string_view kFirmwareNotInstalled =
    "The firmware for this device is not installed, so it cannot be updated yet; nothing has been "
    "written to it. To add the firmware, press \"Firmware...\" on the start screen, then "
    "\"Add...\", and choose the maker's updater program or a firmware pack; then press \"Find "
    "Device\" again.";
constexpr std::string_view kUnknownVersion = "?.?";
constexpr std::string_view kSatelliteCategory = "Satellite Receiver: v";
constexpr std::string_view kExpanderCategory = "Expander: v";
constexpr std::string_view kReceiverCategory = "Receiver: v";
constexpr std::string_view kTransmitterCategory = "Transmitter: v";

// Flashing.
constexpr std::string_view kFlashingDevice = "Flashing device...";
constexpr std::string_view kFlashComplete = "Flash Complete!";
// A redo that finishes what a failed flash began: the expander's loader area it left undone.
constexpr std::string_view kFinishingLoaderArea =
    "Flashing device... and the loader area a failed flash left undone";
constexpr std::string_view kWriteErrorCorrupted = "Device write error!  Data is corrupted!";
constexpr std::string_view kWriteErrorCannotFlash =
    "Device write error!  Device can not be flashed - data is corrupted!";
constexpr std::string_view kVerifyErrorCorrupted = "Device verify error!  Data is corrupted!";
constexpr std::string_view kCommunicationError =
    "Device communication error - Corruption possible!";
constexpr std::string_view kCheckConnection = "Check HMU/Telemetry Station for proper connection.";
constexpr std::string_view kCannotBeFlashed = "This device can not be flashed!";
constexpr std::string_view kWriteFailureTitle = "Write Failure!";
constexpr std::string_view kReadFailureTitle = "Read Failure!";
constexpr std::string_view kUpdateFailureTitle = "Update Failure!";
constexpr std::string_view kCommunicationFailureTitle = "Communication Failure!";

// The program's own advice beside the specified texts: what happened and what to do next.
constexpr std::string_view kFlashFailedNote =
    "The flash did not finish: the device may hold part of the new firmware and must be flashed "
    "again. Pressing \"Find Device\" again is safe.";
// Below "USB Connection Failure!": the adapter went away, and the program ends once the box goes.
constexpr std::string_view kUsbFailureAdvice =
    "The adapter stopped answering: it was unplugged, or its cable or hub lost the connection. "
    "Plug it in again, then start the updater again.";
constexpr std::string_view kOlderFirmwareNote =
    "The firmware it would get is older than the one it has: \"Flash Device\" writes the older "
    "one.";
constexpr std::string_view kFlashFinishesFirst =
    "The flash finishes first: a flash cut short would leave the device half-written. The window "
    "can be closed once it has ended.";
constexpr std::string_view kNoAdapterAdviceLinux =
    "Plug the Device Programmer (the HMU), the Telemetry Station or the Serial Link in, then start "
    "the updater again. If one is plugged in and still not found, the connection doctor finds why: "
    "run halvenmark-doctor in a terminal. Firmware can be added without an adapter: run "
    "halvenmark-updater --add-firmware.";
constexpr std::string_view kNoAdapterAdviceWindows =
    "Plug the Device Programmer (the HMU), the Telemetry Station or the Serial Link in, then start "
    "the updater again. If one is plugged in and still not found, the connection doctor finds why: "
    "start Halvenmark Connection Doctor from the Start menu. Firmware can be added without an "
    "adapter: start Add Firmware from the Start menu.";
// "The device found: 6 channel Kestrel-A II receiver."
constexpr std::string_view kDeviceFound = "The device found: ";
// The progress bar's text: "42%", then, once the pace is known, "42%  -  about 1 min 5 s left".
constexpr std::string_view kPercent = "%";
// "42% - about 1:05 left": short enough for the bar's width at a minute or more.
constexpr std::string_view kAboutTimeLeft = " - about ";
constexpr std::string_view kTimeLeft = " left";

// The firmware dialog, where a user sees, adds and removes the firmware the updater writes.
constexpr std::string_view kFirmwareButton = "Firmware...";
constexpr std::string_view kFirmwareButtonDescription =
    "See, add or remove the firmware the updater writes";
constexpr std::string_view kFirmwareDialogTitle = "Firmware";
constexpr std::string_view kAddFirmware = "Add...";
constexpr std::string_view kRemoveFirmware = "Remove";
constexpr std::string_view kCloseFirmwareDialog = "Close";
constexpr std::string_view kDeviceColumn = "Device";
constexpr std::string_view kFirmwareColumn = "Firmware it gets";
constexpr std::string_view kDeviceListName = "Devices and the firmware each gets";
constexpr std::string_view kNoFirmwareForDevice = "none";
constexpr std::string_view kBuiltInFirmwareInUse = "In use: the firmware built into the updater";
// The build's own images are placeholders: there is no firmware until some is added.
constexpr std::string_view kNoFirmwareInUse = "No firmware is installed.";
constexpr std::string_view kInUse = "In use: ";
// Installed firmware named by where it came from: "the firmware taken from Updater.exe, version
// 4.2.0.7" (a program's product name, "Firmware Updater", would read as this updater itself), or
// "the firmware pack "Receivers" 2026.12".
constexpr std::string_view kFirmwareTakenFrom = "the firmware taken from ";
constexpr std::string_view kFirmwareTakenFromVersion = ", version ";
constexpr std::string_view kThePack = "the firmware pack ";
constexpr std::string_view kProgramSha256 = "The program's SHA-256: ";
constexpr std::string_view kPackLivesIn = "Installed in: ";
constexpr std::string_view kPackGivenFrom = "Given for this run: ";
constexpr std::string_view kFlashesSome = "It lets the updater flash ";
constexpr std::string_view kFlashesNone = "The updater can flash none of the devices it knows.";
constexpr std::string_view kOfTheDevicesItKnows = " devices it knows.";
// "N of the 32", as the dialog counts the devices a firmware flashes.
constexpr std::string_view kOfThe = " of the ";
constexpr std::string_view kAddFirmwareHint =
    "Press \"Add...\" and choose the maker's updater program or a firmware pack.";
constexpr std::string_view kChooseFirmwareTitle = "Add Firmware";
constexpr std::string_view kFirmwareFiles = "Firmware packs and the maker's updater";
constexpr std::string_view kAllFiles = "All files";
constexpr std::string_view kInstallFirmwareTitle = "Install Firmware?";
// What a chosen file holds: "The maker's program Updater.exe (version 3.1)" or "The firmware
// pack "Receivers" 2026.12", then " holds firmware for N of the 32 devices the updater knows: "
// and the devices: "all of them", "none of them", "A, B and C" or "all but A and B".
constexpr std::string_view kMakersProgramHolds = "The maker's program ";
constexpr std::string_view kProgramVersion = " (version ";
constexpr std::string_view kProgramVersionEnd = ")";
constexpr std::string_view kFirmwarePackHolds = "The firmware pack ";
constexpr std::string_view kHoldsFirmwareFor = " holds firmware for ";
constexpr std::string_view kDevicesTheUpdaterKnows = " devices the updater knows: ";
constexpr std::string_view kAllTheDevices = "all of them";
constexpr std::string_view kNoneOfTheDevices = "none of them";
constexpr std::string_view kAllTheDevicesBut = "all but ";
constexpr std::string_view kListSeparator = ", ";
constexpr std::string_view kListLastSeparator = " and ";
constexpr std::string_view kSentenceEnd = ".";
constexpr std::string_view kInstallFirmwareQuestion = "Install it as your firmware?";
constexpr std::string_view kInstallButton = "Install";
constexpr std::string_view kCancelButton = "Cancel";
constexpr std::string_view kFirmwareUnusableTitle = "Firmware Not Usable";
constexpr std::string_view kFirmwareDamaged =
    "This file cannot be used: it seems damaged or incomplete, as a download cut short would be. "
    "Fetch it again from the maker.";
constexpr std::string_view kNotFirmware =
    "This file cannot be used: it is neither a firmware pack nor the maker's updater program.";
// The maker's program of an edition the updater does not know: "This is the maker's updater
// program (version 3.1.0.7), but the updater does not know this edition: its firmware image
// 105 holds 32000 bytes, where the updater's holds 32768." and what to do.
constexpr std::string_view kUnknownEdition = "This is the maker's updater program (version ";
constexpr std::string_view kUnknownEditionBut = "), but the updater does not know this edition: ";
constexpr std::string_view kUnknownEditionAdvice =
    "Most likely it is a newer or older edition than the one this updater was made for. Look for "
    "that edition at the maker's, or for a firmware pack made for this updater.";
constexpr std::string_view kEditionImage = "its firmware image ";
constexpr std::string_view kEditionPicture = "its device picture ";
constexpr std::string_view kEditionHolds = " holds ";
constexpr std::string_view kEditionBytesWhere = " bytes, where the updater's holds ";
constexpr std::string_view kEditionPictureForm =
    " is not a picture of 160 by 120 dots in 24-bit colour, as the updater's are";
constexpr std::string_view kEditionLanguagesDiffer = " differs between two of its languages";
constexpr std::string_view kEditionNoDeviceImages =
    "none of its firmware images is one that a device the updater knows takes";
constexpr std::string_view kEditionNumbered = " (it numbers them ";
constexpr std::string_view kEditionNumberedEnd = ")";
// A program compressed with an executable packer: its resources cannot be read until unpacked.
constexpr std::string_view kProgramCompressed =
    "This is a Windows program compressed with the executable packer UPX, so the updater cannot "
    "read the firmware inside it. It is not damaged: unpack it with UPX (from upx.github.io), with "
    "the command upx -d followed by the program's file name, then choose the unpacked program.";
constexpr std::string_view kRefusalDetails = "Details: ";
constexpr std::string_view kFirmwareInstalledTitle = "Firmware Installed";
constexpr std::string_view kFirmwareInstalled =
    "The firmware is installed and in use. Put your device in programming mode and press \"Find "
    "Device\".";
// The firmware dialog opened alone (the menu's "Add Firmware") has no "Find Device" beside it.
constexpr std::string_view kFirmwareInstalledAlone =
    "The firmware is installed and in use. Start the updater, put your device in programming mode "
    "and press \"Find Device\".";
constexpr std::string_view kFirmwareNotInstalledNow =
    "The firmware was not installed, and what was installed before is as it was: ";
constexpr std::string_view kRemoveFirmwareTitle = "Remove Firmware?";
// "Remove the firmware taken from Updater.exe, version 4.2.0.7, installed in PLACE?"; "Remove your
// installed firmware from PLACE?" where it cannot be read.
constexpr std::string_view kRemoveFirmwareQuestion = "Remove ";
constexpr std::string_view kRemoveFirmwareInstalledIn = ", installed in ";
constexpr std::string_view kRemoveUnreadableFirmware = "Remove your installed firmware from ";
constexpr std::string_view kRemoveFirmwareQuestionEnd = "?";
constexpr std::string_view kFirmwareRemovedTitle = "Firmware Removed";
constexpr std::string_view kFirmwareRemoved = "Your firmware is removed. ";
constexpr std::string_view kNowUses = "The updater now uses ";
constexpr std::string_view kNowUsesPackFrom = " from ";
constexpr std::string_view kNowUsesBuiltIn = "The updater now uses the firmware built into it.";
constexpr std::string_view kNowHasNoFirmware =
    "The updater now has no firmware: it can flash none of the devices it knows until firmware "
    "is added.";
constexpr std::string_view kFirmwareNotRemoved = "Nothing was removed: ";

// Firmware packs: the product's images supplied beside the program.
constexpr std::string_view kPackRefusedTitle = "Firmware Pack Refused";
constexpr std::string_view kPackRefused =
    "This firmware pack cannot be used, and no device has been touched:";
// An installed pack that is refused: the firmware dialog (the menu's "Add Firmware" opens it alone,
// without the window the refusal stops) adds a pack in its place, or removes it.
constexpr std::string_view kPackRefusedAdvice =
    "Get a complete copy of the pack from its maker and add it in its place, or remove it: both "
    "in the firmware dialog, which the menu's \"Add Firmware\" opens.";
// A pack given for one run (--firmware) that is refused.
constexpr std::string_view kGivenPackRefusedAdvice =
    "Get a complete copy of the pack from its maker, or start the updater without it to use the "
    "installed firmware.";

}  // namespace halvenmark::text
