// A fake sysfs tree in a temporary folder, for tests of port discovery and
// of the port probe (TALLYLINK_SYSFS_ROOT points at root()).
#pragma once

#include <string>

#include "tests/support/tally_test_support.h"

namespace tallytest {

// A sysfs tree with the serial devices a PC with the machine plugged in
// might show, laid out as the kernel does: class/tty/<name> links into
// devices/, each tty folder with a device link to its parent device.
class SysfsTree {
  public:
    explicit SysfsTree(const TempFolder& dir) : dir_(dir) {
        dir_.MakeDir("sys/class/tty");
        dir_.MakeDir("sys/bus/usb/drivers/cdc_acm");
        dir_.MakeDir("sys/bus/usb-serial/drivers/ftdi_sio");
    }
    std::string root() const { return dir_.path() + "/sys"; }

    // A tty below a USB interface (cdc_acm style): the tty's device is the
    // interface itself.
    void AddAcm(const std::string& tty, const std::string& usbDevice, const std::string& vid,
                const std::string& pid, const std::string& product, const std::string& interface) {
        std::string dev = "sys/devices/pci0000:00/usb1/" + usbDevice;
        dir_.WriteFile(dev + "/idVendor", vid + "\n");
        dir_.WriteFile(dev + "/idProduct", pid + "\n");
        if (!product.empty()) dir_.WriteFile(dev + "/product", product + "\n");
        std::string intf = dev + "/" + usbDevice + ":1.0";
        dir_.WriteFile(intf + "/bInterfaceNumber", "00\n");
        if (!interface.empty()) dir_.WriteFile(intf + "/interface", interface + "\n");
        dir_.Symlink(intf + "/driver", dir_.path() + "/sys/bus/usb/drivers/cdc_acm");
        AddTty(tty, intf);
    }
    // A USB serial converter: the tty's device is the usb-serial port
    // (ttyUSB0), bound to its own driver, below the interface.
    void AddUsbSerial(const std::string& tty, const std::string& usbDevice,
                      const std::string& product) {
        std::string dev = "sys/devices/pci0000:00/usb1/" + usbDevice;
        dir_.WriteFile(dev + "/idVendor", "0403\n");
        dir_.WriteFile(dev + "/idProduct", "6001\n");
        if (!product.empty()) dir_.WriteFile(dev + "/product", product + "\n");
        std::string intf = dev + "/" + usbDevice + ":1.0";
        dir_.WriteFile(intf + "/bInterfaceNumber", "00\n");
        std::string port = intf + "/" + tty;
        dir_.MakeDir(port);
        dir_.Symlink(port + "/driver", dir_.path() + "/sys/bus/usb-serial/drivers/ftdi_sio");
        AddTty(tty, port);
    }
    // An on-board 8250 port; type 0 means no UART answers at its address.
    void AddUart(const std::string& tty, const std::string& parent, int type) {
        std::string dev = "sys/devices/" + parent;
        dir_.MakeDir(dev);
        AddTty(tty, dev);
        dir_.WriteFile("sys/devices/" + parent + "/tty/" + tty + "/type",
                       std::to_string(type) + "\n");
    }
    // A terminal with no device behind it (a virtual console).
    void AddVirtual(const std::string& tty) {
        std::string folder = "sys/devices/virtual/tty/" + tty;
        dir_.MakeDir(folder);
        dir_.Symlink("sys/class/tty/" + tty, "../../devices/virtual/tty/" + tty);
    }

  private:
    void AddTty(const std::string& tty, const std::string& deviceFolder) {
        std::string folder = deviceFolder + "/tty/" + tty;
        dir_.MakeDir(folder);
        dir_.Symlink(folder + "/device", "../..");
        dir_.Symlink("sys/class/tty/" + tty, dir_.path() + "/" + folder);
    }
    const TempFolder& dir_;
};

}  // namespace tallytest
