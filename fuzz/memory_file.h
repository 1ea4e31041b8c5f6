/*
 * Copies a byte buffer into an anonymous memfd and names it through /proc/self/fd, so the path is
 * good only while the object lives.
 */
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <sys/mman.h>
#include <unistd.h>

// The fuzzer's input as a file the program can open by name, without touching the disk.
class MemoryFile {
public:
    MemoryFile(const uint8_t* data, size_t size) : fd(memfd_create("fuzz-input", 0)) {
        size_t written = 0;
        // write may take fewer bytes than asked, so the loop goes on from where the last call
        // stopped.
        while (fd >= 0 && written < size) {
            ssize_t count = write(fd, data + written, size - written);
            if (count <= 0) {
                break;
            }
            written += static_cast<size_t>(count);
        }
        path = "/proc/self/fd/" + std::to_string(fd);
    }
    ~MemoryFile() {
        if (fd >= 0) {
            close(fd);
        }
    }
    MemoryFile(const MemoryFile&) = delete;
    MemoryFile& operator=(const MemoryFile&) = delete;

    const std::string& Path() const { return path; }

private:
    int fd;
    std::string path;
};
