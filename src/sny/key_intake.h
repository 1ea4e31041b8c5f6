#pragma once

// The keys an import finds in a file of another tool, and which of them become the .sny file: a
// .sny holds Sony codes of one length, at most as many keys as the program loads. Each import
// hands every key it finds to a KeyIntake, a Sony code or the reason it is none; the intake keeps
// what can go to the file, counts the rest and, at the end, gives the file or a refusal that says
// what the file held. Nothing is passed over without a note.

#include <functional>
#include <string>
#include <vector>

#include "common/bit_pattern.h"
#include "sny/sny_files.h"

// What the command line chose.
struct ImportChoice {
    int bitCount = 0;        // --bits: take the Sony keys of this length; 0 when not given
    std::string remoteName;  // --remote: the remote of a file of several; "" when not given
};

// One key as an import found it.
struct FoundKey {
    std::string name;
    int line = 0;      // where the key is in the file
    int bitCount = 0;  // of its Sony code; 0 when it holds none
    BitPattern bits{};
    std::string kind;    // when no Sony code: what it is, for the counts ("NECext", "raw")
    std::string reason;  // and why it is no Sony code
};

// A line for standard error; sny writes it with its own prefix.
using NoteWriter = std::function<void(const std::string&)>;

class KeyIntake {
  public:
    KeyIntake(const std::string& path, const ImportChoice& choice, NoteWriter note);

    const ImportChoice& Choice() const { return choice; }
    const std::string& Path() const { return path; }
    void Note(const std::string& text) const { note(text); }

    // The device line of the file to be; the first one given stays.
    void SetDevice(const std::string& device);
    bool HasDevice() const { return !device.empty(); }

    void Take(const FoundKey& key);
    // The key of this light, judged as a capture of it is; `kind` counts it when it holds no
    // Sony code. Messages passed over in it are noted.
    void TakeLight(FoundKey key, const std::vector<int64_t>& light, const std::string& kind);

    // sny's exports keep a key-code file's device line in a comment of this form; true for such
    // a line, whose device is then the file's.
    bool TakeDeviceComment(const std::string& line);

    // The .sny file, or false with the reason. `lastLine` is the file's last line, for a file
    // without keys.
    bool Finish(int lastLine, SnyFile& file, std::string& error);

  private:
    struct KeptKey {
        SnyKey key;
        int line;
        std::string longName;  // the name before the cut to the program's length; "" if none
    };
    struct OtherKind {
        std::string kind;
        int count;
    };

    static int LengthIndex(int bitCount);
    std::string Counts() const;
    std::string Kinds() const;

    std::string path;
    ImportChoice choice;
    NoteWriter note;
    std::string device;
    bool deviceSet = false;
    std::vector<KeptKey> kept[3];  // for 12, 15 and 20 bits, at most one past the capacity
    int sonyCount[3] = {0, 0, 0};
    std::vector<OtherKind> otherKinds;
    int otherCount = 0;
    std::string firstOther;  // "file:line: reason" of the first key that is no Sony code
};

// The comment in which sny's exports keep a key-code file's device line.
std::string DeviceComment(const std::string& device);

// The file's name without folders and extension, in the visible form (control characters as
// ^J, \x9b) that every text from outside has before it goes into a file: what a file that names
// no device is called.
std::string DeviceOfFileName(const std::string& path);
