/*
 * Refuses every real serial port: opening always fails with a reason naming the port, reads give
 * 0xFF, and the other calls do nothing.
 */
#include "platform/serial_device.h"

bool OpenSerialDevice(int comIndex, const std::string& path, std::string& reason) {
    reason = "COM" + std::to_string(comIndex + 1) + ": " + path +
             ": real serial ports are not supported by this build";
    return false;
}

uint8_t SerialDeviceRead(int, int) { return 0xFF; }
void SerialDeviceWrite(int, int, uint8_t) {}
void SerialDevicesEnterTimedSection() {}
void SerialDevicesLeaveTimedSection() {}
void ReleaseSerialDevices() {}
