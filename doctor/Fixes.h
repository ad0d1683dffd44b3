#pragma once

// The commands the connection doctor gives for each problem. The README's troubleshooting gives
// the same ones (a test holds the two to it).
namespace halvenmark::doctor::fix {

#ifdef _WIN32
// Windows' own list of the devices plugged in, cut to FTDI's: PowerShell's PnpDevice module is on
// every Windows the updater runs on (pnputil lists devices only from Windows 10 version 2004).
constexpr const char* kListFtdiDevices =
    "powershell -NoProfile -Command \"Get-PnpDevice -PresentOnly | Where-Object InstanceId -Match "
    "VID_0403\"";
constexpr const char* kAdapterListedAs = "VID_0403&PID_6001 or VID_0403&PID_6015";
#else
constexpr const char* kListFtdiDevices = "lsusb | grep 0403";
constexpr const char* kAdapterListedAs = "0403:6001 or 0403:6015";
#endif
// The package installs the udev rule; a missing one comes back with the package.
constexpr const char* kInstallRule = "sudo apt install --reinstall halvenmark-updater";
constexpr const char* kReloadRules = "sudo udevadm control --reload-rules && sudo udevadm trigger";
constexpr const char* kJoinPlugdev = "sudo usermod -aG plugdev $USER";
#ifdef _WIN32
// FTDI's driver says the adapter is open elsewhere, never in which program.
constexpr const char* kHolderUnknown =
    "FTDI's driver says another program has it open: a serial terminal, FT_PROG or another copy "
    "of the updater, for example";
constexpr const char* kCloseHolder = "close the program that has the adapter open";
#else
constexpr const char* kHolderUnknown =
    "no program of yours has its node open: another user's, or one this user may not look into, "
    "holds it";
constexpr const char* kCloseHolder = "close the other program, or: kill PID";
#endif
constexpr const char* kEndHolder = "kill PID";
// The updater holds its adapter while its window is open; ended during a flash, it leaves the
// device with part of its new firmware.
constexpr const char* kUpdaterProgram = "halvenmark-updater";
constexpr const char* kLetTheUpdaterFinish =
    "the updater itself has it: use its window, or close the window once no flash runs (never end "
    "the updater while it flashes: the device would keep part of its new firmware)";
constexpr const char* kReplugAdapter = "unplug the adapter and plug it in again";
constexpr const char* kUnloadSerialDriver = "sudo rmmod ftdi_sio";
constexpr const char* kStopBrltty = "sudo systemctl stop brltty-udev.service brltty.service";
constexpr const char* kRemoveBrltty = "sudo apt remove brltty";
constexpr const char* kCbus2IoMode = "halvenmark-doctor --fix-cbus";
constexpr const char* kCheckPack = "halvenmark-updater --check-firmware PACK";
constexpr const char* kInstallPack = "halvenmark-updater --install-firmware PACK";

// Every command above, for the test that finds each in the README.
constexpr const char* kAll[] = {
    kListFtdiDevices, kInstallRule,  kReloadRules, kJoinPlugdev, kEndHolder,   kUnloadSerialDriver,
    kStopBrltty,      kRemoveBrltty, kCbus2IoMode, kCheckPack,   kInstallPack, kReplugAdapter};

}  // namespace halvenmark::doctor::fix
