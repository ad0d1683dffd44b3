// The firmware dialog's resource and its controls' ids, for the resource script and the code.
#pragma once

#define IDD_FIRMWARE 200
#define IDC_FIRMWARE_IN_USE 201
#define IDC_FIRMWARE_COVERAGE 202
#define IDC_FIRMWARE_DEVICES_LABEL 203
#define IDC_FIRMWARE_DEVICES 204
#define IDC_FIRMWARE_ADD 205
#define IDC_FIRMWARE_REMOVE 206
