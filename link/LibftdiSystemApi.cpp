/*
 * Implements LibftdiApi on the real libftdi1 and the steady clock, passing each call to the
 * matching ftdi_* function with the opaque Context cast back to ftdi_context. Its one piece of
 * state is deviceLists_, which keeps the list from each findAll per context. That keeps the Device
 * pointers handed out valid until freeDeviceList, or the destructor, releases the list. newContext
 * sets a finite USB write time-out and the kernel-driver detach mode before anything is opened.
 */
#include "link/LibftdiSystemApi.h"

#include <ftdi.h>

#include <thread>

namespace halvenmark {

namespace {

ftdi_context* ctx(LibftdiApi::Context context) {
    return static_cast<ftdi_context*>(context);
}

// The buffer size for both the product and the serial string, terminating zero included.
constexpr int kProductStringSize = 128;
// libusb treats 0 as "wait forever", and control requests use this time-out too.
constexpr int kUsbWriteTimeoutMs = 5000;

}  // namespace

LibftdiSystemApi::~LibftdiSystemApi() {
    for (auto& [context, list] : deviceLists_) {
        auto* devices = static_cast<ftdi_device_list*>(list);
        ftdi_list_free(&devices);
    }
}

LibftdiApi::Context LibftdiSystemApi::newContext() {
    ftdi_context* context = ftdi_new();
    // A null context from ftdi_new is returned as it is; LibftdiDriver turns it into
    // kInsufficientResources.
    if (context != nullptr) {
        context->usb_write_timeout = kUsbWriteTimeoutMs;
        // Hand the adapter back to the kernel's serial driver when we close it.
        context->module_detach_mode = AUTO_DETACH_REATACH_SIO_MODULE;
    }
    return context;
}

void LibftdiSystemApi::freeContext(Context context) {
    ftdi_free(ctx(context));
}

int LibftdiSystemApi::findAll(Context context, std::vector<Device>& devices) {
    ftdi_device_list* list = nullptr;
    // Vendor and product 0 ask libftdi for its default FTDI ids. list starts null, so the loop
    // adds nothing if libftdi leaves it unset.
    const int count = ftdi_usb_find_all(ctx(context), &list, 0, 0);
    for (ftdi_device_list* entry = list; entry != nullptr; entry = entry->next) {
        devices.push_back(entry->dev);
    }
    // Stored so the libusb_device pointers pushed into devices stay alive after this call.
    deviceLists_[context] = list;
    return count;
}

void LibftdiSystemApi::freeDeviceList(Context context) {
    auto found = deviceLists_.find(context);
    // Nothing to free when findAll was never called for this context.
    if (found == deviceLists_.end()) {
        return;
    }
    auto* list = static_cast<ftdi_device_list*>(found->second);
    ftdi_list_free(&list);
    deviceLists_.erase(found);
}

int LibftdiSystemApi::deviceStrings(Context context, Device device, std::string& product,
                                    std::string& serial) {
    // Zeroed so that product and serial come out empty when libftdi writes nothing into them. The
    // manufacturer string is not asked for (null, size 0).
    char productText[kProductStringSize] = {};
    char serialText[kProductStringSize] = {};
    const int result =
        ftdi_usb_get_strings(ctx(context), static_cast<libusb_device*>(device), nullptr, 0,
                             productText, sizeof productText, serialText, sizeof serialText);
    product = productText;
    serial = serialText;
    return result;
}

int LibftdiSystemApi::openDevice(Context context, Device device) {
    return ftdi_usb_open_dev(ctx(context), static_cast<libusb_device*>(device));
}

int LibftdiSystemApi::close(Context context) {
    return ftdi_usb_close(ctx(context));
}

int LibftdiSystemApi::setBaudRate(Context context, int baudRate) {
    return ftdi_set_baudrate(ctx(context), baudRate);
}

bool LibftdiSystemApi::bitbangEnabled(Context context) {
    // Reads libftdi's context field directly; LibftdiDriver clears and restores it around a
    // baud-rate change.
    return ctx(context)->bitbang_enabled != 0;
}

void LibftdiSystemApi::setBitbangEnabled(Context context, bool enabled) {
    ctx(context)->bitbang_enabled = enabled ? 1 : 0;
}

int LibftdiSystemApi::setBitmode(Context context, std::uint8_t mask, std::uint8_t mode) {
    return ftdi_set_bitmode(ctx(context), mask, mode);
}

int LibftdiSystemApi::setFlowControl(Context context, int flowControl) {
    return ftdi_setflowctrl(ctx(context), flowControl);
}

int LibftdiSystemApi::setLatencyTimer(Context context, std::uint8_t milliseconds) {
    return ftdi_set_latency_timer(ctx(context), milliseconds);
}

int LibftdiSystemApi::setReadChunkSize(Context context, unsigned size) {
    return ftdi_read_data_set_chunksize(ctx(context), size);
}

int LibftdiSystemApi::setLineProperty8N1(Context context) {
    return ftdi_set_line_property(ctx(context), BITS_8, STOP_BIT_1, NONE);
}

int LibftdiSystemApi::disableEventChar(Context context) {
    return ftdi_set_event_char(ctx(context), 0, 0);
}

int LibftdiSystemApi::disableErrorChar(Context context) {
    return ftdi_set_error_char(ctx(context), 0, 0);
}

int LibftdiSystemApi::purgeBoth(Context context) {
    // Flushes both the receive and the transmit buffers, the one purge LibftdiDriver accepts.
    return ftdi_tcioflush(ctx(context));
}

int LibftdiSystemApi::readData(Context context, std::uint8_t* buffer, int size) {
    // Returns without a time-out of its own, which is why LibftdiDriver::Read loops around it.
    return ftdi_read_data(ctx(context), buffer, size);
}

int LibftdiSystemApi::writeData(Context context, const std::uint8_t* buffer, int size) {
    return ftdi_write_data(ctx(context), buffer, size);
}

LibftdiApi::Clock::time_point LibftdiSystemApi::now() {
    // A steady clock, so Read's deadlines are unaffected by changes to the wall clock.
    return Clock::now();
}

void LibftdiSystemApi::sleepFor(std::chrono::microseconds duration) {
    std::this_thread::sleep_for(duration);
}

}  // namespace halvenmark
